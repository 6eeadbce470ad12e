/*
 * Tables of texts with the results expected from the case rules, the search and the decimal
 * reading.
 */
#include "formats/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vk {
namespace {

TEST(Text, CaseRulesTouchOnlyAsciiLetters) {
  EXPECT_EQ(to_upper("foo.zip [abc] z{@`"), "FOO.ZIP [ABC] Z{@`");
  // Bytes above 127 are no ASCII letters and must come back unchanged.
  EXPECT_EQ(to_upper("\x81\xe9"), "\x81\xe9");
  EXPECT_TRUE(iequals("Sample User", "SAMPLE USER"));
  EXPECT_FALSE(iequals("SAMPLE USER", "SAMPLE USER "));
  EXPECT_FALSE(iequals("[", "{"));  // '[' and '{' differ by the case bit but are no letters

  // In XXFOXFOO the search has to go on after the false start FOX.
  struct Case {
    const char* text;
    const char* part;
    bool contained;
  } cases[] = {{"AFOO.ARC", "foo", true}, {"FOO", "FOO", true}, {"FO", "FOO", false},
               {"ABC", "", true},         {"", "", true},       {"", "A", false},
               {"XXFOXFOO", "FOO", true}, {"FOX", "FOO", false}};
  for (const auto& c : cases)
    EXPECT_EQ(icontains(c.text, c.part), c.contained) << c.text << " / " << c.part;
}

TEST(Text, DecimalReading) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  // In "- 5" the blank after the sign ends the number before any digit. The lowest value is
  // written as a subtraction because 2147483648 does not fit an int.
  const std::vector<Case> cases = {
      {"75", 75},
      {"7 ", 7},
      {"  42x", 42},
      {"-3", -3},
      {"+9", 9},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"999999", 999999},
      {"4294967297", 1},
      {"-2147483648", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_reading(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace vk
