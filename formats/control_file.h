// The control file (DF.CTL and VESKMOVE's directory list): one file
// directory per line, optionally marked as kept on slow storage.
//
//   C:\FILES\UTILS  comment
//   D:\TAPEDIR |VOLUME7          files restored from tape volume VOLUME7
//   D:\CDDIR ?E:\PUB\CD\         files copied from the CD-ROM directory E:\PUB\CD
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// Lines are read this many characters at a time; the rest of a longer line
// is read as the next line.
constexpr std::size_t control_line_chars = 78;

struct control_line {
  std::string path;         // the directory, without a trailing backslash
  char marker = 0;          // 0, '|' (tape) or '?' (CD-ROM): the first one in the line
  std::string marker_text;  // tape identification, or the CD-ROM directory
                            // without a trailing backslash
  std::string line;         // the line as read, its line end included

  // The directory's files are on slow storage and not looked for on disk.
  bool remote() const { return marker != 0; }
};

// The lines of `text` that name a directory, in file order. A line is read
// 78 characters at a time; empty lines and lines that begin with a blank are
// skipped; a last line without a line end is not used. The path runs to the
// first blank, CR or LF, and one backslash at its end is dropped. The first
// '|' or '?' anywhere in the line is its marker; the marker's text runs to the
// next blank, CR or LF, and a CD-ROM path loses one trailing backslash.
// The programs handle a line as a C string, so a NUL byte ends the line's
// text (it still counts as a character of the 78). As in any DOS text file,
// a ^Z (byte 26) ends the file.
std::vector<control_line> read_control_file(std::string_view text);

}  // namespace vk
