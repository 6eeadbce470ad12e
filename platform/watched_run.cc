#include "platform/watched_run.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace vk {

namespace {

constexpr std::array<int, 4> passed_on = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

volatile sig_atomic_t child_pid = 0;

constexpr int pipe_bytes = 1 << 20;       // the standard error pipe's room
constexpr long read_pause_ns = 10000000;  // 10 ms between reads of it
constexpr int exit_look_ms = 50;          // without a pidfd: how often the child is looked at

void pass_on(int sig) {
  if (child_pid > 0) ::kill(static_cast<pid_t>(child_pid), sig);
}

// This program's own handling of the signals passed on and of SIGPIPE,
// kept while the child runs.
struct HeldSignals {
  sigset_t old_mask;
  struct sigaction old_actions[passed_on.size()], old_pipe;

  // The signals to pass on are held back over the fork, so that a handler
  // never sees a half-made child; a writer that has gone away (standard
  // error closed) must not end this program while the child runs.
  void hold() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : passed_on) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &old_mask);
    struct sigaction act {};
    act.sa_handler = pass_on;
    sigemptyset(&act.sa_mask);
    for (std::size_t i = 0; i < passed_on.size(); ++i)
      ::sigaction(passed_on[i], &act, &old_actions[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &old_pipe);
  }
  // The held signals let through, to be passed on.
  void release() { ::sigprocmask(SIG_SETMASK, &old_mask, nullptr); }
  // This program's own handling back, as it was before hold.
  void put_back() {
    for (std::size_t i = 0; i < passed_on.size(); ++i)
      ::sigaction(passed_on[i], &old_actions[i], nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    release();
  }
};

// The pipe of the child's standard error and the one of its exec report,
// both close-on-exec; false (errno set) when they cannot be made.
bool open_pipes(int errors[2], int report[2]) {
  if (::pipe2(errors, O_CLOEXEC) != 0) return false;
  if (::pipe2(report, O_CLOEXEC) == 0) return true;
  const int err = errno;
  ::close(errors[0]);
  ::close(errors[1]);
  errno = err;
  return false;
}

// Waits for the child to end, through interruptions; waitpid's result.
pid_t wait_for(pid_t pid, int* status) {
  pid_t waited;
  do {
    waited = ::waitpid(pid, status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited;
}

// A descriptor that becomes readable when the child has ended (a pidfd),
// or -1 where the kernel has none: the child is then looked at on a timer.
int exit_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// True once the child has ended; it is left to be waited for.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno != EINTR;  // no such child to wait for: it is not running
  return info.si_pid == pid;
}

// The child's standard error, to `on_error_text` until the child has ended
// and what it wrote is read. The end of the pipe is not waited for: a
// child of the child that holds standard error would otherwise hold this
// program for its whole life.
void read_errors(int fd, pid_t pid, const std::function<void(std::string_view)>& on_error_text) {
  // A program may report in many small writes (sz writes its count after
  // every block, some 100,000 times for 100 MB). Woken for each one, this
  // program would cost the child a switch per write; instead the pipe is
  // made roomy and read at most every few milliseconds, so the child's
  // writes land in the pipe and it never waits on them.
  ::fcntl(fd, F_SETPIPE_SZ, pipe_bytes);
  std::string buf(pipe_bytes, '\0');
  const int ended_fd = exit_fd(pid);
  bool ended = false;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {ended_fd, POLLIN, 0}};
    int ready = ::poll(fds, ended_fd >= 0 ? 2 : 1, ended_fd >= 0 ? -1 : exit_look_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    ended = ended_fd >= 0 ? (fds[1].revents != 0) : has_ended(pid);
    if (ended) break;
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    on_error_text(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    timespec pause{0, read_pause_ns};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  if (ended) {
    // What the child wrote before it ended is in the pipe: at most the
    // pipe's room, read without waiting for more.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t left = pipe_bytes;
    while (left > 0) {
      ssize_t n = ::read(fd, buf.data(), left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      on_error_text(std::string_view(buf.data(), static_cast<std::size_t>(n)));
      left -= static_cast<std::size_t>(n);
    }
  }
  if (ended_fd >= 0) ::close(ended_fd);
}

}  // namespace

int run_watching_errors(const std::vector<std::string>& argv,
                        const std::function<void(std::string_view)>& on_error_text,
                        std::string* why) {
  auto failed = [&](int err) {
    if (why) *why = std::strerror(err);
    return -1;
  };
  if (argv.empty() || argv[0].empty()) {
    if (why) *why = "no program named";
    return -1;
  }
  std::vector<char*> args = exec_argv(argv);

  int errors[2], report[2];
  if (!open_pipes(errors, report)) return failed(errno);

  HeldSignals signals;
  signals.hold();
  pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    child_pid = 0;
    signals.put_back();
    for (int fd : {errors[0], errors[1], report[0], report[1]}) ::close(fd);
    return failed(err);
  }
  if (pid == 0) {
    signals.put_back();
    ::dup2(errors[1], 2);  // dup2 leaves the new descriptor open across exec
    ::execvp(args[0], args.data());
    report_exec_failure(report[1]);
  }
  child_pid = pid;
  signals.release();
  ::close(errors[1]);
  ::close(report[1]);

  const int err = exec_failure(report[0]);
  read_errors(errors[0], pid, on_error_text);
  ::close(errors[0]);

  int status = 0;
  const pid_t waited = wait_for(pid, &status);
  const int wait_err = errno;
  child_pid = 0;
  signals.put_back();

  if (err != 0) return failed(err);
  if (waited < 0) return failed(wait_err);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::optional<FileStamp> file_stamp(const std::string& host_path) {
  struct stat st {};
  if (::lstat(host_path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.regular = S_ISREG(st.st_mode);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return stamp;
}

std::int64_t wall_clock_ns() {
  // The coarse clock is the one the kernel stamps files with: a file
  // changed after this reading never bears an earlier time.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::optional<std::string> current_host_directory() {
  std::string buf(PATH_MAX, '\0');
  if (!::getcwd(buf.data(), buf.size())) return std::nullopt;
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

}  // namespace vk
