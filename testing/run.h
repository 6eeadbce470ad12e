// For tests that run the real programs: one run in a directory, its output
// and exit code collected; or a program started on given descriptors (a
// protocol program on one end of a link) and waited for.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace vk::e2e {

// Single-quoted for the shell.
inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Result {
  int exit_code = -1;
  std::string output;  // standard output
  std::string error;   // standard error
};

// Runs build/bin/<program> with `args` in `dir`, standard input from
// /dev/null, `env` as extra NAME=value settings.
inline Result run(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& dir, const std::vector<std::string>& env = {}) {
  std::filesystem::path out = dir / ".vk-e2e-output";
  std::filesystem::path err = dir / ".vk-e2e-error";
  std::string command = "cd " + quoted(dir.string()) + " && env";
  for (const std::string& e : env) command += " " + quoted(e);
  command += " " + quoted(std::string(VK_BIN_DIR) + "/" + program);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " </dev/null >" + quoted(out.string()) + " 2>" + quoted(err.string());
  int status = std::system(command.c_str());
  Result r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = read_file(out);
  r.error = read_file(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// Starts argv (looked for along PATH) in `dir` with `in_fd` as standard
// input, `out_fd` as standard output, standard error to the file `err`, and
// `env` (NAME=value) on top of this process's environment.
inline pid_t start(std::vector<std::string> argv, const std::string& dir, int in_fd, int out_fd,
                   const std::string& err = "/dev/null", const std::vector<std::string>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    for (const std::string& s : env) putenv(const_cast<char*>(s.c_str()));
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// A descriptor that becomes readable when the child `pid` ends (a pidfd),
// to wait for its exit beside other events; -1 when there is none.
inline int exit_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// The exit status of a started program as a shell gives it (128 + n for
// signal n); -1 when it had to be killed after `timeout_ms`. Waits on the
// child's exit itself: without a pidfd, on waitpid with no time limit.
inline int finish(pid_t pid, int timeout_ms = 60000) {
  if (pid <= 0) return -1;
  int ended = exit_fd(pid);
  bool in_time = true;
  if (ended >= 0) {
    pollfd p{ended, POLLIN, 0};
    int r = 0;
    while ((r = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    in_time = r > 0;
    close(ended);
  }
  if (!in_time) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!in_time) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The live (not yet ended) processes of a process group.
inline std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> members;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // pid (comm) state ppid pgrp ...: comm may hold blanks and parentheses.
    // Read with plain calls: a process that ends meanwhile is no error.
    std::string stat;
    int fd = open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n > 0) stat.assign(buf, static_cast<std::size_t>(n));
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (!(rest >> state >> ppid >> pgrp)) continue;
    if (pgrp == group && state != 'Z' && state != 'X') members.push_back(std::stoi(name));
  }
  return members;
}

}  // namespace vk::e2e
