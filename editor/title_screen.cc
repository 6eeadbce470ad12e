/*
 * Draws a framed box over a shadow box through the console's window and colour settings. Each step
 * sets its window first, because clearing, the frame and the text all work inside the current one,
 * and the later box overwrites part of the earlier.
 */
#include "editor/title_screen.h"

#include "editor/tool_screen.h"

namespace vk {

namespace {
constexpr std::uint8_t top_left = 201, top_right = 187, bottom_left = 200, bottom_right = 188,
                       across = 205, down = 186;

void put(Console& con, int x, int y, std::uint8_t ch) {
  con.gotoxy(x, y);
  con.putch(ch);
}
}  // namespace

void border(Console& con) {
  const Screen& s = con.screen();
  const int w = s.win_right - s.win_left + 1, h = s.win_bottom - s.win_top + 1;
  // At width 2 the right edge, at w - 1, would fall on the left one; at height 1 the bottom would
  // fall on the top.
  if (w < 3 || h < 2) return;
  put(con, 1, 1, top_left);
  put(con, w - 1, 1, top_right);
  put(con, 1, h, bottom_left);
  put(con, w - 1, h, bottom_right);
  for (int x = 2; x < w - 1; ++x) {
    put(con, x, 1, across);
    put(con, x, h, across);
  }
  for (int y = 2; y < h; ++y) {
    put(con, 1, y, down);
    put(con, w - 1, y, down);
  }
}

void opening_screen(Console& con, std::string_view title, std::string_view subtitle,
                    int title_colour) {
  con.window(1, 1, Screen::width, Screen::height);
  con.textcolor(colour::white);
  con.textbackground(colour::black);
  con.clrscr();

  con.window(22, 10, 62, 19);
  con.textbackground(colour::cyan);
  con.clrscr();
  con.textcolor(colour::light_grey);
  border(con);

  // Two columns left and one row up from the shadow, which therefore shows only at the right and
  // below.
  con.window(20, 9, 60, 18);
  con.textbackground(colour::light_grey);
  con.clrscr();
  con.textcolor(colour::blue);
  border(con);

  auto write = [&](int x, int y, int fg, std::string_view text) {
    con.textcolor(fg);
    con.gotoxy(x, y);
    con.cputs(text);
  };
  write(5, 2, title_colour, title);
  write(5, 6, title_colour, "  Sysop tools for VESKALIN");
  write(2, 4, colour::yellow, subtitle);
  write(3, 8, colour::yellow, "   (C) The VESKALIN Team");
}

}  // namespace vk
