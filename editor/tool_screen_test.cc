/*
 * Draws the set-up frame on an in-memory console, then checks its texts, its colours and the edges
 * of the inner window.
 */
#include "editor/tool_screen.h"

#include <gtest/gtest.h>

#include "platform/mem_console.h"

namespace vk {
namespace {

TEST(ToolScreen, FrameColoursAndInnerWindow) {
  MemConsole con;
  ToolScreen screen(con);
  // The help rows are left to their defaults, 24 and 25.
  screen.draw_frame("Version 1.5", 30, "VESKALIN Basic Setup", 3, " ESC to ABORT", 10, "  help");
  EXPECT_EQ(con.text_at(2, 1, 11), "Version 1.5");
  EXPECT_EQ(con.text_at(30, 1, 20), "VESKALIN Basic Setup");
  EXPECT_EQ(con.text_at(3, 24, 13), " ESC to ABORT");
  EXPECT_EQ(con.text_at(10, 25, 6), "  help");
  EXPECT_EQ(con.cell(1, 1).bg, colour::blue);
  EXPECT_EQ(con.cell(2, 1).fg, colour::yellow);
  EXPECT_EQ(con.cell(1, 2).bg, colour::blue);   // frame column
  EXPECT_EQ(con.cell(2, 2).bg, colour::black);  // inner window
  EXPECT_EQ(con.cell(79, 23).bg, colour::black);
  EXPECT_EQ(con.cell(80, 23).bg, colour::blue);
  // Place (1, 1) now means screen cell (2, 2), because draw_frame() leaves the inner window set.
  screen.put_at(1, 1, "X");  // window-relative: inner window
  EXPECT_EQ(con.cell(2, 2).ch, 'X');
  EXPECT_EQ(con.cell(2, 2).fg, colour::white);
}

}  // namespace
}  // namespace vk
