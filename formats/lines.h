// Splitting DOS text into the lines the programs read.
//
// The programs read their text files a bounded number of characters at a
// time: a longer line is read as two or more lines, the rest of it taken as
// the next line. split_lines reproduces that while keeping every byte, so a
// program that rewrites a file can write the lines back exactly as read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

struct text_line {
  std::string text;           // the bytes as read, the line end included
  std::size_t offset = 0;     // where the line starts in the file
  bool has_line_end = false;  // text ends with LF (alone or after CR)

  // The text without its line end (LF or CR LF).
  std::string_view body() const;
};

// Splits `text` into lines ending after each LF. With max_chars > 0 a line
// holds at most max_chars characters, a CR LF pair counting as one (as a DOS
// program reading in text mode sees it), and a pair is never split; the rest
// of a longer line becomes the next line. With max_chars 0 lines are not cut.
// The lines' texts put together give back `text` exactly. The last line is
// the only one that can lack a line end without having been cut.
std::vector<text_line> split_lines(std::string_view text, std::size_t max_chars = 0);

// The same lines as split_lines, as views into `text` rather than copies,
// for a reader that goes over a large file once and keeps nothing of it.
struct line_view {
  std::string_view text;      // the bytes as read, the line end included
  std::size_t offset = 0;     // where the line starts in the file
  bool has_line_end = false;  // text ends with LF (alone or after CR)
};
std::vector<line_view> split_line_views(std::string_view text, std::size_t max_chars = 0);

// True for the last line of a file when it has no line end: the programs
// reach the end of the file while reading it and do not use it.
bool unfinished(const text_line& line, std::string_view text);
bool unfinished(const line_view& line, std::string_view text);

}  // namespace vk
