/*
 * Lays out a bulletin board's files in a temporary directory and runs the door there as a child
 * process wired to a socket, two pipes and a file for standard error. The DoorProcess constructor
 * prepares everything, forks and keeps its own ends. From then on pump polls those ends, appends
 * what arrives to the caller and screen buffers, and lets reap collect the exit status once. The
 * waiting methods are loops around pump with a deadline. No thread reads in the background, so
 * output is taken only while one of these methods runs.
 */
#include "testing/bbs_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/bytes.h"
#include "testing/run.h"

extern char** environ;

namespace vk::testing {

namespace fs = std::filesystem;

namespace {

std::string host_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

using steady = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as waiting for ever.
int ms_left(steady::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// ---------------------------------------------------------------------------
// TempBbs

TempBbs::TempBbs(const std::string& parent)
    : tmp_(parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent)),
      dir_(tmp_.path().string()) {
  if (dir_.empty()) ADD_FAILURE() << "no temporary directory";
}

TempBbs::~TempBbs() = default;

std::string TempBbs::path(std::string_view name) const { return dir_ + "/" + host_name(name); }

void TempBbs::write(std::string_view name, std::string_view bytes) const {
  write_file(path(name), bytes);
}

std::optional<std::string> TempBbs::read(std::string_view name) const {
  // The trial open tells a missing file (nullopt) from an empty one (an empty string).
  if (!std::ifstream(path(name), std::ios::binary)) return std::nullopt;
  return read_file(path(name));
}

bool TempBbs::exists(std::string_view name) const { return fs::exists(path(name)); }

void TempBbs::make_dir(std::string_view name) const { fs::create_directories(path(name)); }

void TempBbs::write_config(const config_rec& config, std::string_view name) const {
  write(name, encode(config));
}

void TempBbs::write_protocols(const std::vector<protocol_rec>& slots, std::string_view name) const {
  std::string table;
  // The table has protocol_count records whatever the size of slots: missing ones are filled with
  // new records, surplus ones dropped.
  for (std::size_t i = 0; i < protocol_count; ++i) {
    table += encode(i < slots.size() ? slots[i] : new_protocol_rec());
  }
  write(name, table);
}

void TempBbs::write_users(const std::vector<user_entry>& users, int bbs_type) const {
  std::string bytes;
  for (const user_entry& u : users) bytes += encode_user(u, bbs_type);
  write("USERS.DIL", bytes);
}

std::vector<user_entry> TempBbs::users(int bbs_type) const {
  return decode_users(read("USERS.DIL").value_or(""), bbs_type);
}

std::vector<std::string> TempBbs::log_lines(std::string_view name) const {
  std::vector<std::string> lines;
  std::string text = read(name).value_or("");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    // Text after the last CR LF still counts as a line: "A\r\nB" gives A and B, while "A\r\n"
    // gives A alone.
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Records

config_rec caller_config() {
  config_rec c;
  c.new_point = 10;
  c.port = 1;
  c.up_dir = "C:\\UPLOAD";
  c.system_log = "SYSTEM.LOG";
  c.bbs_type = 0;
  return c;
}

protocol_rec protocol(char key, std::string_view name, std::string_view desc, int log_type,
                      int batch) {
  protocol_rec p = new_protocol_rec();
  p.pro_key = key;
  p.pname = std::string(name);
  p.desc = std::string(desc);
  // Empties the command words new_protocol_rec may have put in, so that a test starts from none.
  for (auto& words : p.p) {
    for (auto& w : words) w.clear();
  }
  p.log_type = static_cast<std::int16_t>(log_type);
  p.batch = static_cast<std::int16_t>(batch);
  return p;
}

std::string exitinfo_bytes(const ExitInfo& info) {
  std::string b(1024, '\0');
  put_u16(b, 0, info.baud);
  auto counted = [&](std::size_t at, std::size_t room, const std::string& text) {
    // A length byte, then the text cut to its room. "JOHN SMITH" puts 10 at offset 241 and its
    // letters at 242 to 251; a name of the full 35 ends at 276, just before the city's length byte
    // at 277.
    std::size_t n = std::min(text.size(), room);
    b[at] = static_cast<char>(n);
    b.replace(at + 1, n, text.substr(0, n));
  };
  counted(241, 35, info.name);
  counted(277, 25, info.city);
  b[360] = info.ansi ? 0x08 : 0x00;
  put_u16(b, 373, info.secure);
  put_u16(b, 377, info.up_f);
  put_u16(b, 379, info.down_f);
  put_u16(b, 381, info.up_k);
  put_u16(b, 383, info.down_k);
  counted(420, 5, info.logon);
  put_u16(b, 435, info.tmlimit);
  return b;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string dorinfo_text(const DorInfo& d) {
  // The lines carry no labels, so their order is the format: the port is the fourth, the speed the
  // fifth.
  return crlf_lines({"THE TEST BBS", "SYS", "OP", d.port, d.speed, "0", d.first, d.last, d.city,
                     std::to_string(d.graphics), std::to_string(d.secure),
                     std::to_string(d.minutes)});
}

// ---------------------------------------------------------------------------
// DoorProcess

std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    std::size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string key = kv.substr(0, eq);
    // Filtered before extra is merged, so a VESKALIN_ variable or TERM given in extra still
    // reaches the child.
    if (key.rfind("VESKALIN_", 0) == 0 || key == "TERM") continue;
    env[key] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// When the socketpair, a pipe or the error file cannot be made, the test is failed and pid_ stays
// -1; wait then returns -1 and running false.
DoorProcess::DoorProcess(const TempBbs& bbs, DoorOptions options) {
  std::string program =
      options.program.empty() ? std::string(VK_BIN_DIR) + "/veskalin" : options.program;
  int pair[2] = {-1, -1};
  if (options.caller_socket >= 0) {
    // The door gets a duplicate, so closing pair[1] below leaves the test's own socket open.
    // pair[0] stays -1, and with it caller_fd_: send and hang_up then do nothing.
    pair[1] = fcntl(options.caller_socket, F_DUPFD_CLOEXEC, 3);
  } else if (options.caller && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    ADD_FAILURE() << "socketpair: " << std::strerror(errno);
    return;
  }
  if (options.caller_socket >= 0) options.caller = true;
  // The descriptor number as the door will see it, which may differ from the one held here:
  // caller_at 7 gives VESKALIN_COM1=fd:7.
  const int door_end = options.caller_at >= 0 ? options.caller_at : pair[1];
  int keys[2], screen[2];
  // Close-on-exec keeps the parent's ends out of the door. If it inherited the write end of its
  // own keyboard pipe, close_keyboard would never give it an end of input.
  if (pipe2(keys, O_CLOEXEC) != 0 || pipe2(screen, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }

  char errors_name[] = "/tmp/vk-door-stderr-XXXXXX";
  // A file needs no draining, so pump can leave standard error alone and errors can read it at any
  // time.
  int errors_fd = mkostemp(errors_name, O_CLOEXEC);
  if (errors_fd < 0) {
    ADD_FAILURE() << "mkostemp: " << std::strerror(errno);
    return;
  }
  errors_path_ = errors_name;

  // Everything the child needs is built before fork.
  std::vector<std::string> argv_s{program};
  for (const std::string& a : options.args) argv_s.push_back(a);
  std::map<std::string, std::string> env;
  env["VESKALIN_DRIVE_C"] = bbs.dir();
  if (options.caller && options.link_env) {
    env["VESKALIN_COM1"] = std::string(options.telnet ? "telnet:" : "") +
                           (options.stdio ? "stdio" : "fd:" + std::to_string(door_end));
  }
  // Applied last, so a test can replace the drive mapping or the caller's link set above.
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> env_s = child_environment(env);
  std::vector<char*> argv_p, env_p;
  // These pointers lead into the strings of argv_s and env_s, which must not change before execve.
  for (std::string& s : argv_s) argv_p.push_back(s.data());
  argv_p.push_back(nullptr);
  for (std::string& s : env_s) env_p.push_back(s.data());
  env_p.push_back(nullptr);
  std::string dir = options.dir.empty() ? bbs.dir() : options.dir;
  const long file_size_limit = options.file_size_limit;
  const long open_files_limit = options.open_files_limit;
  const bool own_group = options.own_group;

  pid_ = fork();
  if (pid_ == 0) {
    // Both sides set the group, as either may run first: here it exists before the door can start
    // programs, in the parent before the test can ask for it.
    if (own_group) setpgid(0, 0);
    // A failed preparation exits with 126 and a failed execve with 127, and wait returns these
    // like the door's own codes. _exit leaves alone the stdio buffers and exit handlers copied
    // from the test.
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(keys[0], 0);
    dup2(screen[1], 1);
    dup2(errors_fd, 2);
    if (options.caller && options.stdio) {
      // Replaces the two pipes just installed. After exec nothing holds the screen pipe's write
      // end, so the parent reads its end at once and the transcript stays empty.
      dup2(pair[1], 0);
      dup2(pair[1], 1);
    } else if (options.caller && door_end != pair[1]) {
      dup2(pair[1], door_end);  // not close-on-exec
    } else if (options.caller) {
      // The door keeps the same number here, and dup2 onto itself would not clear close-on-exec,
      // so the flag is removed by hand.
      int flags = fcntl(pair[1], F_GETFD);
      fcntl(pair[1], F_SETFD, flags & ~FD_CLOEXEC);
    }
    if (file_size_limit > 0) {
      // An ignored signal stays ignored across exec, so a write past the limit fails with an error
      // instead of killing the door.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // Comes after the dup2 calls, since dup2 refuses a target number at or above the limit.
    if (open_files_limit > 0) {
      // Only what the door is given counts against its limit, whatever
      // this process has open besides.
      for (int fd = 3; fd < 1024; ++fd)
        if (!options.caller || options.stdio || fd != door_end) close(fd);
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(open_files_limit);
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    // No PATH search is made, and a relative program path is taken from dir, because chdir has
    // already happened.
    execve(program.c_str(), argv_p.data(), env_p.data());
    _exit(127);
  }
  if (pid_ > 0 && own_group) setpgid(pid_, pid_);  // in place before the test looks
  if (pid_ > 0) exit_fd_ = e2e::exit_fd(pid_);
  // The child's ends must be closed here too: a write end kept open in this process would hide the
  // end of the screen output, and a copy of the socket the door's hang-up.
  close(keys[0]);
  close(screen[1]);
  close(errors_fd);
  if (options.caller) {
    close(pair[1]);
    caller_fd_ = pair[0];  // -1 for a socket given by the test
  }
  keys_fd_ = keys[1];
  screen_fd_ = screen[0];
  if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

DoorProcess::~DoorProcess() {
  // Once reaped, the pid may belong to another process, so it is neither killed nor waited for
  // again.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {caller_fd_, keys_fd_, screen_fd_, exit_fd_}) {
    if (fd >= 0) close(fd);
  }
  if (!errors_path_.empty()) unlink(errors_path_.c_str());
}

std::string DoorProcess::errors() const { return read_file(errors_path_); }

void DoorProcess::send(std::string_view bytes) {
  if (caller_fd_ < 0) return;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed door into an error instead of a SIGPIPE that would end
    // the test program; the rest of the bytes is then dropped.
    ssize_t n = ::send(caller_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void DoorProcess::hang_up() {
  if (caller_fd_ < 0) return;
  pump(0);
  // Only the sending direction is shut: the door reads an end of input, while what it still sends
  // can be received.
  shutdown(caller_fd_, SHUT_WR);
}

void DoorProcess::local_keys(std::string_view bytes) {
  if (keys_fd_ >= 0 && !bytes.empty()) {
    ssize_t n = ::write(keys_fd_, bytes.data(), bytes.size());
    (void)n;
  }
}

void DoorProcess::close_keyboard() {
  if (keys_fd_ >= 0) close(keys_fd_);
  keys_fd_ = -1;
}

void DoorProcess::reap(int options) {
  if (pid_ <= 0 || exited_) return;
  int status = 0;
  struct rusage usage {};
  pid_t r;
  while ((r = wait4(pid_, &status, options, &usage)) < 0 && errno == EINTR) {
  }
  // With WNOHANG wait4 returns 0 while the door still runs, and nothing is recorded.
  if (r != pid_) return;
  max_rss_kib_ = usage.ru_maxrss;
  exited_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (exit_fd_ >= 0) close(exit_fd_);
  exit_fd_ = -1;
}

void DoorProcess::pump(int timeout_ms) {
  // Without a pidfd the exit has no event of its own: it is looked at after
  // each short wait instead.
  if (exit_fd_ < 0 && !exited_) timeout_ms = std::min(timeout_ms, 50);
  // poll skips negative descriptors. A caller at its end or an exited door would otherwise be
  // ready each time and turn the waiting loops into busy ones.
  pollfd p[3] = {{caller_eof_ ? -1 : caller_fd_, POLLIN, 0},
                 {screen_fd_, POLLIN, 0},
                 {exited_ ? -1 : exit_fd_, POLLIN, 0}};
  int ready = poll(p, 3, timeout_ms);
  if (ready > 0) {
    // One call takes at most 4096 bytes from each output, which is why wait and peer_closed repeat
    // pump(0).
    char buf[4096];
    if (p[0].fd >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::recv(caller_fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) caller_.append(buf, static_cast<std::size_t>(n));
      if (n == 0) caller_eof_ = true;
    }
    if (p[1].fd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::read(screen_fd_, buf, sizeof buf);
      if (n > 0) {
        screen_.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        close(screen_fd_);
        screen_fd_ = -1;
      }
    }
  }
  if ((p[2].fd >= 0 && p[2].revents) || (exit_fd_ < 0 && !exited_)) reap(WNOHANG);
}

bool DoorProcess::wait_until(const std::function<bool(const std::string&)>& seen, int timeout_ms) {
  auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Tested before the end and the deadline, so text that came with the last pump still counts,
    // and text already there succeeds even with a timeout of 0.
    if (seen(caller_)) return true;
    // The door's end closed: every byte it sent has been read.
    if (caller_fd_ < 0 || caller_eof_) return false;
    int left = ms_left(deadline);
    if (left == 0) return false;
    pump(left);
  }
}

std::string DoorProcess::read_until(std::string_view marker, int timeout_ms) {
  if (!wait_until([&](const std::string& got) { return got.find(marker) != std::string::npos; },
                  timeout_ms)) {
    ADD_FAILURE() << "the caller never received \"" << marker << "\"; received:\n"
                  << caller_ << "\nlocal screen:\n"
                  << screen_;
  }
  return caller_;
}

int DoorProcess::wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
  // Output is read while waiting, since a door blocked on a full pipe or socket would never exit.
  while (!exited_) {
    int left = ms_left(deadline);
    if (left == 0) {
      ADD_FAILURE() << "the door did not exit in time; the caller received:\n"
                    << caller_ << "\nlocal screen:\n"
                    << screen_;
      kill(pid_, SIGKILL);
      reap(0);
      // Set after reap, so a timeout gives -1 even if the door exited by itself just before the
      // kill.
      status_ = -1;
      break;
    }
    pump(left);
  }
  // The local screen to its end (a program the door left running may
  // still hold it open: not for ever), then what is queued for the caller.
  auto drained = steady::now() + std::chrono::seconds(30);
  while (screen_fd_ >= 0 && ms_left(drained) > 0) pump(ms_left(drained));
  // Stops at the first round that brings nothing, and after 100 rounds (409600 bytes) at the
  // latest, so a surviving program that keeps sending cannot hold the test here.
  for (int i = 0; i < 100; ++i) {
    std::size_t before = caller_.size();
    pump(0);
    if (caller_.size() == before) break;
  }
  return status_;
}

bool DoorProcess::peer_closed() {
  // The end of the connection shows only behind the bytes queued before it, so those are read
  // first; a round without new bytes means it is still open.
  for (int i = 0; i < 100 && !caller_eof_; ++i) {
    std::size_t before = caller_.size();
    pump(0);
    if (caller_.size() == before) break;
  }
  return caller_eof_;
}

bool DoorProcess::wait_peer_closed(int timeout_ms) {
  auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
  while (caller_fd_ >= 0 && !caller_eof_) {
    int left = ms_left(deadline);
    if (left == 0) break;
    pump(left);
  }
  return caller_eof_;
}

bool DoorProcess::running() {
  if (pid_ <= 0) return false;
  // Looks at the exit alone and reads no output, unlike the methods that go through pump.
  reap(WNOHANG);
  return !exited_;
}

const std::string& DoorProcess::caller_bytes() {
  // A single round without waiting. The returned reference is to the live buffer, which later
  // calls extend.
  pump(0);
  return caller_;
}

const std::string& DoorProcess::transcript() {
  pump(0);
  return screen_;
}

}  // namespace vk::testing
