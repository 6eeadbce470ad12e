// FILES.DIL contents for the tests of the programs that read and rewrite it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/file_rec.h"

namespace vk {

// A record as the listing importer writes it unless told otherwise.
inline file_rec rec(std::string fname, std::string up_name = "", std::int16_t point = 1) {
  return file_rec{std::move(fname), std::move(up_name), point};
}

// The bytes of a FILES.DIL holding these records.
inline std::string dil(const std::vector<file_rec>& recs) {
  std::string out;
  for (const file_rec& r : recs) out += encode(r);
  return out;
}

}  // namespace vk
