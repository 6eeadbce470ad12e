/*
 * Draws and reads through one console for the set-up screens. The pane holds the window and
 * colours that clear_pane() applies, and put_at() writes relative to whichever window was set
 * last.
 */
#include "editor/tool_screen.h"

namespace vk {

void ToolScreen::clear_pane() {
  con_.window(pane_.left(), pane_.top(), pane_.right(), pane_.bottom());
  colours(pane_.fg(), pane_.bg());
  con_.clrscr();
}

void ToolScreen::leave() {
  con_.window(1, 1, Screen::width, Screen::height);
  colours(colour::light_grey, colour::black);
  con_.clrscr();
  con_.refresh();
}

void ToolScreen::put_at(int x, int y, std::string_view text) {
  con_.gotoxy(x, y);
  con_.cputs(text);
}

void ToolScreen::colours(int fg, int bg) {
  con_.textcolor(fg);
  con_.textbackground(bg);
}

void ToolScreen::draw_frame(std::string_view version, int title_x, std::string_view title,
                            int help1_x, std::string_view help1, int help2_x,
                            std::string_view help2, int help1_y, int help2_y) {
  pane_ = Pane(1, 1, Screen::width, Screen::height, colour::yellow, colour::blue);
  clear_pane();
  put_at(2, 1, version);
  put_at(title_x, 1, title);
  put_at(63, 1, credit);
  if (!help1.empty()) put_at(help1_x, help1_y, help1);
  if (!help2.empty()) put_at(help2_x, help2_y, help2);
  // Switching panes comes last: the title and help places above count from the whole screen, and
  // row 24 lies outside the inner window.
  pane_ = Pane(2, 2, 79, 23, colour::white, colour::black);
  clear_pane();
}

int ToolScreen::read_key() {
  con_.refresh();
  const int k = con_.read_key();
  return k < 0 ? key::Esc : k & 0xFF;
}

int ToolScreen::read_code(bool* extended) {
  int k = read_key();
  if (extended) *extended = k == 0;
  // A zero announces an extended key, so a second byte is read; at the end of input the first read
  // gives Esc and no second one follows.
  if (k == 0) k = read_key();
  return k;
}

}  // namespace vk
