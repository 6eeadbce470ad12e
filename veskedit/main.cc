// VESKEDIT on the terminal and the host file system, in the current directory.
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/host_files.h"
#include "platform/standard_options.h"
#include "platform/terminal_console.h"
#include "platform/transcript_console.h"
#include "veskedit/veskedit.h"

namespace {
// Standard error, written through the transcript backend.
void complain(const std::string& message) {
  vk::TranscriptConsole err(2, -1);
  err.cputs("veskedit: " + message + "\n");
}
const vk::ProgramUsage usage{
    "veskedit", "",
    "Edits the door's user records (USERS.DIL) and file records (each FILES.DIL of\n"
    "a control file) and purges deleted and duplicate file records, full screen, in\n"
    "the current directory; needs a terminal of at least 80x25.",
    ""};
}  // namespace

int main(int argc, char** argv) {
  if (int status = vk::handle_standard_options(argc, argv, usage); status >= 0) return status;
  std::string error;
  // The editor needs the whole 80x25 screen: without it nothing is touched.
  std::unique_ptr<vk::TerminalConsole> console = vk::TerminalConsole::open(&error);
  if (!console) {
    complain(error + " (VESKEDIT needs a terminal of at least 80x25)");
    return 1;
  }
  std::string unmapped;
  vk::HostFileSystem fs(vk::DriveMap::from_environment(),
                        [&](const std::string& message) { unmapped = message; });
  vk::SystemClock clock;
  int status = 0;
  std::string farewell;
  {
    vk::Veskedit veskedit(*console, fs, clock);
    status = veskedit.run();
    farewell = veskedit.farewell;
  }
  console.reset();  // the terminal is restored before anything is printed
  if (!unmapped.empty()) complain(unmapped);
  if (!farewell.empty()) complain(farewell);
  return status;
}
