/*
 * Runs a table of pattern and name pairs through dos_match, which splits both at their last dot
 * and compares the halves separately, and checks the verdict on every pair.
 */
#include "platform/dos_pattern.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(DosPatternTest, MatchesLikeFindFirst) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // "A.*" misses "A.B.C" because the name splits into A.B and C, and A is not A.B. "FO?O.ZIP"
  // misses "FOO.ZIP" because '?' takes the second O and leaves nothing for the last one.
  const Case cases[] = {
      {"*.*", "FOO.ZIP", true},
      {"*.*", "FOO", true},
      {"*.*", "A.B.C", true},
      {"FOO.*", "FOO", true},
      {"FOO.*", "FOO.ZIP", true},
      {"FOO.*", "FOOD.ZIP", false},
      {"*", "FOO", true},
      {"*", "FOO.ZIP", false},
      {"*.ZIP", "foo.zip", true},
      {"*.ZIP", "FOO.ZIPX", false},
      {"*.ZIP", "FOO.ZI", false},
      {"*.CFG", "VESKALIN.CFG", true},
      {"*.CFG", "CFG", false},
      {"?OO.ZIP", "FOO.ZIP", true},
      {"?OO.ZIP", "OO.ZIP", false},
      {"FOO?.ZIP", "FOO.ZIP", true},  // '?' at the end of a part may match nothing
      {"FOO??.ZIP", "FOO1.ZIP", true},
      {"FOO?.ZIP", "FOO12.ZIP", false},
      {"FO?O.ZIP", "FOO.ZIP", false},  // but not in the middle
      {"FOO.Z?P", "FOO.ZIP", true},
      {"FOO.ZI?", "FOO.ZI", true},
      {"FOO.???", "FOO", true},
      {"F*.ZIP", "FROG.ZIP", true},
      {"F*X.ZIP", "FROG.ZIP", true},  // '*' takes the rest of its part
      {"FOO", "FOO", true},
      {"FOO", "FOO.ZIP", false},
      {"FOO.", "FOO", true},
      {"readme.txt", "README.TXT", true},
      {"A.B.*", "A.B.C", true},
      {"*.C", "A.B.C", true},
      {"A.*", "A.B.C", false},
      {"", "", true},
      {"", "X", false},
  };
  // EXPECT lets the loop go on, so one wrong row does not hide the others.
  for (const Case& c : cases)
    EXPECT_EQ(dos_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

}  // namespace
}  // namespace vk
