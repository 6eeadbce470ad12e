// Console backend on a real terminal through ncursesw: renders the model
// (CP437 line drawing and other high characters as their Unicode forms),
// decodes function, arrow and paging keys into DOS key codes, and restores
// the terminal on every exit path: destruction, exit(), a fatal signal.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

namespace vk {

class TerminalConsole : public Console {
 public:
  // Takes over the terminal on standard input and output. On failure (no
  // terminal, or one smaller than 80x25) returns nullptr and sets *error.
  static std::unique_ptr<TerminalConsole> open(std::string* error);
  ~TerminalConsole() override;

  bool key_waiting() override;
  int read_key() override;
  int wait_fd() const override { return 0; }
  void refresh() override;
  void show_cursor(bool on) override;

 private:
  TerminalConsole();
  int pending_ = -1;  // scan code of an extended key already announced by 0
};

// The console the programs use for the local screen: the terminal backend
// when standard output is a terminal, else the transcript backend on
// standard output, with keys from standard input when that is neither a
// terminal nor the caller's link.
std::unique_ptr<Console> open_local_console(bool stdin_is_link, std::string* error);

}  // namespace vk
