#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/dos_path.h"
#include "platform/files.h"

namespace vk {

void Processes::set_environment(std::string name, std::string value) {
  for (auto& [n, v] : environment_) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  environment_.emplace_back(std::move(name), std::move(value));
}

std::vector<char*> exec_argv(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

namespace {

// The child's environment, made before the fork: this program's own with
// the variables set for children put over it. *env points into *settings
// and into this program's environment, and ends with a null.
void child_environment(const Processes& processes, std::vector<std::string>* settings,
                       std::vector<char*>* env) {
  for (const auto& [name, value] : processes.environment()) settings->push_back(name + "=" + value);
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : processes.environment()) {
      replaced = replaced || (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                              entry[name.size()] == '=');
    }
    if (!replaced) env->push_back(*e);
  }
  for (std::string& s : *settings) env->push_back(s.data());
  env->push_back(nullptr);
}

}  // namespace

int HostProcesses::run(const std::vector<std::string>& argv, int stdio_fd) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args = exec_argv(argv);
  std::vector<std::string> settings;
  std::vector<char*> env;
  child_environment(*this, &settings, &env);

  // The child reports a failed exec through this pipe; a successful exec
  // closes it unwritten.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    if (stdio_fd >= 0) {
      if (stdio_fd != 0) ::dup2(stdio_fd, 0);
      if (stdio_fd != 1) ::dup2(stdio_fd, 1);
      ::fcntl(0, F_SETFD, 0);
      ::fcntl(1, F_SETFD, 0);
    }
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(args[0], args.data(), env.data());
    report_exec_failure(report[1]);
  }
  ::close(report[1]);
  const int err = exec_failure(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (err != 0) return -1;  // never started
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

void report_exec_failure(int report_fd) {
  int err = errno;
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

int exec_failure(int report_fd) {
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report_fd, &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report_fd);
  return got == static_cast<ssize_t>(sizeof err) ? err : 0;
}

int HostProcesses::run_shell(const std::string& command_line, int stdio_fd) {
  return run({"/bin/sh", "-c", command_line}, stdio_fd);
}

namespace {

std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

std::string_view last_component(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Copies source to destination as a replacement of the destination (a
// temporary file beside it, renamed over it when complete), so that the
// destination is either the whole copy or what it was before, and what a
// copy stopped part-way leaves goes with a later replacement.
bool copy_file(FileSystem& files, const std::string& source, std::string dest) {
  if (!files.exists(source)) return false;
  if (files.is_directory(dest)) {
    std::string_view name = last_component(source);
    if (name.empty()) return false;
    if (dest.back() != '\\' && dest.back() != '/' && dest.back() != ':') dest += '\\';
    dest += name;
  } else if (dest.back() == '\\' || dest.back() == '/' || dest.back() == ':') {
    return false;  // names a directory that is not there
  }
  std::optional<std::string> from_host = files.host_path(source);
  std::optional<std::string> to_host = files.host_path(dest);
  if (!from_host || !to_host || *from_host == *to_host) return false;  // onto itself

  std::unique_ptr<File> in = files.open(source, OpenMode::read);
  // A copy for the visit, deleted at its end: it is not waited for on disk.
  return in && files.replace_file_from(dest, *in, in->size(), FileSystem::Flush::by_system);
}

}  // namespace

int run_command_line(std::string_view command_line, FileSystem& files, Processes& processes,
                     int stdio_fd, bool trusted) {
  std::vector<std::string> words = split_blanks(command_line);
  if (words.empty()) return 1;
  if (same_name(words[0], "COPY")) {
    if (words.size() != 3) return 1;
    return copy_file(files, words[1], words[2]) ? 0 : 1;
  }
  if (!trusted) return 1;
  return processes.run_shell(std::string(command_line), stdio_fd);
}

bool program_on_path(std::string_view program) {
  auto runnable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  if (program.empty()) return false;
  if (program.find('/') != std::string_view::npos) return runnable(std::string(program));
  // As execvpe searches: an empty entry is the current directory.
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/bin:/usr/bin";
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = dir.empty() ? "." : std::string(dir);
    if (runnable(candidate + "/" + std::string(program))) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace vk
