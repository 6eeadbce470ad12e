/*
 * Keeps the text screen as a grid of cells and changes it as output arrives. Strings and formatted
 * text all pass through putch, which hands each byte to the backend, then draws it or moves the
 * cursor, and scrolls the window when a row is needed below its last. The cursor is counted inside
 * the window and the cells across the screen, so drawing adds the window's corner to the cursor.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>

#include "formats/text.h"

namespace vk {

void Console::window(int left, int top, int right, int bottom) {
  // As on the PC, a window that does not fit the screen is ignored.
  if (left < 1 || top < 1 || right > Screen::width || bottom > Screen::height || left > right ||
      top > bottom)
    return;
  s_.win_left = left;
  s_.win_top = top;
  s_.win_right = right;
  s_.win_bottom = bottom;
  s_.cur_x = 1;
  s_.cur_y = 1;
}

void Console::gotoxy(int x, int y) {
  // Limits come from the window's size: columns 10 to 20 allow x from 1 to 11.
  if (x < 1 || y < 1 || x > s_.win_right - s_.win_left + 1 || y > s_.win_bottom - s_.win_top + 1)
    return;
  s_.cur_x = x;
  s_.cur_y = y;
}

void Console::clrscr() {
  for (int y = s_.win_top; y <= s_.win_bottom; ++y)
    for (int x = s_.win_left; x <= s_.win_right; ++x)
      s_.cells[(y - 1) * Screen::width + (x - 1)] =
          Cell{' ', static_cast<std::uint8_t>(s_.fg), static_cast<std::uint8_t>(s_.bg)};
  s_.cur_x = 1;
  s_.cur_y = 1;
}

void Console::clreol() {
  // With the window's top at 5, cursor row 3 is screen row 7.
  int y = s_.win_top + s_.cur_y - 1;
  for (int x = s_.win_left + s_.cur_x - 1; x <= s_.win_right; ++x)
    s_.cells[(y - 1) * Screen::width + (x - 1)] =
        Cell{' ', static_cast<std::uint8_t>(s_.fg), static_cast<std::uint8_t>(s_.bg)};
}

void Console::scroll_up() {
  // Works from the top down so that each row is copied up before it is overwritten itself.
  for (int y = s_.win_top; y < s_.win_bottom; ++y)
    for (int x = s_.win_left; x <= s_.win_right; ++x)
      s_.cells[(y - 1) * Screen::width + (x - 1)] = s_.cells[y * Screen::width + (x - 1)];
  for (int x = s_.win_left; x <= s_.win_right; ++x)
    s_.cells[(s_.win_bottom - 1) * Screen::width + (x - 1)] =
        Cell{' ', static_cast<std::uint8_t>(s_.fg), static_cast<std::uint8_t>(s_.bg)};
}

void Console::putch(std::uint8_t ch) {
  // Comes before the switch so that the backend also gets the control bytes that return early.
  written(ch);
  const int width = s_.win_right - s_.win_left + 1;
  const int height = s_.win_bottom - s_.win_top + 1;
  switch (ch) {
    case 7:
      bell();
      return;
    case 8:
      if (s_.cur_x > 1) --s_.cur_x;
      return;
    case 13:
      s_.cur_x = 1;
      return;
    case 10:
      break;
    default: {
      int x = s_.win_left + s_.cur_x - 1, y = s_.win_top + s_.cur_y - 1;
      s_.cells[(y - 1) * Screen::width + (x - 1)] =
          Cell{ch, static_cast<std::uint8_t>(s_.fg), static_cast<std::uint8_t>(s_.bg)};
      // The wrap happens as soon as the last column is filled, so drawing in the window's bottom
      // right cell scrolls it at once.
      if (++s_.cur_x <= width) return;
      s_.cur_x = 1;
      break;
    }
  }
  // One row down, scrolling the window at its bottom.
  if (s_.cur_y < height) {
    ++s_.cur_y;
  } else {
    scroll_up();
  }
}

void Console::cputs(std::string_view text) {
  for (char c : text) putch(static_cast<std::uint8_t>(c));
}

void Console::cprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vstrprintf(format, ap);
  va_end(ap);
  cputs(text);
}

// Brings back window, cursor and colours along with the cells; no bytes go to written().
void Console::restore(const Screen& screen) { s_ = screen; }

std::string Console::text_at(int x, int y, int length) const {
  std::string out;
  if (y < 1 || y > Screen::height || x < 1) return out;
  // Stops at the screen's right edge, so the result may be shorter than asked: 10 characters from
  // column 78 give 3.
  for (int i = 0; i < length && x + i <= Screen::width; ++i)
    out += static_cast<char>(cell(x + i, y).ch);
  return out;
}

}  // namespace vk
