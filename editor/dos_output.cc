#include "editor/dos_output.h"

#include <string>

#include "editor/tool_screen.h"

namespace vk {

// Standard output took no notice of the text window: it went on at the
// cursor across the whole screen. So the text is written in the full
// screen from the cursor's place, and the window is set back afterwards.
void print(Console& con, std::string_view text) {
  const Screen s = con.save();
  con.window(1, 1, Screen::width, Screen::height);
  con.gotoxy(s.win_left + s.cur_x - 1, s.win_top + s.cur_y - 1);
  for (char c : text) {
    if (c == '\n') con.putch('\r');
    con.putch(static_cast<std::uint8_t>(c));
  }
  const int x = con.wherex(), y = con.wherey();
  con.window(s.win_left, s.win_top, s.win_right, s.win_bottom);
  if (x >= s.win_left && x <= s.win_right && y >= s.win_top && y <= s.win_bottom)
    con.gotoxy(x - s.win_left + 1, y - s.win_top + 1);
}

void print_now(Console& con, std::string_view text) {
  print(con, text);
  con.refresh();
}

void print_and_wait(Console& con, Clock& clock, std::string_view text, int seconds) {
  print_now(con, text);
  clock.sleep_seconds(seconds);
}

void progress_window(Console& con) {
  con.window(20, 22, 60, 22);
  con.textcolor(colour::white);
  con.textbackground(colour::blue);
  con.clrscr();
}

void progress_line(Console& con, std::string_view text) {
  constexpr std::size_t width = 39;
  std::string line(text.substr(0, width));
  line.resize(width, ' ');
  con.gotoxy(1, 1);
  con.cputs(line);
}

}  // namespace vk
