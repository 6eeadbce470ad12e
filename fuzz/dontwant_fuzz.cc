// Any text read as DONTWANT.DIL gives entries of 1 to 19 characters without
// line ends, and the check against a name never fails on them.
#include "formats/dontwant.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  std::string_view text = fuzz::as_text(data, size);
  std::vector<std::string> entries = read_dontwant(text);
  for (const std::string& e : entries) {
    fuzz::check(!e.empty() && e.size() <= dontwant_entry_chars && e[0] != ' ');
    fuzz::check(e.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    fuzz::check(is_unwanted({e}, e));
  }
  is_unwanted(entries, text.substr(0, 12));
  return 0;
}
