/*
 * Runs the line helpers over hand-made listing lines and compares names, positions and sizes. The
 * tables lean on the edges: different line ends, a NUL inside a line, brackets that don't form a
 * counter and words longer than nine characters. The last test joins the helpers to split_lines,
 * the way a reader walks a whole listing.
 */
#include "formats/files_bbs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/lines.h"

namespace vk {
namespace {

// The name is checked for lines that are no entry as well: they are empty or start with a blank,
// CR or LF, so the name found is empty. A tab is not a blank here and stays in the name. The NUL
// line gives its length, 14, as a C string would end after three characters.
TEST(FilesBbs, EntriesAndNames) {
  struct Case {
    std::string line;
    bool entry;
    std::string name;
  } cases[] = {
      {"FOO.ZIP [000] A good program\r\n", true, "FOO.ZIP"},
      {"FOO.ZIP\r\n", true, "FOO.ZIP"},
      {"FOO.ZIP\n", true, "FOO.ZIP"},
      {"FOO.ZIP", true, "FOO.ZIP"},
      {"README", true, "README"},
      {" FOO.ZIP continuation that names a file\r\n", false, ""},
      {"  second line of a description\r\n", false, ""},
      {"\r\n", false, ""},
      {"\n", false, ""},
      {"", false, ""},
      {"\tTAB.ZIP x\r\n", true, "\tTAB.ZIP"},
      {std::string("NUL\0ED.ZIP x\r\n", 14), true, "NUL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_entry(c.line), c.entry) << c.line;
    EXPECT_EQ(entry_name(c.line), c.name) << c.line;
  }
}

TEST(FilesBbs, NamePart) {
  // The first dot decides, so A.B.C gives A, and a name that starts with a dot has an empty part.
  struct Case {
    const char* file_name;
    const char* part;
  } cases[] = {{"FOO.ZIP", "FOO"}, {"FOO", "FOO"}, {".ZIP", ""},
               {"A.B.C", "A"},     {"", ""},       {"LONGNAME1.ZIP", "LONGNAME1"}};
  for (const auto& c : cases) EXPECT_EQ(name_part(c.file_name), c.part) << c.file_name;
}

// In the first line '[' is at 8 and ']' at 12. With [0000] position 12 holds a digit, so there is
// no counter.
TEST(FilesBbs, CounterIsTheFirstBracketWithItsCloserFourOn) {
  struct Case {
    const char* line;
    std::optional<std::size_t> at;
  } cases[] = {
      {"FOO.ZIP [000] A good program\r\n", 8},
      {"FOO.ZIP [999]\r\n", 8},
      {"FOO.ZIP [ 12] x", 8},
      {"FOO.ZIP [abc] x", 8},
      {"FOO.ZIP A good program\r\n", std::nullopt},
      {"FOO.ZIP [7] x [000]\r\n", std::nullopt},  // the first '[' decides
      {"FOO.ZIP [42] x\r\n", std::nullopt},
      {"FOO.ZIP [0000] x", std::nullopt},
      {"FOO.ZIP [00\r\n]", std::nullopt},  // its ']' lies past the line end
      {"FOO.ZIP [000", std::nullopt},
      {"FOO.ZIP [00]", std::nullopt},
      {"[000] x", 0},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(counter_at(c.line), c.at) << c.line;
}

// Where a line's text ends and what lies in it, for a line on its own and
// for one at the head of the rest of a listing.
TEST(FilesBbs, MarksOfALine) {
  constexpr std::size_t none = line_marks::npos;
  // first_lf is looked for in the whole line, not just its text: the lone CR at 7 ends the text,
  // but the LF at 14 is still found.
  struct Case {
    std::string line;
    std::size_t text_end, first_blank, first_open, first_lf;
  } cases[] = {
      {"FOO.ZIP [000] x\r\n", 15, 7, 8, 16},
      {"FOO.ZIP x\nBAR.ZIP [000] y\n", 9, 7, none, 9},    // the next line is not looked into
      {"FOO.ZIP\rX [1]\r\n", 7, none, none, 14},          // a lone CR ends the text
      {std::string("FOO x\0[y\r\n", 10), 5, 3, none, 9},  // so does a NUL
      {"A[B.ZIP desc", 12, 7, 1, none},
      {"\r\n", 0, none, none, 1},
      {"", 0, none, none, none},
  };
  for (const Case& c : cases) {
    const line_marks m = mark_line(c.line);
    EXPECT_EQ(m.text_end, c.text_end) << c.line;
    EXPECT_EQ(m.first_blank, c.first_blank) << c.line;
    EXPECT_EQ(m.first_open, c.first_open) << c.line;
    EXPECT_EQ(m.first_lf, c.first_lf) << c.line;
  }
}

TEST(FilesBbs, SlowStorageSizeWord) {
  struct Case {
    const char* line;
    const char* word;
    std::int32_t size;
  } cases[] = {
      {"BIG.ZIP 123456 A big file\r\n", "123456", 123456},
      {"BIG.ZIP     2048\r\n", "2048", 2048},
      {"BIG.ZIP 1234567890123 digits past nine\r\n", "123456789", 123456789},
      {"BIG.ZIP 999999999\r\n", "999999999", 999999999},
      {"BIG.ZIP 12k\r\n", "12k", 12},
      {"BIG.ZIP unknown\r\n", "unknown", 0},
      {"BIG.ZIP\r\n", "", 0},
      {"BIG.ZIP   \r\n", "", 0},
      {"BIG.ZIP", "", 0},
  };
  // The word and the number can differ: 12k is kept whole as the word but gives 12.
  for (const auto& c : cases) {
    EXPECT_EQ(size_word(c.line), c.word) << c.line;
    EXPECT_EQ(listed_size(c.line), c.size) << c.line;
  }
}

TEST(FilesBbs, AListingSplitsIntoEntriesWithTheirOffsets) {
  const std::string listing =
      "FOO.ZIP [003] A good program\r\n"
      "  that goes on here\r\n"
      "\r\n"
      "BAR.ARC Another\r\n"
      "TAIL.ZIP no line end";
  std::vector<std::string> names;
  std::vector<std::size_t> offsets;
  for (const text_line& l : split_lines(listing)) {
    // TAIL.ZIP would pass is_entry; it is left out because its line has no end.
    if (unfinished(l, listing) || !is_entry(l.text)) continue;
    names.push_back(entry_name(l.text));
    offsets.push_back(l.offset);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"FOO.ZIP", "BAR.ARC"}));
  // The first three lines take 30, 21 and 2 bytes, so BAR.ARC starts at 53.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 53}));
  EXPECT_EQ(listing.substr(53, 7), "BAR.ARC");
}

}  // namespace
}  // namespace vk
