#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/hang_up.h"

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

namespace {

// How long the caller's bytes may find no taker before the caller counts
// as gone, as for the door's own output.
constexpr std::int64_t send_timeout_ms = 60000;
// How long a program on a line that hung up has to end by itself (it sees
// its input end) before it is told to, and how long a program told to end
// has before it is killed.
constexpr std::int64_t hang_up_grace_ms = 1000;
constexpr std::int64_t end_grace_ms = 3000;
// How often the caller's output is looked at while bytes wait in it.
constexpr int output_look_ms = 1000;

std::int64_t now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Bytes written to the caller's connection that the caller has not taken
// yet: the send queue of a socket or terminal. When it cannot be asked, 1
// while no more fits (the caller is behind) and 0 otherwise.
int unsent_bytes(int fd) {
  int queued = 0;
  if (::ioctl(fd, TIOCOUTQ, &queued) == 0) return queued;
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) ? 0 : 1;
}

// A started child, waited for while the caller's line and the hang-up
// signals are watched; ends it (its process group when it leads one) when
// one of them says the visit is over.
class ChildWait {
 public:
  ChildWait(pid_t pid, bool group, CallerLine* line)
      : pid_(pid), target_(group ? -pid : pid), line_(line) {
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    unsent_since_ = now_ms();
  }
  ~ChildWait() {
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  // The child's wait status, or -1 when it cannot be waited for.
  int wait() {
    for (;;) {
      int status = 0;
      pid_t waited = ::waitpid(pid_, &status, WNOHANG);
      if (waited == pid_) {
        // What it started goes with it, when it was ended for the visit.
        if (ending_ && target_ < 0) ::kill(target_, SIGKILL);
        return status;
      }
      if (waited < 0 && errno != EINTR) return -1;
      look();
      pause();
    }
  }

 private:
  // What the signals and the caller's line say now.
  void look() {
    const std::int64_t now = now_ms();
    if (!ending_) {
      if (int sig = hang_up_signal()) {
        end_with(sig, now);
      } else if (hung_up_) {
        // The program sees its input end: it may finish by itself.
        gone();
        ending_ = true;
        next_signal_ = SIGTERM;
        deadline_ = now + hang_up_grace_ms;
      } else if (line_ && line_->out >= 0 && caller_stalled(now)) {
        gone();
        end_with(SIGTERM, now);
      }
    } else if (next_signal_ != 0 && now >= deadline_) {
      end_with(next_signal_, now);
    }
  }

  void end_with(int sig, std::int64_t now) {
    ending_ = true;
    ::kill(target_, sig);
    next_signal_ = sig == SIGKILL ? 0 : SIGKILL;
    deadline_ = now + end_grace_ms;
  }

  void gone() {
    if (line_) line_->gone = true;
  }

  // True once bytes have waited in the caller's output, none taken, for
  // the send timeout.
  bool caller_stalled(std::int64_t now) {
    const int unsent = unsent_bytes(line_->out);
    if (unsent == 0 || unsent != unsent_) {
      unsent_ = unsent;
      unsent_since_ = now;
      return false;
    }
    return now - unsent_since_ >= send_timeout_ms;
  }

  // Sleeps until the child ends, a signal comes, the line hangs up, or
  // the next look is due.
  void pause() {
    pollfd p[3];
    nfds_t n = 0;
    int i_line = -1;
    if (pidfd_ >= 0) p[n++] = {pidfd_, POLLIN, 0};
    if (!ending_ && hang_up_fd() >= 0) p[n++] = {hang_up_fd(), POLLIN, 0};
    if (!ending_ && !hung_up_ && line_ && line_->in >= 0) {
      i_line = static_cast<int>(n);
      p[n++] = {line_->in, POLLRDHUP, 0};
    }
    int timeout = -1;
    if (pidfd_ < 0) timeout = 50;  // no descriptor for the child: look now and then
    if (!ending_ && line_ && line_->out >= 0) timeout = min_timeout(timeout, output_look_ms);
    if (next_signal_ != 0) {
      timeout =
          min_timeout(timeout, static_cast<int>(std::max<std::int64_t>(0, deadline_ - now_ms())));
    }
    if (::poll(p, n, timeout) > 0 && i_line >= 0 &&
        (p[i_line].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
      hung_up_ = true;
    }
  }

  static int min_timeout(int a, int b) { return a < 0 ? b : std::min(a, b); }

  pid_t pid_, target_;
  CallerLine* line_;
  int pidfd_ = -1;
  bool hung_up_ = false;  // the caller's line reported a hang-up
  bool ending_ = false;   // the child is being ended
  int next_signal_ = 0;   // sent at deadline_ unless the child has ended
  std::int64_t deadline_ = 0;
  int unsent_ = 0;  // the caller's unsent bytes at the last look
  std::int64_t unsent_since_ = 0;
};

}  // namespace

int HostProcesses::run(const std::vector<std::string>& argv, int stdio_fd, CallerLine* line) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args = exec_argv(argv);
  std::vector<std::string> settings;
  std::vector<char*> env;
  child_environment(*this, &settings, &env);
  // A child given a descriptor of its own leads a process group, so that
  // ending it reaches what it started (a wrapper's program, say). One that
  // keeps this program's own standard input may be reading a terminal and
  // stays in its group, where the terminal lets it read.
  const bool group = stdio_fd >= 0;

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
    if (group) ::setpgid(0, 0);
    if (stdio_fd >= 0) {
      if (stdio_fd != 0) ::dup2(stdio_fd, 0);
      if (stdio_fd != 1) ::dup2(stdio_fd, 1);
      ::fcntl(0, F_SETFD, 0);
      ::fcntl(1, F_SETFD, 0);
    }
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) ::signal(sig, SIG_DFL);
    // Outside the terminal's foreground group, a program writing its
    // messages to the door's terminal must not be stopped for it (as it
    // would be with the terminal's "tostop" set).
    if (group) ::signal(SIGTTOU, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(args[0], args.data(), env.data());
    report_exec_failure(report[1]);
  }
  if (group) ::setpgid(pid, pid);  // in place before any signal is sent to the group
  ::close(report[1]);
  const int err = exec_failure(report[0]);
  const int status = ChildWait(pid, group, line).wait();
  if (status < 0) return -1;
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

std::optional<int> HostProcesses::free_descriptors(int enough) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  int free = 0;
  for (rlim_t fd = 0; fd < limit.rlim_cur && free < enough; ++fd)
    if (::fcntl(static_cast<int>(fd), F_GETFD) < 0 && errno == EBADF) ++free;
  return free;
}

int HostProcesses::run_shell(const std::string& command_line, int stdio_fd) {
  return run({"/bin/sh", "-c", command_line}, stdio_fd, nullptr);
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
