/*
 * Checks split_lines with and without a limit, and the helpers body and unfinished. A table gives
 * the expected lines for each text, and each result is also put back together to see that the text
 * and offsets come out unchanged.
 */
#include "formats/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::size_t max_chars;
  std::vector<std::string> lines;  // expected texts; '+' after one marks a line end
};

// Adding '+' to the text lets one string comparison cover both the bytes and has_line_end.
std::vector<std::string> shown(const std::vector<text_line>& lines) {
  std::vector<std::string> out;
  for (const text_line& l : lines) out.push_back(l.text + (l.has_line_end ? "+" : ""));
  return out;
}

TEST(SplitLines, CutsAtLineEndsAndAtTheLimit) {
  // With a limit of 78, 77 characters and CR LF fit, since the pair counts as one; 78 characters
  // fill the line and push the pair into a line of its own.
  const std::string s78(78, 'x');
  const Case cases[] = {
      {"empty", "", 0, {}},
      {"dos ends", "A\r\nB\r\n", 0, {"A\r\n+", "B\r\n+"}},
      {"unix ends", "A\nB\n", 0, {"A\n+", "B\n+"}},
      {"last without end", "A\r\nB", 0, {"A\r\n+", "B"}},
      {"blank lines", "\r\n\r\nA\r\n", 0, {"\r\n+", "\r\n+", "A\r\n+"}},
      {"lone CR is a character", "A\rB\r\n", 0, {"A\rB\r\n+"}},
      {"NUL is a character", std::string("A\0B\n", 4), 0, {std::string("A\0B\n+", 5)}},
      {"100 characters at 78",
       std::string(100, 'y') + "\r\n",
       78,
       {std::string(78, 'y'), std::string(22, 'y') + "\r\n+"}},
      {"77 and its end fit",
       std::string(77, 'z') + "\r\nA\r\n",
       78,
       {std::string(77, 'z') + "\r\n+", "A\r\n+"}},
      {"78 leave the end to the next", s78 + "\r\nA\r\n", 78, {s78, "\r\n+", "A\r\n+"}},
      {"CR LF counts once", "ABC\r\n", 4, {"ABC\r\n+"}},
      {"LF alone counts once", "ABC\n", 4, {"ABC\n+"}},
      {"unlimited", std::string(500, 'q') + "\n", 0, {std::string(500, 'q') + "\n+"}},
      {"cut at 3", "ABCDEFG\n", 3, {"ABC", "DEF", "G\n+"}},
  };
  for (const Case& c : cases) {
    std::vector<text_line> lines = split_lines(c.text, c.max_chars);
    EXPECT_EQ(shown(lines), c.lines) << c.name;
    // Nothing is lost: the lines put together are the text, at their offsets.
    std::string joined;
    for (const text_line& l : lines) {
      // Before l is added, joined holds all earlier lines, so its size is where l must start.
      EXPECT_EQ(l.offset, joined.size()) << c.name;
      joined += l.text;
    }
    EXPECT_EQ(joined, c.text) << c.name;
  }
}

TEST(SplitLines, BodyDropsTheLineEndAndUnfinishedMarksOnlyAnOpenLastLine) {
  const std::string text = "A\r\nB\nCD\rEFGH";
  std::vector<text_line> lines = split_lines(text, 3);
  ASSERT_EQ(lines.size(), 5u);  // "A\r\n" "B\n" "CD\r" "EFG" "H"
  EXPECT_EQ(lines[0].body(), "A");
  EXPECT_EQ(lines[1].body(), "B");
  EXPECT_EQ(lines[2].body(), "CD\r");  // a cut line keeps its CR
  EXPECT_EQ(lines[3].body(), "EFG");
  // EFG has no line end but stops at 11 of the 12 bytes, so it was cut and is not unfinished; H
  // reaches 12.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(unfinished(lines[i], text)) << i;
  EXPECT_TRUE(unfinished(lines[4], text));
}

}  // namespace
}  // namespace vk
