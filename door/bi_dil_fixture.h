// BI.DIL records for the tests of the BiModem exchange, in process and as
// a program.
#pragma once

#include <string>
#include <string_view>

namespace vk::testing {

// One 256-byte BI.DIL record; `pad` fills the description field with blanks.
inline std::string bi(char direction, std::string_view path, char status,
                      std::string_view description, bool pad = false) {
  std::string r(256, '\0');
  r[8] = direction;
  r.replace(9, path.size(), path);
  r[88] = status;
  if (pad) r.replace(89, 77, std::string(77, ' '));
  r.replace(89, description.size(), description);
  return r;
}

}  // namespace vk::testing
