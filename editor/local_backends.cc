/*
 * Sets up the console and file system that the tools run on, and gives error messages a route to
 * standard error.
 */
#include "editor/local_backends.h"

#include <string>

#include "editor/dos_output.h"
#include "platform/terminal_console.h"
#include "platform/transcript_console.h"

namespace vk {

namespace {
// Falls back to a transcript when opening fails, so callers get a console either way and the
// reason is its first output.
std::unique_ptr<Console> local_console() {
  std::string error;
  std::unique_ptr<Console> con = open_local_console(false, &error);
  if (con) return con;
  con = std::make_unique<TranscriptConsole>(1, 0);
  print(*con, error + "\n");
  return con;
}
}  // namespace

void complain(const ProgramUsage& usage, const std::string& message) {
  TranscriptConsole err(2, -1);
  err.cputs(std::string(usage.program) + ": " + message + "\n");
}

// Initialisation follows declaration order: console must exist before terminal inspects it and
// before files can report through it.
LocalBackends::LocalBackends()
    : console(local_console()),
      terminal(dynamic_cast<TerminalConsole*>(console.get()) != nullptr),
      files(DriveMap::from_environment(), [this](const std::string& message) {
        print(*console, message + "\n");
        console->refresh();
      }) {}

}  // namespace vk
