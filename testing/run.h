// For tests that run the real programs: one run in a directory, its output
// and exit code collected; or a program started on given descriptors (a
// protocol program on one end of a link) and waited for.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The exit status of a started program as a shell gives it (128 + n for
// signal n); -1 when it had to be killed after `timeout_ms`.
inline int finish(pid_t pid, int timeout_ms = 60000) {
  for (int waited = 0; waited < timeout_ms; waited += 5) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(5000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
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
