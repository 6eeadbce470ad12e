#include "formats/control_file.h"

#include "formats/lines.h"

namespace vk {
namespace {

constexpr std::string_view word_end = std::string_view(" \r\n", 3);

std::string_view drop_backslash(std::string_view s) {
  if (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<control_line> read_control_file(std::string_view text) {
  // The list is a DOS text file: a ^Z, which DOS editors leave at the end of
  // what they save, ends it.
  text = text.substr(0, text.find('\x1a'));
  std::vector<control_line> out;
  for (const text_line& chunk : split_lines(text, control_line_chars)) {
    if (unfinished(chunk, text)) break;
    std::string_view view = chunk.text;
    view = view.substr(0, view.find('\0'));
    if (view.empty() || view[0] == ' ' || view[0] == '\r' || view[0] == '\n') continue;

    control_line line;
    line.line = chunk.text;
    line.path = std::string(drop_backslash(view.substr(0, view.find_first_of(word_end))));
    std::size_t mark = view.find_first_of("|?");
    if (mark != std::string_view::npos) {
      line.marker = view[mark];
      std::string_view rest = view.substr(mark + 1);
      rest = rest.substr(0, rest.find_first_of(word_end));
      if (line.marker == '?') rest = drop_backslash(rest);
      line.marker_text = std::string(rest);
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace vk
