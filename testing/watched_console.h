// A console for the set-up tools' screens that keeps a picture of the
// screen at every key read; the keys the tests type are in keys.h.
#pragma once

#include <string>
#include <vector>

#include "formats/text.h"
#include "platform/mem_console.h"
#include "testing/keys.h"

namespace vk {

class WatchedConsole : public MemConsole {
 public:
  struct Read {
    Screen screen;  // as it stood when the key was asked for
    int byte;       // what was read (-1: the keyboard had ended)
  };
  int read_key() override {
    Read r{screen(), MemConsole::read_key()};
    reads.push_back(r);
    return r.byte;
  }
  // Screen-coordinate text of a picture.
  static std::string text(const Screen& s, int x, int y, int length) {
    std::string out;
    for (int i = 0; i < length && x + i <= Screen::width; ++i)
      out += static_cast<char>(s.cells[(y - 1) * Screen::width + (x + i - 1)].ch);
    return out;
  }
  std::vector<Read> reads;
};

}  // namespace vk
