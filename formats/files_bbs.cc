/*
 * Picks the download counter, size word and base name out of a listing line. Searches for the
 * first two stay inside the text end found by mark_line, so a line end is never taken into a word.
 */
#include "formats/files_bbs.h"

namespace vk {

namespace {
std::string_view line_text(std::string_view line) {
  return line.substr(0, mark_line(line).text_end);
}
}  // namespace

std::string name_part(std::string_view file_name) {
  return std::string(file_name.substr(0, file_name.find('.')));
}

std::optional<std::size_t> counter_at(std::string_view line) {
  return counter_at(line, mark_line(line));
}

std::string size_word(std::string_view line) {
  std::string_view t = line_text(line);
  std::size_t at = t.find(' ');
  if (at == std::string_view::npos) return {};
  // Blanks alone after the name leave no word, and the result is empty.
  at = t.find_first_not_of(' ', at);
  if (at == std::string_view::npos) return {};
  std::string_view word = t.substr(at);
  word = word.substr(0, word.find(' '));
  return std::string(word.substr(0, size_word_chars));
}

std::int32_t listed_size(std::string_view line) {
  std::int32_t value = 0;
  for (char c : size_word(line)) {
    // Stops at the first non-digit: 12k gives 12.
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace vk
