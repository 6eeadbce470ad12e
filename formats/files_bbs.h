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

// A line that begins with a blank, CR or LF (a blank line or a continuation
// of a description) is no file entry; nor is an empty one. Every other line is.
bool is_entry(std::string_view line);

// The file name of an entry: from column 1 to the first blank or line end.
std::string entry_name(std::string_view line);

// The text of a file name before its first '.' (all of it without one).
std::string name_part(std::string_view file_name);

// The position of the download counter's '[': the first '[' of the line, if
// the fourth character after it is ']'. None when the first '[' does not open
// a counter, even if a later one would.
std::optional<std::size_t> counter_at(std::string_view line);

// In a slow-storage directory the word after the name (past one or more
// blanks) gives the file's size in bytes; the word is read to its first
// blank or the line end, at most 9 characters.
constexpr std::size_t size_word_chars = 9;
std::string size_word(std::string_view line);

// The size that word gives: its leading decimal digits, 0 when it has none.
// Nine digits always fit.
std::int32_t listed_size(std::string_view line);

}  // namespace vk
