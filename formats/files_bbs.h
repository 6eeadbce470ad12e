// Lines of FILES.BBS, the bulletin board's listing of a directory.
//
//   FOO.ZIP [003] +++++ A description
//     a continuation line of the description
//
// Split the listing with split_lines (lines.h), which keeps every byte and
// each line's offset, so a program that bumps a counter in place or rewrites
// the listing loses nothing. The helpers here look at a line's text up to its
// line end; as the programs handle a line as a C string, a NUL byte ends the
// text too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

// What a look over a line finds: where its text ends (at its first CR,
// LF or NUL, or its end), the first blank and first '[' of the text, and
// its first LF (npos for none), after which a line of a listing ends.
struct line_marks {
  static constexpr std::size_t npos = std::string_view::npos;
  std::size_t text_end = 0;
  std::size_t first_blank = npos;
  std::size_t first_open = npos;
  std::size_t first_lf = npos;
};
// Inline, as the programs that rewrite a whole listing call it for every
// line: each search is the library's, which goes over many bytes at a time,
// and each is bounded by the one before.
inline line_marks mark_line(std::string_view line) {
  const std::size_t lf = line.find('\n');
  std::string_view text = line.substr(0, lf);
  text = text.substr(0, text.find('\r'));
  text = text.substr(0, text.find('\0'));
  return line_marks{text.size(), text.find(' '), text.find('['), lf};
}

// A line that begins with a blank, CR or LF (a blank line or a continuation
// of a description) is no file entry; nor is an empty one. Every other line is.
inline bool is_entry(std::string_view line) {
  return !line.empty() && line[0] != ' ' && line[0] != '\r' && line[0] != '\n';
}

// The file name of an entry: from column 1 to the first blank or line end
// (LF, CR or NUL), found in one look at the few bytes it spans.
inline std::string_view entry_name_view(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size()) {
    const char c = line[end];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\0') break;
    ++end;
  }
  return line.substr(0, end);
}
inline std::string entry_name(std::string_view line) { return std::string(entry_name_view(line)); }
// The name part of an entry's file name (before its first '.'), in the same
// one look. Every byte that ends it is at most '.', so one comparison passes
// the others.
inline std::string_view entry_name_part_view(std::string_view line) {
  constexpr std::uint64_t ends =
      1ull << '.' | 1ull << ' ' | 1ull << '\n' | 1ull << '\r' | 1ull << '\0';
  std::size_t end = 0;
  for (; end < line.size(); ++end) {
    const auto c = static_cast<unsigned char>(line[end]);
    if (c <= '.' && (ends >> c & 1)) break;
  }
  return line.substr(0, end);
}

// The text of a file name before its first '.' (all of it without one).
std::string name_part(std::string_view file_name);

// The position of the download counter's '[': the first '[' of the line, if
// the fourth character after it is ']'. None when the first '[' does not open
// a counter, even if a later one would.
std::optional<std::size_t> counter_at(std::string_view line);
// The same for a line already marked.
inline std::optional<std::size_t> counter_at(std::string_view line, const line_marks& marks) {
  const std::size_t open = marks.first_open;
  if (open != line_marks::npos && open + 4 < marks.text_end && line[open + 4] == ']') return open;
  return std::nullopt;
}

// In a slow-storage directory the word after the name (past one or more
// blanks) gives the file's size in bytes; the word is read to its first
// blank or the line end, at most 9 characters.
constexpr std::size_t size_word_chars = 9;
std::string size_word(std::string_view line);

// The size that word gives: its leading decimal digits, 0 when it has none.
// Nine digits always fit.
std::int32_t listed_size(std::string_view line);

}  // namespace vk
