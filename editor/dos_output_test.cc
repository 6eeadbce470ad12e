/*
 * Checks on a MemConsole that printed text runs over the window's edges, and that a progress line
 * stays within its window.
 */
#include "editor/dos_output.h"

#include <gtest/gtest.h>

#include "platform/mem_console.h"

namespace vk {
namespace {

// Standard output runs across the whole screen from the cursor, whatever
// the window; the window stays as it was.
TEST(Print, IgnoresTheWindowAndKeepsIt) {
  MemConsole con;
  con.window(20, 22, 60, 22);
  con.gotoxy(5, 1);
  // Window column 5 is screen column 24, so row 22 takes 57 characters and the last five go on at
  // column 1 of row 23.
  print(con, "0123456789012345678901234567890123456789012345678901234567890X\nnext");
  EXPECT_EQ(con.text_at(24, 22, 57), "012345678901234567890123456789012345678901234567890123456");
  EXPECT_EQ(con.text_at(1, 23, 5), "7890X");
  EXPECT_EQ(con.text_at(1, 24, 4), "next");
  const Screen& s = con.screen();
  EXPECT_EQ((std::array{s.win_left, s.win_top, s.win_right, s.win_bottom}),
            (std::array{20, 22, 60, 22}));
  EXPECT_EQ(con.transcript(),
            "0123456789012345678901234567890123456789012345678901234567890X\r\nnext");
}

TEST(ProgressLine, CoversThirtyNineColumnsOfTheWindow) {
  MemConsole con;
  con.window(20, 22, 60, 22);
  progress_line(con, "Checking " + std::string(50, 'x'));
  // The window is 41 columns wide but a line covers 39: nine of "Checking " and 30 of the x's.
  EXPECT_EQ(con.text_at(20, 22, 41), "Checking " + std::string(30, 'x') + "  ");
  progress_line(con, "Adding FOO");
  EXPECT_EQ(con.text_at(20, 22, 41), "Adding FOO" + std::string(31, ' '));
}

}  // namespace
}  // namespace vk
