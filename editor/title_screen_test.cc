/*
 * Draws the title screen on an in-memory console and compares single cells, texts and the final
 * window. Expected places are screen coordinates, while the drawing code uses places inside the
 * box, so text written at (x, y) of the box is looked for at (x + 19, y + 8).
 */
#include "editor/title_screen.h"

#include <gtest/gtest.h>

#include "editor/tool_screen.h"
#include "platform/mem_console.h"

namespace vk {
namespace {

TEST(TitleScreen, BoxOnAShadowWithDoubleFrames) {
  MemConsole con;
  opening_screen(con, "          VESKMOVE 1.1     ", "SYNC FILES.BBS & FILES.DIL for VESKLN",
                 colour::light_cyan);
  struct Cell_ {
    int x, y;
    int ch, fg, bg;
  };
  // Screen coordinates (fg -1: an empty cell, colour not checked): the box is (20, 9)-(60, 18), the
  // shadow (22, 10)-(62, 19).
  const Cell_ cells[] = {
      {20, 9, 201, colour::blue, colour::light_grey},
      {59, 9, 187, colour::blue, colour::light_grey},
      {20, 18, 200, colour::blue, colour::light_grey},
      {59, 18, 188, colour::blue, colour::light_grey},
      {30, 9, 205, colour::blue, colour::light_grey},
      {20, 12, 186, colour::blue, colour::light_grey},
      {59, 12, 186, colour::blue, colour::light_grey},
      {60, 12, ' ', -1, colour::light_grey},            // the box's last column stays empty
      {61, 19, 188, colour::light_grey, colour::cyan},  // shadow frame corner
      {61, 15, 186, colour::light_grey, colour::cyan},
      {62, 15, ' ', -1, colour::cyan},
      {40, 19, 205, colour::light_grey, colour::cyan},
      {1, 1, ' ', -1, colour::black},
      {63, 20, ' ', -1, colour::black},
  };
  for (const Cell_& c : cells) {
    const Cell& got = con.cell(c.x, c.y);
    EXPECT_EQ(got.ch, c.ch) << c.x << "," << c.y;
    if (c.fg >= 0) {
      EXPECT_EQ(got.fg, c.fg) << c.x << "," << c.y;
    }
    EXPECT_EQ(got.bg, c.bg) << c.x << "," << c.y;
  }
  EXPECT_EQ(con.text_at(24, 10, 27), "          VESKMOVE 1.1     ");
  // Ten blanks lead the title, so column 34 holds its first visible letter.
  EXPECT_EQ(con.cell(34, 10).fg, colour::light_cyan);
  EXPECT_EQ(con.text_at(21, 12, 37), "SYNC FILES.BBS & FILES.DIL for VESKLN");
  EXPECT_EQ(con.cell(21, 12).fg, colour::yellow);
  // The test asks only that something is written here, at box places (5, 6) and (3, 8).
  EXPECT_NE(con.text_at(24, 14, 10), std::string(10, ' '));  // credit lines
  EXPECT_NE(con.text_at(22, 16, 10), std::string(10, ' '));
  // The box must still be the window, since what is written next is placed relative to it.
  EXPECT_EQ(con.screen().win_left, 20);
  EXPECT_EQ(con.screen().win_bottom, 18);
}

}  // namespace
}  // namespace vk
