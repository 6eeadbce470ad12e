// Any text read as DOOR32.SYS or DOOR.SYS either gives a caller the door
// can serve (a name of 1 to 39 printable characters, a known comm type, a
// handle and a speed for a caller on the line) or a reason, never a crash;
// read as EXITINFO.BBS or DORINFO1.DEF, a caller whose name and city are at
// most 39 printable characters.
#include <string>

#include "formats/drop_file.h"
#include "fuzz/check.h"

namespace {

void check_caller(bool ok, const vk::drop_caller& c, const std::string& why) {
  using vk::fuzz::check;
  if (!ok) {
    check(!why.empty());
    return;
  }
  check(!c.name.empty() && c.name.size() <= vk::drop_name_width);
  check(c.city.size() <= vk::drop_name_width);
  for (std::string_view text : {std::string_view(c.name), std::string_view(c.city)}) {
    for (char ch : text) check(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
  }
  check(c.comm_type >= 0 && c.comm_type <= 2);
  check(c.comm_type == 0 ? c.baud == 0 : c.baud > 0);
  check(c.ansi_mode == 0 || c.ansi_mode == 1);
  check(c.time_left >= 0);
}

// The older drop files give a caller whatever their bytes.
void check_older(const vk::drop_caller& c) {
  using vk::fuzz::check;
  check(c.name.size() <= vk::drop_name_width && c.city.size() <= vk::drop_name_width);
  for (std::string_view text : {std::string_view(c.name), std::string_view(c.city)}) {
    for (char ch : text) check(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
  }
  check(c.baud >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = vk::fuzz::as_text(data, size);
  vk::drop_caller caller;
  std::string why;
  bool ok = vk::read_door32(text, &caller, &why);
  check_caller(ok, caller, why);
  if (ok && caller.comm_type != 0) vk::fuzz::check(caller.handle >= -1);
  why.clear();
  caller = vk::drop_caller{};
  check_caller(vk::read_door_sys(text, &caller, &why), caller, why);
  check_older(vk::read_exitinfo(text));
  check_older(vk::read_dorinfo(text));
  vk::drop_kind_of(text);
  return 0;
}
