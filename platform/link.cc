#include "platform/link.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/telnet.h"
#include "platform/drives.h"
#include "platform/hang_up.h"
#include "platform/quiet_write.h"
#include "platform/telnet_relay.h"

namespace vk {
namespace {

// How long one byte may wait for room on the link before the caller counts
// as gone: a peer that stops reading must not hang the door for ever.
constexpr int send_timeout_ms = 60000;
// Bytes gathered by send() before they are written anyway.
constexpr std::size_t max_pending = 4096;
// Bytes of telnet commands one receive() takes out at most before it
// returns without a key, so a flood of commands cannot hold the door.
constexpr int max_command_bytes = 4096;

// Terminals put into raw mode, restored however the program ends.
struct SavedTerminal {
  int fd;
  termios mode;
};
std::vector<SavedTerminal>& saved_terminals() {
  static std::vector<SavedTerminal> v;
  return v;
}
void restore_terminals() {
  for (const SavedTerminal& t : saved_terminals()) tcsetattr(t.fd, TCSANOW, &t.mode);
}

class FdLink : public Link {
 public:
  FdLink(int in_fd, int out_fd, bool owned, bool stdio, bool telnet)
      : in_(in_fd), out_(out_fd), owned_(owned), stdio_(stdio), telnet_(telnet) {
    struct stat st {};
    socket_ = ::fstat(in_, &st) == 0 && S_ISSOCK(st.st_mode);
    tty_ = ::isatty(in_) == 1;
    if (tty_) {
      int bits = 0;
      modem_lines_ = ::ioctl(in_, TIOCMGET, &bits) == 0;
    }
  }

  ~FdLink() override {
    relay_.finish(nullptr);
    flush();
    if (raw_) {
      ::tcsetattr(in_, TCSANOW, &saved_);
      auto& v = saved_terminals();
      for (auto it = v.begin(); it != v.end(); ++it)
        if (it->fd == in_) {
          v.erase(it);
          break;
        }
    }
    if (owned_) ::close(in_);
  }

  // Raw 8-bit mode: no echo, no line editing, no flow or CR/LF translation,
  // modem status lines honoured.
  bool make_raw() {
    if (!tty_) return true;
    if (::tcgetattr(in_, &saved_) != 0) return false;
    termios t = saved_;
    ::cfmakeraw(&t);
    t.c_cflag &= ~(CLOCAL | HUPCL);
    t.c_cflag |= CREAD;
    if (!modem_lines_) t.c_cflag |= CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(in_, TCSANOW, &t) != 0) return false;
    raw_mode_ = t;
    raw_ = true;
    static bool hooked = false;
    if (!hooked) {
      hooked = true;
      std::atexit(restore_terminals);
    }
    saved_terminals().push_back({in_, saved_});
    return true;
  }

  // The door's offer to the caller's telnet client, sent once at the start.
  void start_telnet() {
    // A board's telnet socket is TCP: small writes (a line, a protocol's
    // acknowledgement through the relay) go out at once instead of waiting
    // for the last one to be acknowledged. Nothing happens on other sockets.
    int on = 1;
    if (socket_) ::setsockopt(out_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    pending_ += codec_.offer();
    flush();
  }

  bool initialise() override {
    // A child program on a telnet link talked through the relay; the
    // link goes on with the codec as the relay left it. A caller gone
    // meanwhile gets nothing more, and the relay is not waited for.
    if (hang_up_signal()) lost_ = true;
    if (relay_.running()) {
      if (lost_) {
        relay_.abandon();
      } else if (!relay_.finish(&codec_)) {
        lost_ = true;
      }
    }
    flush();
    released_ = false;
    // A child program may have left the terminal in a mode of its own.
    if (raw_) ::tcsetattr(in_, TCSANOW, &raw_mode_);
    return ::fcntl(in_, F_GETFD) >= 0;
  }

  void release() override {
    flush();
    released_ = true;
  }

  // Bytes are gathered and written together, a line at a time, instead of
  // one write (and one packet on a socket) per byte: flush() writes them,
  // and every other operation of the link flushes first, so nothing sent
  // waits behind a read, a status check, a child program or a hang-up.
  void send(std::uint8_t byte) override {
    if (lost_) return;
    if (telnet_) {
      codec_.put(byte, &pending_);
    } else {
      pending_.push_back(static_cast<char>(byte));
    }
    if (pending_.size() >= max_pending) flush();
  }

  void flush() override {
    if (telnet_) codec_.end_output(&pending_);
    std::size_t done = 0;
    // A hang-up signal ends the wait for room at once.
    if (hang_up_signal()) lost_ = true;
    while (done < pending_.size() && !lost_) {
      pollfd p[2] = {{out_, POLLOUT, 0}, {hang_up_fd(), POLLIN, 0}};
      int n = ::poll(p, hang_up_fd() >= 0 ? 2 : 1, send_timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (hang_up_signal() || n <= 0 || (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
        lost_ = true;
        break;
      }
      ssize_t w = write_bytes(pending_.data() + done, pending_.size() - done);
      if (w > 0) {
        done += static_cast<std::size_t>(w);
      } else if (!(w < 0 && (errno == EINTR || errno == EAGAIN))) {
        lost_ = true;
      }
    }
    pending_.clear();
  }

  using Link::send;

  // One byte per read and no read-ahead: whatever the door has not taken
  // stays in the kernel for the next reader, a child program included. On
  // telnet the commands before the next key are taken out and answered.
  int receive() override {
    flush();
    if (released_ || lost_) return -1;
    if (!telnet_) return read_byte();
    std::string reply;
    int key = -1;
    for (int i = 0; i < max_command_bytes && key < 0; ++i) {
      int b = read_byte();
      if (b < 0) break;
      key = codec_.take_key(static_cast<std::uint8_t>(b), &reply);
    }
    if (!reply.empty()) {
      pending_ += reply;
      flush();
    }
    return key;
  }

  LinkStatus status() override {
    flush();
    LinkStatus s;
    if (hang_up_signal()) lost_ = true;
    if (lost_) return s;
    pollfd p{in_, static_cast<short>(POLLIN | (socket_ ? POLLRDHUP : 0)), 0};
    int n = ::poll(&p, 1, 0);
    // Readable with nothing to read is the end of the connection.
    int avail = 0;
    if (n > 0 && (p.revents & POLLIN) && ::ioctl(in_, FIONREAD, &avail) != 0) avail = 0;
    const bool input = avail > 0;
    const bool ended = n > 0 && (p.revents & (POLLIN | POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
    if (tty_ && modem_lines_) {
      int bits = 0;
      if (::ioctl(in_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CD)) lost_ = true;
    }
    // A caller who typed and hung up: what was typed is still read first.
    if (ended && !input) lost_ = true;
    if (lost_) return s;
    s.carrier = true;
    s.data_ready = input && !released_;
    return s;
  }

  void purge_input() override {
    flush();
    if (released_ || lost_) return;
    if (tty_) ::tcflush(in_, TCIFLUSH);
    // Only what is there now, so that a flood cannot keep this going.
    int avail = 0;
    if (::ioctl(in_, FIONREAD, &avail) != 0 || avail <= 0) return;
    char buf[4096];
    std::string reply;
    while (avail > 0) {
      ssize_t n =
          ::read(in_, buf, std::min<std::size_t>(sizeof buf, static_cast<std::size_t>(avail)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) lost_ = true;
        break;
      }
      avail -= static_cast<int>(n);
      // Keys are dropped; the commands among them are still answered.
      if (telnet_) {
        for (ssize_t i = 0; i < n; ++i) codec_.take_key(static_cast<std::uint8_t>(buf[i]), &reply);
      }
    }
    if (!reply.empty()) {
      pending_ += reply;
      flush();
    }
  }

  void modem_control(int bits) override {
    flush();
    if (tty_) {
      int dtr = TIOCM_DTR, rts = TIOCM_RTS;
      ::ioctl(in_, (bits & 1) ? TIOCMBIS : TIOCMBIC, &dtr);
      ::ioctl(in_, (bits & 2) ? TIOCMBIS : TIOCMBIC, &rts);
    } else if (socket_ && !(bits & 1)) {
      ::shutdown(in_, SHUT_RDWR);
    }
  }

  int wait_fd() const override { return in_; }
  // With stdio the child simply inherits descriptors 0 and 1, which are the
  // link already (they may be two different pipes). On telnet the child
  // talks through the relay, started here and ended by initialise.
  int child_fd() override {
    if (telnet_) {
      flush();
      int fd = relay_.running() ? relay_fd_ : relay_.start(in_, out_, codec_);
      if (fd >= 0) return relay_fd_ = fd;
    }
    return stdio_ ? -1 : in_;
  }
  bool is_stdio() const override { return stdio_; }
  CallerLine caller_line() const override { return {in_, out_}; }
  void caller_gone() override {
    lost_ = true;
    pending_.clear();
    relay_.abandon();
  }

 private:
  ssize_t write_bytes(const char* data, std::size_t size) {
    if (socket_) return ::send(out_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A terminal reports room for output once it has room for 256 bytes:
    // no more is written at a time, so a stalled line cannot block a write
    // past the send timeout.
    return quiet_write(out_, data, std::min<std::size_t>(size, 256));
  }

  int read_byte() {
    pollfd p{in_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return -1;
    if (!(p.revents & POLLIN)) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) lost_ = true;
      return -1;
    }
    std::uint8_t c;
    ssize_t n = ::read(in_, &c, 1);
    if (n == 1) return c;
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) lost_ = true;
    return -1;
  }

  std::string pending_;  // sent, not yet written
  int in_, out_;
  bool owned_, stdio_;
  bool socket_ = false, tty_ = false, modem_lines_ = false;
  bool raw_ = false;
  termios saved_{}, raw_mode_{};
  bool released_ = false;
  bool lost_ = false;
  bool telnet_ = false;
  TelnetCodec codec_;
  TelnetRelay relay_;
  int relay_fd_ = -1;
};

bool parse_fd(std::string_view text, int* fd) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, *fd);
  return ec == std::errc() && p == end && *fd >= 0;
}

std::string describe(const LinkSetting& setting, const char* what) {
  // Named by what chose it, so the sysop knows what to change.
  return "Cannot open COM" + std::to_string(setting.port) + " (" + setting.source + "): " + what;
}

bool stdio_closed() { return ::fcntl(0, F_GETFD) < 0 || ::fcntl(1, F_GETFD) < 0; }

// What is wrong with an "fd:N" setting (its number in *fd), or nullptr.
const char* descriptor_problem(std::string_view kind, int* fd) {
  if (!parse_fd(kind.substr(3), fd)) return "not a descriptor number";
  struct stat st {};
  if (::fcntl(*fd, F_GETFD) < 0 || ::fstat(*fd, &st) != 0) return "descriptor not open";
  if (!S_ISSOCK(st.st_mode) && !::isatty(*fd)) return "descriptor is not a socket or a terminal";
  return nullptr;
}

}  // namespace

std::optional<std::string> link_variable(int port) {
  std::string var = "VESKALIN_COM" + std::to_string(port);
  return env_var(var.c_str());
}

LinkSetting port_setting(int port) {
  std::string var = "VESKALIN_COM" + std::to_string(port);
  if (std::optional<std::string> v = link_variable(port)) return {port, *v, var + "=" + *v};
  std::string device = "/dev/ttyS" + std::to_string(port - 1);
  return {port, device, var + " unset: " + device};
}

std::string link_spec(int port) { return port_setting(port).value; }

bool link_is_stdio(std::string_view setting) {
  return setting == "stdio" || setting == "telnet:stdio";
}

bool stdin_is_socket() {
  struct stat st {};
  return ::fstat(0, &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string link_problem(int port) {
  if (port < 1 || port > 4) return "COM port " + std::to_string(port) + " is not 1 to 4";
  return link_problem(port_setting(port));
}

std::string link_problem(const LinkSetting& s) {
  const std::string& setting = s.value;
  const bool telnet = setting.rfind("telnet:", 0) == 0;
  const std::string kind = telnet ? setting.substr(7) : setting;
  if (kind == "stdio") {
    return stdio_closed() ? describe(s, "standard input or output is closed") : "";
  }
  if (kind.rfind("fd:", 0) == 0) {
    int fd = -1;
    const char* what = descriptor_problem(kind, &fd);
    return what ? describe(s, what) : "";
  }
  if (telnet) return describe(s, "telnet is spoken on fd:N or stdio");
  struct stat st {};
  if (::stat(setting.c_str(), &st) != 0) return describe(s, std::strerror(errno));
  if (!S_ISCHR(st.st_mode)) return describe(s, "not a terminal device");
  if (::access(setting.c_str(), R_OK | W_OK) != 0) return describe(s, std::strerror(errno));
  return "";
}

std::unique_ptr<Link> open_link(int port, std::string* error) {
  if (port < 1 || port > 4) {
    if (error) *error = "COM port " + std::to_string(port) + " is not 1 to 4";
    return nullptr;
  }
  return open_link(port_setting(port), error);
}

std::unique_ptr<Link> open_link(const LinkSetting& s, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  const std::string& setting = s.value;
  // "telnet:" before stdio or fd:N: the same link with the telnet
  // protocol spoken on it.
  const bool telnet = setting.rfind("telnet:", 0) == 0;
  const std::string kind = telnet ? setting.substr(7) : setting;
  std::unique_ptr<FdLink> link;
  if (kind == "stdio") {
    if (stdio_closed()) {
      *error = describe(s, "standard input or output is closed");
      return nullptr;
    }
    link = std::make_unique<FdLink>(0, 1, false, true, telnet);
  } else if (kind.rfind("fd:", 0) == 0) {
    int fd = -1;
    if (const char* what = descriptor_problem(kind, &fd)) {
      *error = describe(s, what);
      return nullptr;
    }
    // Child programs get the link as descriptors 0 and 1 only.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    link = std::make_unique<FdLink>(fd, fd, false, false, telnet);
  } else if (telnet) {
    *error = describe(s, "telnet is spoken on fd:N or stdio");
    return nullptr;
  } else {
    // Not blocking on open: with the modem lines honoured, a closed line
    // would otherwise hold the open until carrier comes.
    int fd = ::open(setting.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *error = describe(s, std::strerror(errno));
      return nullptr;
    }
    if (!::isatty(fd)) {
      ::close(fd);
      *error = describe(s, "not a terminal device");
      return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    link = std::make_unique<FdLink>(fd, fd, true, false, false);
  }
  if (!link->make_raw()) {
    *error = describe(s, "cannot set the terminal mode");
    return nullptr;
  }
  if (telnet) link->start_telnet();
  return link;
}

}  // namespace vk
