/*
 * Checks that FieldShape brings the line and entry lengths into range and leaves the position
 * alone.
 */
#include "editor/field_shape.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(FieldShape, KeepsTheFieldWithinTheBuffer) {
  struct Case {
    int line, entry;
    int line_after, entry_after, lines;
  };
  // The line count is the entry length over the line length, rounded up: 25 over 10 gives 3, as 30
  // does, and 299 over 80 gives 4.
  for (Case c : {Case{10, 25, 10, 25, 3}, Case{10, 30, 10, 30, 3}, Case{40, 10, 10, 10, 1},
                 Case{0, 0, 1, 1, 1}, Case{-5, -5, 1, 1, 1}, Case{500, 100000, 299, 299, 1},
                 Case{80, 299, 80, 299, 4}}) {
    const FieldShape shape(5, 3, c.line, c.entry);
    EXPECT_EQ(shape.line_length(), c.line_after) << c.line << " " << c.entry;
    EXPECT_EQ(shape.entry_length(), c.entry_after) << c.line << " " << c.entry;
    EXPECT_EQ(shape.lines(), c.lines) << c.line << " " << c.entry;
    EXPECT_EQ(shape.x(), 5);
    EXPECT_EQ(shape.y(), 3);
  }
}

}  // namespace
}  // namespace vk
