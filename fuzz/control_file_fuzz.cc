// Any text read as a control file gives directory lines that keep to the
// line rules: no line longer than 78 characters, a path without blanks or
// line ends, a known marker.
#include "formats/control_file.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  std::string_view text = fuzz::as_text(data, size);
  for (const control_line& l : read_control_file(text)) {
    fuzz::check(!l.line.empty() && l.line.size() <= control_line_chars + 1);  // CR LF counts once
    fuzz::check(l.line[0] != ' ' && l.line[0] != '\r' && l.line[0] != '\n' && l.line[0] != '\0');
    fuzz::check(l.path.find_first_of(std::string_view(" \r\n\0", 4)) == std::string::npos);
    fuzz::check(l.path.empty() || l.path.back() != '\\' ||
                l.line.find("\\\\") != std::string::npos);
    fuzz::check(l.marker == 0 || l.marker == '|' || l.marker == '?');
    fuzz::check(l.marker != 0 || l.marker_text.empty());
    fuzz::check(l.marker_text.find_first_of(std::string_view(" \r\n\0", 4)) == std::string::npos);
    fuzz::check(l.remote() == (l.marker != 0));
  }
  return 0;
}
