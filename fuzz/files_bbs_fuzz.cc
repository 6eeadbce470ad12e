// Any bytes split as a FILES.BBS listing (line limit from the first byte)
// come back whole from the lines, and every line helper stays inside its line.
#include "formats/files_bbs.h"
#include "formats/lines.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  if (size == 0) return 0;
  const std::size_t max_chars = data[0];
  std::string_view text = fuzz::as_text(data + 1, size - 1);
  std::string joined;
  for (const text_line& l : split_lines(text, max_chars)) {
    fuzz::check(l.offset == joined.size());
    joined += l.text;
    fuzz::check(l.body().size() <= l.text.size());
    std::string name = entry_name(l.text);
    fuzz::check(l.text.compare(0, name.size(), name) == 0);
    fuzz::check(name.find(' ') == std::string::npos);
    fuzz::check(name_part(name).find('.') == std::string::npos);
    if (auto at = counter_at(l.text))
      fuzz::check(*at + 4 < l.text.size() && l.text[*at] == '[' && l.text[*at + 4] == ']');
    fuzz::check(size_word(l.text).size() <= size_word_chars);
    fuzz::check(listed_size(l.text) >= 0);
    if (is_entry(l.text)) fuzz::check(l.text[0] != ' ' && l.text[0] != '\r' && l.text[0] != '\n');
  }
  fuzz::check(joined == text);
  return 0;
}
