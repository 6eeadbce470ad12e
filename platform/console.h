// The local text console: a conio-like model of the PC text screen.
//
// An 80x25 grid of cells (a CP437 character, foreground 0-15, background
// 0-7), a current text window in screen coordinates, positions inside the
// window counted from 1, text and background colour, output at the cursor
// with wrap and scroll inside the window, save and restore of the whole
// screen, and keys as DOS gives them: a plain key as its character, an
// extended key as 0 followed by its scan code (F1 59, F2 60, F3 61, F4 62,
// Home 71, Up 72, PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81).
//
// Backends: terminal_console.h (ncursesw on a real terminal),
// transcript_console.h (plain bytes when standard output is not a terminal),
// mem_console.h (tests).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

namespace key {
constexpr int F1 = 59, F2 = 60, F3 = 61, F4 = 62, Home = 71, Up = 72, PgUp = 73, Left = 75,
              Right = 77, End = 79, Down = 80, PgDn = 81;
constexpr int Esc = 27, Enter = 13, Backspace = 8;
}  // namespace key

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool operator==(const Cell&) const = default;
};

struct Screen {
  static constexpr int width = 80, height = 25;
  std::array<Cell, width * height> cells{};
  int win_left = 1, win_top = 1, win_right = width, win_bottom = height;
  int cur_x = 1, cur_y = 1;  // window-relative
  int fg = 7, bg = 0;
};

class Console {
 public:
  virtual ~Console() = default;

  // Text window in screen coordinates (1-based, inclusive); the cursor goes
  // to the window's top left.
  void window(int left, int top, int right, int bottom);
  void gotoxy(int x, int y);  // window-relative
  int wherex() const { return s_.cur_x; }
  int wherey() const { return s_.cur_y; }
  void textcolor(int fg) { s_.fg = fg & 15; }
  void textbackground(int bg) { s_.bg = bg & 7; }
  int textcolor() const { return s_.fg; }
  int textbackground() const { return s_.bg; }
  void clrscr();  // clears the window in the background colour, cursor home
  void clreol();  // clears from the cursor to the window's right edge

  // Character output at the cursor: CR to column 1, LF one row down (scroll
  // at the bottom of the window), BS one column left, BEL sounds, anything
  // else is drawn and the cursor advances, wrapping at the window's edge.
  void putch(std::uint8_t ch);
  void cputs(std::string_view text);
  void cprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  Screen save() const { return s_; }
  void restore(const Screen& screen);

  // Screen-coordinate reads, for tests and renderers.
  const Cell& cell(int x, int y) const { return s_.cells[(y - 1) * Screen::width + (x - 1)]; }
  std::string text_at(int x, int y, int length) const;
  const Screen& screen() const { return s_; }

  // Keys.
  virtual bool key_waiting() = 0;
  // Waits for the next key byte; -1 when the keyboard has ended (no more
  // keys will ever come, for instance standard input reached its end).
  virtual int read_key() = 0;
  // Descriptor a poll() for local keys waits on; -1 when none. Ask
  // key_waiting() before waiting: a backend may hold keys it has read.
  virtual int wait_fd() const { return -1; }

  // Shows the model on the real screen (the terminal backend); the other
  // backends need nothing.
  virtual void refresh() {}
  // The rows of the model the real screen shows, from the top: all 25, or
  // fewer on a shorter terminal, where a program keeps what must be seen
  // (the door's status bar) within them.
  virtual int rows() const { return Screen::height; }

 protected:
  // Every byte that putch writes, in order (the transcript backend prints it).
  virtual void written(std::uint8_t) {}
  virtual void bell() {}

 private:
  void scroll_up();
  Screen s_;
};

}  // namespace vk
