#include "platform/terminal_console.h"

#include <unistd.h>

#include "platform/transcript_console.h"

namespace vk {

TerminalConsole::TerminalConsole() = default;
TerminalConsole::~TerminalConsole() = default;

std::unique_ptr<TerminalConsole> TerminalConsole::open(std::string* error) {
  if (error) *error = "not implemented yet";
  return nullptr;
}

bool TerminalConsole::key_waiting() { return false; }
int TerminalConsole::read_key() { return -1; }
void TerminalConsole::refresh() {}
void TerminalConsole::show_cursor(bool) {}

std::unique_ptr<Console> open_local_console(bool stdin_is_link, std::string*) {
  return std::make_unique<TranscriptConsole>(1, stdin_is_link ? -1 : 0);
}

}  // namespace vk
