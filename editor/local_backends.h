// The real backends a sysop tool runs on: the local console, the host file
// system with the drive map from the environment, and the system clock; and
// the mains of the batch tools and of the full-screen ones over them.
#pragma once

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/standard_options.h"
#include "platform/terminal_console.h"

namespace vk {

struct LocalBackends {
  LocalBackends();

  // The terminal when standard output is one, else the transcript on
  // standard output; a terminal that cannot be taken over (too small, say)
  // falls back to the transcript, with the reason printed first.
  std::unique_ptr<Console> console;
  bool terminal;  // the console is the full-screen terminal
  // Unmapped drives are reported once on the console.
  HostFileSystem files;
  SystemClock clock;
};

// One line on standard error: "<program>: <message>".
void complain(const ProgramUsage& usage, const std::string& message);

// What a tool says, and its exit status, when it has run out of memory (a
// file base too large for the memory limit). A file is replaced only once
// its new contents are whole, so the one it was working on is as it was.
inline constexpr const char* out_of_memory =
    "out of memory: stopped, the file being worked on left as it was";
inline constexpr int out_of_memory_status = 4;

// A batch tool's main: answers the standard options, `usage`'s and the
// --no-pauses every batch tool takes, then makes the tool on the local
// backends (its title screen without the pause under --no-pauses) and
// returns what `run(tool, backends)` returns; without `run`, what the
// tool's own main() returns.
template <typename Tool>
inline constexpr auto run_main = [](Tool& tool, LocalBackends&) { return tool.main(); };
template <typename Tool, typename Run = decltype(run_main<Tool>)>
int batch_main(int argc, char** argv, const ProgramUsage& usage, Run run = run_main<Tool>) {
  const std::string options =
      std::string(usage.options) +
      "      --no-pauses  show the title screen without its pause (for tests and\n"
      "                   benchmarks)\n";
  ProgramUsage batch_usage = usage;
  batch_usage.options = options;
  batch_usage.long_options.push_back("no-pauses");
  if (int status = handle_standard_options(argc, argv, batch_usage); status >= 0) return status;
  LocalBackends local;
  try {
    Tool tool(local.files, *local.console, local.clock);
    tool.title_pause = !long_option_given(argc, argv, "--no-pauses");
    return run(tool, local);
  } catch (const std::bad_alloc&) {
    local.console->cputs("\n" + std::string(out_of_memory) + "\n");
    complain(usage, out_of_memory);
    return out_of_memory_status;
  }
}

// A full-screen tool's main: answers the standard options, then runs the
// tool on the terminal, which it needs whole (80x25; without it nothing is
// touched), and the host file system. Once the terminal is restored, an
// unmapped drive the run met is told on standard error, and so is what
// `farewell(tool, status)` gives.
template <typename Tool, typename Farewell>
int full_screen_main(int argc, char** argv, const ProgramUsage& usage, std::string_view name,
                     Farewell farewell) {
  if (int status = handle_standard_options(argc, argv, usage); status >= 0) return status;
  std::string error;
  std::unique_ptr<TerminalConsole> console = TerminalConsole::open(&error);
  if (!console) {
    complain(usage, error + " (" + std::string(name) + " needs a terminal of at least 80x25)");
    return 1;
  }
  std::string unmapped;
  HostFileSystem fs(DriveMap::from_environment(),
                    [&](const std::string& message) { unmapped = message; });
  SystemClock clock;
  int status = 0;
  std::optional<std::string> last;
  try {
    Tool tool(*console, fs, clock);
    status = tool.run();
    last = farewell(tool, status);
  } catch (const std::bad_alloc&) {
    status = out_of_memory_status;
    last = out_of_memory;
  }
  console.reset();  // the terminal is restored before anything is printed
  if (!unmapped.empty()) complain(usage, unmapped);
  if (last) complain(usage, *last);
  return status;
}

}  // namespace vk
