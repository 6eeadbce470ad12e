// Child programs and the command processor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk {

class FileSystem;

// The caller's connection as a program that talks to the caller has it,
// watched while the program runs: `in` for a hang-up, `out` for a caller
// who has stopped taking bytes (nothing taken for 60 s, the limit the
// door's own output has). Either ends the program, and run() then sets
// `gone`. A descriptor below 0 is not watched.
struct CallerLine {
  int in = -1, out = -1;
  bool gone = false;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs argv[0], found along PATH, with argv as its argument vector and no
  // shell, and waits for it. When stdio_fd >= 0 it is the child's standard
  // input and output (standard error stays the parent's), and the child
  // leads a process group of its own, so that ending it ends what it
  // started too. Returns the exit code, or -1 when the program could not
  // be started (or was killed). A program ended because the caller went
  // (`line`, when not null) or because a hang-up signal came
  // (platform/hang_up.h) is first sent SIGTERM (the signal itself, for
  // one), and SIGKILL a few seconds later if it is still there.
  virtual int run(const std::vector<std::string>& argv, int stdio_fd, CallerLine* line) = 0;
  int run(const std::vector<std::string>& argv, int stdio_fd) {
    return run(argv, stdio_fd, nullptr);
  }
  // Runs a command line of the sysop's own configuration through /bin/sh -c.
  virtual int run_shell(const std::string& command_line, int stdio_fd) = 0;

  // A variable set in the environment of every program started from now on
  // (on top of this program's own environment; a later value replaces an
  // earlier one of the same name).
  void set_environment(std::string name, std::string value);

  // How many more files this process could open, counted up to `enough`
  // (a program it starts inherits that limit and its open files); nothing
  // when unknown. With few left, a program started fails for want of them.
  virtual std::optional<int> free_descriptors(int /*enough*/) { return std::nullopt; }
  const std::vector<std::pair<std::string, std::string>>& environment() const {
    return environment_;
  }

 private:
  std::vector<std::pair<std::string, std::string>> environment_;
};

class HostProcesses : public Processes {
 public:
  using Processes::run;
  int run(const std::vector<std::string>& argv, int stdio_fd, CallerLine* line) override;
  int run_shell(const std::string& command_line, int stdio_fd) override;
  std::optional<int> free_descriptors(int enough) override;
};

// argv as exec takes it: a pointer to each word's characters (valid while
// argv lives), then a null.
std::vector<char*> exec_argv(const std::vector<std::string>& argv);

// How a started child tells its parent that its exec failed, through a
// pipe made close-on-exec before the fork: after a failed exec the child
// calls report_exec_failure on the pipe's write end, which writes errno and
// ends the child with status 127; the parent, its own copy of the write end
// closed, calls exec_failure on the read end, which closes it and gives
// that errno, or 0 when the exec succeeded (and closed the pipe unwritten).
[[noreturn]] void report_exec_failure(int report_fd);
int exec_failure(int report_fd);

// True when `program` names an executable file, along PATH as run() looks
// for it when it holds no '/'.
bool program_on_path(std::string_view program);

// The command processor: "COPY source destination" is built in (DOS paths
// resolved by the file system, the destination a directory or a file, the
// copy complete or reported as failed, 0 on success and 1 on failure). Any
// other command runs through Processes::run_shell only when `trusted` (the
// text comes from the sysop's own configuration); otherwise it is refused
// with 1. An argument can never change what is run.
int run_command_line(std::string_view command_line, FileSystem& files, Processes& processes,
                     int stdio_fd, bool trusted);

}  // namespace vk
