// Console backend on a real terminal through ncursesw: renders the model
// (CP437 line drawing and other high characters as their Unicode forms),
// decodes function, arrow and paging keys into DOS key codes, and restores
// the terminal on every exit path: destruction, exit(), a fatal signal.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/console.h"

namespace vk {

class TerminalConsole : public Console {
 public:
  // Takes over the terminal on standard output, with keys from key_fd
  // (standard input unless told otherwise). On failure (no terminal, or one
  // smaller than 80 columns by min_rows lines) returns nullptr and sets
  // *error. One at a time.
  static std::unique_ptr<TerminalConsole> open(std::string* error, int key_fd = 0,
                                               int min_rows = Screen::height);
  ~TerminalConsole() override;

  bool key_waiting() override;
  int read_key() override;
  int wait_fd() const override { return key_fd_; }
  // Draws what changed since the last refresh. Also done before every key
  // read and after each line end, so that a message stays visible while the
  // program waits.
  void refresh() override;
  int rows() const override { return rows_; }

  // Decodes one key as the terminal library reports it into the DOS key
  // bytes (none for keys the PC keyboard does not have).
  static std::string decode_key(bool function_key, unsigned code);

 protected:
  void written(std::uint8_t ch) override;
  void bell() override;

 private:
  TerminalConsole(int key_fd, int rows);
  bool fetch(bool wait);  // moves the next decoded key into pending_
  int key_fd_;
  int rows_;                 // the model's rows the terminal has room for
  std::deque<int> pending_;  // decoded key bytes not yet read
  Screen shown_{};           // what the terminal shows
  bool first_ = true;
};

// The console the programs use for the local screen: the terminal backend
// when standard output is a terminal, else the transcript backend on
// standard output, with keys from standard input when that is neither a
// terminal nor the caller's link. A terminal needs min_rows lines at least
// (see TerminalConsole::open).
std::unique_ptr<Console> open_local_console(bool stdin_is_link, std::string* error,
                                            int min_rows = Screen::height);

}  // namespace vk
