#include "formats/files_bbs.h"

namespace vk {
namespace {

// The line's text: up to its first CR, LF or NUL.
std::string_view line_text(std::string_view line) {
  // A plain loop: find_first_of with a set of three looks each character up
  // in the set through a library call, which costs several times as much on
  // listings of hundreds of thousands of lines.
  std::size_t end = 0;
  while (end < line.size() && line[end] != '\r' && line[end] != '\n' && line[end] != '\0') ++end;
  return line.substr(0, end);
}

}  // namespace

bool is_entry(std::string_view line) {
  return !line.empty() && line[0] != ' ' && line[0] != '\r' && line[0] != '\n';
}

std::string entry_name(std::string_view line) {
  std::string_view t = line_text(line);
  return std::string(t.substr(0, t.find(' ')));
}

std::string name_part(std::string_view file_name) {
  return std::string(file_name.substr(0, file_name.find('.')));
}

std::optional<std::size_t> counter_at(std::string_view line) {
  std::string_view t = line_text(line);
  std::size_t open = t.find('[');
  if (open != std::string_view::npos && open + 4 < t.size() && t[open + 4] == ']') return open;
  return std::nullopt;
}

std::string size_word(std::string_view line) {
  std::string_view t = line_text(line);
  std::size_t at = t.find(' ');
  if (at == std::string_view::npos) return {};
  at = t.find_first_not_of(' ', at);
  if (at == std::string_view::npos) return {};
  std::string_view word = t.substr(at);
  word = word.substr(0, word.find(' '));
  return std::string(word.substr(0, size_word_chars));
}

std::int32_t listed_size(std::string_view line) {
  std::int32_t value = 0;
  for (char c : size_word(line)) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace vk
