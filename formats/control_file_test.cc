/*
 * Checks read_control_file on texts held in memory. A table pairs small files with the directories
 * they must yield, and a second test covers the raw line and remote(), which the table leaves out.
 * For the table, dirs reduces each parsed line to a Dir, which can be compared and printed, so a
 * failing case shows both lists beside its name.
 */
#include "formats/control_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk {
namespace {

struct Dir {
  // The defaults let a case that expects no marker give the path alone.
  Dir(std::string p, char m = 0, std::string t = "")
      : path(std::move(p)), marker(m), marker_text(std::move(t)) {}
  std::string path;
  char marker;
  std::string marker_text;
  bool operator==(const Dir&) const = default;
};

// GoogleTest prints a Dir with this operator when a comparison fails, for example {D:\TAPE |VOL7},
// or {C:\A} without a marker.
std::ostream& operator<<(std::ostream& os, const Dir& d) {
  os << '{' << d.path;
  if (d.marker) os << ' ' << d.marker << d.marker_text;
  return os << '}';
}

std::vector<Dir> dirs(std::string_view text) {
  std::vector<Dir> out;
  for (const control_line& l : read_control_file(text))
    out.push_back({l.path, l.marker, l.marker_text});
  return out;
}

TEST(ControlFile, LineRules) {
  // Longer than one read of 78, so it comes back in two pieces. With a line end after it both
  // count; without one the last 22 characters are an unfinished line and only the first 78 are
  // used.
  const std::string long_path = "C:\\" + std::string(97, 'D');  // 100 characters
  struct Case {
    const char* name;
    // Texts with a NUL give their length, since a plain literal would end at the NUL: 4 for the
    // path, 1 for the NUL, 5 for the rest and 2 for CR LF make 12. The text with ^Z in its middle
    // is written as two literals because \x1aC would be read as one longer hex escape.
    std::string text;
    std::vector<Dir> expected;
  } cases[] = {
      {"plain", "C:\\FILES\r\n", {{"C:\\FILES"}}},
      {"trailing backslash", "C:\\FILES\\\r\n", {{"C:\\FILES"}}},
      {"comment", "C:\\FILES  comment text\r\n", {{"C:\\FILES"}}},
      {"backslash and comment", "C:\\FILES\\ comment\r\n", {{"C:\\FILES"}}},
      {"only one backslash dropped", "C:\\FILES\\\\\r\n", {{"C:\\FILES\\"}}},
      {"root", "C:\\\r\n", {{"C:"}}},
      {"unix line ends", "C:\\A\nC:\\B\n", {{"C:\\A"}, {"C:\\B"}}},
      {"order kept", "C:\\B\r\nC:\\A\r\nC:\\C\r\n", {{"C:\\B"}, {"C:\\A"}, {"C:\\C"}}},
      {"100 characters read as 78 and 22",
       long_path + "\r\n",
       {{long_path.substr(0, 78)}, {long_path.substr(78)}}},
      {"78 characters then the line end",
       long_path.substr(0, 78) + "\r\nC:\\B\r\n",
       {{long_path.substr(0, 78)}, {"C:\\B"}}},
      {"empty and blank-led lines skipped",
       "\r\n\n   C:\\HIDDEN\r\nC:\\SHOWN\r\n \r\n",
       {{"C:\\SHOWN"}}},
      {"last line without line end not used", "C:\\A\r\nC:\\B", {{"C:\\A"}}},
      {"only line without line end", "C:\\A", {}},
      {"last cut chunk without line end", long_path, {{long_path.substr(0, 78)}}},
      {"empty file", "", {}},
      {"^Z after the last line", "C:\\A\r\n\x1a", {{"C:\\A"}}},
      {"^Z ends the file",
       "C:\\A\r\n\x1a"
       "C:\\B\r\n",
       {{"C:\\A"}}},
      {"^Z ends the last line", "C:\\A\r\nC:\\B\x1a\r\n", {{"C:\\A"}}},
      {"tape", "D:\\TAPE |VOL7 comment\r\n", {{"D:\\TAPE", '|', "VOL7"}}},
      {"tape keeps its backslash", "D:\\TAPE |VOL7\\\r\n", {{"D:\\TAPE", '|', "VOL7\\"}}},
      {"tape at line end", "D:\\TAPE |VOL7\r\n", {{"D:\\TAPE", '|', "VOL7"}}},
      {"cd-rom drops its backslash", "D:\\CD ?E:\\PUB\\\r\n", {{"D:\\CD", '?', "E:\\PUB"}}},
      {"cd-rom unix end", "D:\\CD ?E:\\PUB\n", {{"D:\\CD", '?', "E:\\PUB"}}},
      {"first marker decides: ?", "D:\\CD ?E:\\PUB |VOL\r\n", {{"D:\\CD", '?', "E:\\PUB"}}},
      {"first marker decides: |", "D:\\T |V?X\r\n", {{"D:\\T", '|', "V?X"}}},
      {"marker anywhere in the comment", "C:\\A some | comment\r\n", {{"C:\\A", '|', ""}}},
      {"bare marker", "D:\\T |\r\n", {{"D:\\T", '|', ""}}},
      {"NUL ends the line", std::string("C:\\A\0 |VOL\r\n", 12), {{"C:\\A"}}},
      {"NUL-led line is empty", std::string("\0C:\\A\r\nC:\\B\r\n", 13), {{"C:\\B"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(dirs(c.text), c.expected) << c.name;
}

TEST(ControlFile, KeepsTheLineAsReadAndTellsRemoteDirectories) {
  std::vector<control_line> lines =
      read_control_file("C:\\A  plain\r\nD:\\T |V\r\nD:\\C ?E:\\\r\n");
  // An ASSERT, because the indexing below needs three elements.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].line, "C:\\A  plain\r\n");
  EXPECT_FALSE(lines[0].remote());
  EXPECT_TRUE(lines[1].remote());
  EXPECT_TRUE(lines[2].remote());
  EXPECT_EQ(lines[2].marker_text, "E:");
}

}  // namespace
}  // namespace vk
