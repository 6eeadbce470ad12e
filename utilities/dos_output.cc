/*
 * Writes text to a Console, as a running stream or as a fixed status line.
 */
#include "utilities/dos_output.h"

#include <string>

namespace vk {

void print(Console& con, std::string_view text) {
  for (char c : text) {
    if (c == '\n') con.putch('\r');
    con.putch(static_cast<std::uint8_t>(c));
  }
}

void progress_line(Console& con, std::string_view text) {
  constexpr std::size_t width = 39;
  std::string line(text.substr(0, width));
  // Padding to 39 blanks out a longer earlier text.
  line.resize(width, ' ');
  con.gotoxy(1, 1);
  con.cputs(line);
}

}  // namespace vk
