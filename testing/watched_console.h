// Test doubles for the set-up tools' screens: a console that keeps a
// picture of the screen at every key read, and a file system that refuses
// chosen files.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "formats/text.h"

namespace vk {

inline std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
inline const std::string F1 = ext(key::F1), F2 = ext(key::F2), PgUp = ext(key::PgUp),
                         PgDn = ext(key::PgDn), Down = ext(key::Down), Esc = "\x1b";

class WatchedConsole : public MemConsole {
 public:
  struct Read {
    Screen screen;   // as it stood when the key was asked for
    int byte;        // what was read (-1: the keyboard had ended)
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

// Files named (in upper case) in `no_update` cannot be opened for update,
// those in `read_only` open for update read-only (so every write to them
// fails), and those in `no_create` cannot be created.
class GuardedFileSystem : public MemFileSystem {
 public:
  std::set<std::string> no_update, read_only, no_create;
  std::unique_ptr<File> open(std::string_view path, OpenMode mode) override {
    const std::string name = to_upper(path);
    if (mode == OpenMode::create && no_create.count(name)) return nullptr;
    if (mode == OpenMode::update && no_update.count(name)) return nullptr;
    if (mode == OpenMode::update && read_only.count(name))
      return MemFileSystem::open(path, OpenMode::read);
    return MemFileSystem::open(path, mode);
  }
};

}  // namespace vk
