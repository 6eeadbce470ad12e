/*
 * Checks that case folding stops at the ASCII letters and that the comparison and the search
 * follow the same rule, including empty text.
 */
#include "formats/text.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(Text, CaseRulesTouchOnlyAsciiLetters) {
  EXPECT_EQ(to_upper("foo.zip [abc] z{@`"), "FOO.ZIP [ABC] Z{@`");
  EXPECT_EQ(to_upper("\x81\xe9"), "\x81\xe9");
  EXPECT_TRUE(iequals("Sample User", "SAMPLE USER"));
  EXPECT_FALSE(iequals("SAMPLE USER", "SAMPLE USER "));
  EXPECT_FALSE(iequals("[", "{"));  // '[' and '{' differ by the case bit but are no letters

  // In XXFOXFOO the match begun at 2 fails on the X, and the search must go on to find FOO at 5.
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

}  // namespace
}  // namespace vk
