#include "platform/telnet_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

#include "platform/hang_up.h"

namespace vk {

static_assert(std::is_trivially_copyable_v<TelnetCodec>, "the relay hands the codec back as bytes");

namespace {

constexpr std::size_t chunk = 1 << 18;
// How long the last bytes for the caller may wait for room once the
// program has ended, and how long the door waits for the relay's answer.
constexpr int drain_timeout_ms = 60000;
// The relay's answer at its end: the codec, then 1 when the caller is
// still there (0 when it hung up or stopped taking bytes).
constexpr std::size_t answer_size = sizeof(TelnetCodec) + 1;
// How long bytes for the caller may find no room while the program runs
// before the caller counts as gone, as for the door's own output: a caller
// who stops reading must not hold the node for ever.
constexpr int send_timeout_ms = 60000;
// Answers to the caller's requests that may wait for the caller before
// the relay stops reading from it: a caller who sends requests and never
// reads the answers slows itself down instead of filling memory.
constexpr std::size_t max_answers = 4096;
// How long the program's next bytes are left to gather once a read of it
// has brought some. A program that streams in small writes (sz writes 1 KiB
// at a time) would otherwise find the relay asleep at each write, and the
// wake-up is paid in the program's own write: sz spent some 9% more
// processor time on the relay's socket than on a plain one, and the
// transfer took that much longer. Resting a quarter of a millisecond, the
// relay reads tens of KiB at a time; a program's first bytes after a
// silence go on at once, and the caller and the door are heard meanwhile.
constexpr std::int64_t program_rest_ns = 250'000;

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t now_ms() { return now_ns() / 1000000; }

// What is waiting to be written, with the part already written skipped.
struct Outgoing {
  std::string bytes;
  std::size_t done = 0;
  bool empty() const { return done == bytes.size(); }
  std::size_t size() const { return bytes.size() - done; }
  void clear() {
    bytes.clear();
    done = 0;
  }
  // Writes what the descriptor takes now; false when it is gone.
  bool write_some(int fd) {
    while (!empty()) {
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return false;
    }
    if (empty()) clear();
    return true;
  }
  // Writes it all, waiting up to `timeout_ms` each time for room; gives up
  // when the descriptor is gone or no room comes.
  void write_within(int fd, int timeout_ms) {
    while (!empty()) {
      if (!write_some(fd)) break;
      if (empty()) break;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) break;
    }
  }
};

// The relay process's state: the caller's connection (telnet), the
// program's end (plain bytes), the door's control line, what waits to go
// each way, and the codec.
struct Relay {
  int net_in, net_out, program, control;
  TelnetCodec codec;
  // For the caller: the program's bytes, encoded, and behind them the
  // answers to the caller's requests, which join them once what is ahead
  // has gone (never inside an encoded sequence).
  Outgoing to_net{}, answers{}, to_program{};
  std::string buf = std::string(chunk, '\0');
  bool net_gone = false, program_done = false;
  bool program_deaf = false;  // it closed its input: the caller's bytes go nowhere
  // When the bytes for the caller last found room (or began to wait).
  std::int64_t net_moved_ms = 0;
  // Until when the program is not read, its bytes left to gather (0: read
  // it whenever it has bytes).
  std::int64_t program_rest_until_ns = 0;

  // One wait, and the reads and writes it finds ready; false when the door
  // says the program is done, or the wait fails.
  bool pump() {
    if (to_net.empty() && !answers.empty()) {
      to_net.bytes = std::move(answers.bytes);
      answers.clear();
      net_moved_ms = now_ms();
    }
    // A side is read only while what it gave has gone on, so a slow
    // reader slows its writer instead of filling memory. The caller's
    // side is watched for a hang-up even while it is not read.
    pollfd p[4];
    int n = 0;
    int i_net_in = -1, i_prog = -1, i_net_out = -1;
    const bool take_net = !net_gone && !program_done && !program_deaf && to_program.empty() &&
                          answers.size() <= max_answers;
    if (!net_gone) {
      i_net_in = n;
      p[n++] = {net_in, static_cast<short>((take_net ? POLLIN : 0) | POLLRDHUP), 0};
    }
    std::int64_t rest_left_ns = 0;
    if (program_rest_until_ns != 0) {
      rest_left_ns = program_rest_until_ns - now_ns();
      if (rest_left_ns <= 0) {
        rest_left_ns = 0;
        program_rest_until_ns = 0;
      }
    }
    if (!program_done) {
      const bool take_program = to_net.empty() && rest_left_ns == 0;
      short events =
          static_cast<short>((take_program ? POLLIN : 0) | (to_program.empty() ? 0 : POLLOUT));
      if (events) {
        i_prog = n;
        p[n++] = {program, events, 0};
      }
    }
    std::int64_t timeout_ns = -1;
    if (!net_gone && !to_net.empty()) {
      i_net_out = n;
      p[n++] = {net_out, POLLOUT, 0};
      timeout_ns = std::max<std::int64_t>(0, net_moved_ms + send_timeout_ms - now_ms()) * 1000000;
    }
    const bool resting = rest_left_ns > 0 && !program_done && to_net.empty();
    if (resting && (timeout_ns < 0 || rest_left_ns < timeout_ns)) timeout_ns = rest_left_ns;
    const int i_control = n;
    p[n++] = {control, POLLIN, 0};
    timespec timeout{timeout_ns / 1000000000, timeout_ns % 1000000000};
    int ready = ::ppoll(p, static_cast<nfds_t>(n), timeout_ns < 0 ? nullptr : &timeout, nullptr);
    if (ready < 0) return errno == EINTR;
    if (p[i_control].revents) return false;  // the door says the program is done

    if (i_net_in >= 0 && p[i_net_in].revents) {
      if (take_net) {
        read_net();
      } else if (p[i_net_in].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) {
        caller_gone();  // hung up while its bytes waited for the program
      }
    }
    if (i_prog >= 0 && !program_done && !to_program.empty() &&
        (p[i_prog].revents & (POLLOUT | POLLHUP | POLLERR)) && !to_program.write_some(program)) {
      to_program.clear();
      program_deaf = true;
    }
    if (i_prog >= 0 && !program_done && to_net.empty() &&
        (p[i_prog].revents & (POLLIN | POLLHUP | POLLERR))) {
      read_program();
    }
    if (!net_gone && !to_net.empty()) {
      const std::size_t before = to_net.size();
      if (!to_net.write_some(net_out)) {
        caller_gone();
      } else if (to_net.size() < before) {
        net_moved_ms = now_ms();
      } else if (i_net_out >= 0 && now_ms() - net_moved_ms >= send_timeout_ms) {
        caller_gone();  // it stopped reading
      }
    }
    return true;
  }

  // The caller is gone (hung up, or its connection failed or stopped
  // taking bytes): what waits for it is dropped, and the program sees its
  // input end and its output refused, so it ends; the relay then waits for
  // the door.
  void caller_gone() {
    net_gone = true;
    to_net.clear();
    answers.clear();
    to_program.clear();
    if (!program_done) ::shutdown(program, SHUT_RDWR);
    program_done = true;
  }

  void read_net() {
    ssize_t got = ::read(net_in, buf.data(), buf.size());
    if (got > 0) {
      codec.decode_data(std::string_view(buf.data(), static_cast<std::size_t>(got)),
                        &to_program.bytes, &answers.bytes);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      caller_gone();  // the caller hung up
    }
  }

  void read_program() {
    ssize_t got = ::read(program, buf.data(), buf.size());
    if (got > 0) {
      codec.encode(std::string_view(buf.data(), static_cast<std::size_t>(got)), &to_net.bytes);
      net_moved_ms = now_ms();
      // The next bytes gather first, unless the read filled the buffer:
      // more is waiting then, and is read at once.
      if (static_cast<std::size_t>(got) < buf.size())
        program_rest_until_ns = now_ns() + program_rest_ns;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      program_done = true;  // its end is closed: nothing more either way
    }
  }

  // The program has ended: what it wrote and the relay still holds goes to
  // the caller before the door takes the link back.
  void deliver_rest() {
    while (!program_done) {
      ssize_t got = ::read(program, buf.data(), buf.size());
      if (got > 0) {
        codec.encode(std::string_view(buf.data(), static_cast<std::size_t>(got)), &to_net.bytes);
      } else if (!(got < 0 && errno == EINTR)) {
        break;
      }
    }
    to_net.bytes += answers.bytes.substr(answers.done);
    answers.clear();
    codec.end_output(&to_net.bytes);
    if (!net_gone) to_net.write_within(net_out, drain_timeout_ms);
  }

  // The codec as the relay leaves it, back to the door.
  void hand_back() {
    std::string answer(sizeof codec + 1, '\0');
    std::memcpy(answer.data(), &codec, sizeof codec);
    answer[sizeof codec] = net_gone ? '\0' : '\1';  // whether the caller is still there
    Outgoing back{answer};
    back.write_within(control, drain_timeout_ms);
  }
};

}  // namespace

void run_telnet_relay(int net_in, int net_out, int program, int control, TelnetCodec codec) {
  ::signal(SIGPIPE, SIG_IGN);
  for (int fd : {net_in, net_out, program}) set_nonblocking(fd);
  Relay relay{net_in, net_out, program, control, codec};
  while (relay.pump()) {
  }
  relay.deliver_rest();
  relay.hand_back();
}

int TelnetRelay::start(int net_in, int net_out, const TelnetCodec& codec) {
  finish(nullptr);
  int pair[2], control[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    return -1;
  }
  // Room for a few chunks each way, so that the program, the relay and the
  // caller's connection keep working side by side instead of in turns.
  for (int fd : {pair[0], pair[1]}) {
    int size = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  // The relay makes the connection non-blocking; the door's own reads and
  // writes expect it as it was, so the flags are put back at the end.
  net_fd_[0] = net_in;
  net_fd_[1] = net_out;
  net_flags_[0] = ::fcntl(net_in, F_GETFL);
  net_flags_[1] = ::fcntl(net_out, F_GETFL);
  pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {pair[0], pair[1], control[0], control[1]}) ::close(fd);
    return -1;
  }
  if (pid == 0) {
    // The relay keeps only its own descriptors: a copy of anything else the
    // door holds (the caller's end in a test, a pipe) would keep it open.
    int keep[] = {2, net_in, net_out, pair[1], control[1]};
    std::sort(std::begin(keep), std::end(keep));
    int from = 3;
    for (int fd : keep) {
      if (fd >= from) {
        if (fd > from) ::close_range(static_cast<unsigned>(from), static_cast<unsigned>(fd - 1), 0);
        from = fd + 1;
      }
    }
    ::close_range(static_cast<unsigned>(from), ~0U, 0);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) ::signal(sig, SIG_IGN);
    run_telnet_relay(net_in, net_out, pair[1], control[1], codec);
    ::_exit(0);
  }
  ::close(pair[1]);
  ::close(control[1]);
  pid_ = pid;
  program_fd_ = pair[0];
  control_fd_ = control[0];
  return program_fd_;
}

void TelnetRelay::abandon() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  finish(nullptr);
}

bool TelnetRelay::finish(TelnetCodec* codec) {
  if (pid_ <= 0) return true;
  ::close(program_fd_);
  program_fd_ = -1;
  ::shutdown(control_fd_, SHUT_WR);
  std::string answer;
  char buf[answer_size];
  while (answer.size() < sizeof buf) {
    // A hang-up signal meanwhile: the caller is gone, the rest not waited for.
    pollfd p[2] = {{control_fd_, POLLIN, 0}, {hang_up_fd(), POLLIN, 0}};
    int ready = ::poll(p, hang_up_fd() >= 0 ? 2 : 1, drain_timeout_ms + 5000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || hang_up_signal()) break;
    ssize_t got = ::read(control_fd_, buf, sizeof buf - answer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buf, static_cast<std::size_t>(got));
  }
  ::close(control_fd_);
  control_fd_ = -1;
  const bool answered = answer.size() == answer_size;
  if (!answered) ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  for (int i = 0; i < 2; ++i) {
    if (net_flags_[i] >= 0) ::fcntl(net_fd_[i], F_SETFL, net_flags_[i]);
  }
  if (codec && answered) std::memcpy(static_cast<void*>(codec), answer.data(), sizeof(TelnetCodec));
  return answered && answer[sizeof(TelnetCodec)] == '\1';
}

}  // namespace vk
