/*
 * Walks the text once, cutting it into views that touch end to end, so no byte is dropped or
 * repeated. split_lines copies those views into owned strings, which keeps the cutting rules in
 * one place.
 */
#include "formats/lines.h"

namespace vk {

std::string_view text_line::body() const {
  std::string_view v = text;
  if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
  // Without a line end, a CR at the back is an ordinary character and stays.
  if (has_line_end && !v.empty() && v.back() == '\r') v.remove_suffix(1);
  return v;
}

std::vector<line_view> split_line_views(std::string_view text, std::size_t max_chars) {
  std::vector<line_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    if (max_chars == 0) {
      // Uncut lines simply end after each LF.
      std::size_t lf = text.find('\n', at);
      std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
      out.push_back(line_view{text.substr(at, end - at), at, lf != std::string_view::npos});
      at = end;
      continue;
    }
    std::size_t end = at;
    std::size_t chars = 0;
    bool line_end = false;
    while (end < text.size() && (max_chars == 0 || chars < max_chars)) {
      if (text[end] == '\n') {
        ++end;
        line_end = true;
        break;
      }
      // The pair is taken whole without raising chars, but only while there is room for one more
      // character: at a limit of 78, 78 characters leave their CR LF to the next line.
      if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
        end += 2;
        line_end = true;
        break;
      }
      ++end;
      ++chars;
    }
    out.push_back(line_view{text.substr(at, end - at), at, line_end});
    at = end;
  }
  return out;
}

std::vector<text_line> split_lines(std::string_view text, std::size_t max_chars) {
  std::vector<text_line> out;
  for (const line_view& v : split_line_views(text, max_chars))
    out.push_back(text_line{std::string(v.text), v.offset, v.has_line_end});
  return out;
}

bool unfinished(const text_line& line, std::string_view text) {
  // A line cut at the limit has no line end either; reaching the end of text tells the last line
  // apart.
  return !line.has_line_end && line.offset + line.text.size() == text.size();
}

bool unfinished(const line_view& line, std::string_view text) {
  return !line.has_line_end && line.offset + line.text.size() == text.size();
}

}  // namespace vk
