// A visit with a real telnet client: Debian's inetutils telnet, driven
// through a pseudo-terminal as a caller types into it, connects to a local
// listener, which hands the accepted socket to the door as telnet:fd:N (as
// a board does). The client's option negotiation must not end the visit or
// reach the door as keys, the door's echo must be the only one, Enter,
// Backspace and the arrow keys must work and a UTF-8 terminal must be
// served; a DOOR32.SYS visit gets its connection from the file alone.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "testing/run.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

using steady = std::chrono::steady_clock;

// The telnet client in a pseudo-terminal: what it shows, and keys typed
// into it.
class TelnetClient {
 public:
  explicit TelnetClient(int port) {
    std::string p = std::to_string(port);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      execlp("telnet", "telnet", "127.0.0.1", p.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TelnetClient() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  void type(std::string_view keys) {
    for (char c : keys) {
      ssize_t n = write(master_, &c, 1);
      (void)n;
      usleep(20000);  // one key at a time, as typed
    }
  }
  // Waits until the screen shows `marker` after `from`; where it ends.
  std::size_t until(std::string_view marker, std::size_t from = 0, int timeout_ms = 15000) {
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      std::size_t at = screen_.find(marker, from);
      if (at != std::string::npos) return at + marker.size();
      const int left = ms_left(deadline);
      if (left == 0 || gone_) {
        ADD_FAILURE() << "the telnet client never showed \"" << marker << "\"; it showed:\n"
                      << screen_;
        return screen_.size();
      }
      pump(left);
    }
  }
  // Reads what the client shows for `ms` more.
  void settle(int ms) {
    auto deadline = steady::now() + std::chrono::milliseconds(ms);
    for (int left; !gone_ && (left = ms_left(deadline)) > 0;) pump(left);
  }
  // True once the client has ended (the door closed the connection),
  // waiting on its exit.
  bool ended(int timeout_ms = 15000) {
    const int exit = e2e::exit_fd(pid_);
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    bool done = false;
    for (int left; !done && (left = ms_left(deadline)) > 0;) {
      pollfd p[2] = {{gone_ ? -1 : master_, POLLIN, 0}, {exit, POLLIN, 0}};
      if (poll(p, 2, left) <= 0) continue;
      if (p[0].revents) read_screen();
      done = p[1].revents != 0;
    }
    if (exit >= 0) close(exit);
    if (done && waitpid(pid_, nullptr, 0) == pid_) pid_ = -1;
    return done;
  }
  const std::string& screen() const { return screen_; }

 private:
  static int ms_left(steady::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
  }
  // Waits up to `ms` for what the client shows next, and takes it.
  void pump(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) > 0) read_screen();
  }
  void read_screen() {
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0)
      screen_.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      gone_ = true;  // the client has gone: its terminal shows nothing more
  }
  pid_t pid_ = -1;
  int master_ = -1;
  bool gone_ = false;
  std::string screen_;
};

// A listener on the loopback address, on a port of the system's choice.
struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback address";
    }
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  // The next connection, or -1 after ten seconds.
  int accept_one() {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  int fd = -1;
  int port = 0;
};

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct TelnetVisit : ::testing::Test {
  void SetUp() override {
    if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "inetutils-telnet is not installed";
    bbs.add_file("FILES\\A", "FOO.ZIP", 2048, {"FOO", "ANN UPLOADER", 3});
    bbs.protocol_log({log_line("z", 2048, bbs.path("FILES/A/FOO.ZIP"))});
  }
  TransferBbs bbs;
  Listener listener;
};

TEST_F(TelnetVisit, ACallerPicksAProtocolAndAFile) {
  bbs.write_setup();
  TelnetClient client(listener.port);
  int connection = listener.accept_one();
  ASSERT_GE(connection, 0);
  DoorOptions options = bbs.options();
  options.telnet = true;
  options.caller_socket = connection;
  DoorProcess door(bbs, options);
  close(connection);  // the door holds the connection now

  std::size_t at = client.until("<!> to QUIT");
  client.settle(300);  // the client's negotiation is answered meanwhile
  EXPECT_TRUE(door.running()) << "the negotiation ended the visit";
  client.type("Z");
  at = client.until("Enter Filename for transfer", at);
  client.type("foo.zip\r");
  at = client.until("Download this file? (Y/n)", at);
  // Each key shows once: the door echoes them as typed, the client does
  // not echo them itself (it would show each twice, "ffoooo.." or the
  // name two times), and the name offered is the door's upper case.
  std::string typed = client.screen().substr(0, at);
  EXPECT_EQ(count(typed, "foo.zip"), 1u) << typed;
  EXPECT_EQ(count(typed, "ff"), 0u) << typed;
  EXPECT_EQ(count(typed, "FOO.ZIP  2048 Bytes"), 1u) << typed;
  client.type("Y");
  at = client.until("[S]tart Transfer", at);
  client.type("S");
  at = client.until("Returning you to the BBS......", at);
  EXPECT_EQ(door.wait(), 0);
  EXPECT_TRUE(client.ended());  // the door ended the connection

  EXPECT_NE(client.screen().find("Transmission Complete"), std::string::npos);
  EXPECT_EQ(bbs.args_seen(), std::vector<std::string>{bbs.path("FILES/A/FOO.ZIP")});
  EXPECT_NE(bbs.listing("FILES\\A").find("FOO.ZIP [001]"), std::string::npos);
  EXPECT_NE(bbs.read("DOWN.LOG").value_or("").find("  ZMODEM  JOHN SMITH  FOO.ZIP 2048 bytes\r\n"),
            std::string::npos);
}

// The Backspace key of a terminal sends DEL and an arrow key its escape
// sequence; through the client both reach the door, which erases with the
// one and ignores the other. A UTF-8 terminal sees the door's CP437 text as
// UTF-8 with --charset=utf-8.
TEST_F(TelnetVisit, BackspaceArrowsAndUtf8OfARealClient) {
  bbs.add_file("FILES\\A", "TETRIS.ZIP", 1000, {"TETRIS", "ANN UPLOADER", 1});
  bbs.proto.desc = "Batch \xcd\xcd M\x81nchen";
  bbs.write_setup();
  TelnetClient client(listener.port);
  int connection = listener.accept_one();
  ASSERT_GE(connection, 0);
  DoorOptions options = bbs.options({"--charset=utf-8"});
  options.telnet = true;
  options.caller_socket = connection;
  DoorProcess door(bbs, options);
  close(connection);

  std::size_t at = client.until("<!> to QUIT");
  EXPECT_NE(client.screen().find("Batch \xe2\x95\x90\xe2\x95\x90 M\xc3\xbcnchen"),
            std::string::npos)
      << client.screen();
  client.settle(300);
  client.type("Z");
  at = client.until("Enter Filename for transfer", at);
  client.type("TETRIX\x7fS.ZIP\x1b[D\x1bOC\r");
  at = client.until("Download this file? (Y/n)", at);
  EXPECT_NE(client.screen().find("TETRIS.ZIP  1000 Bytes"), std::string::npos) << client.screen();
  client.type("N!");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(client.screen().find("Selection not found"), std::string::npos);
}

// A board that writes DOOR32.SYS and hands over the socket: no
// VESKALIN_COM1, the connection's descriptor on line 2 of the file.
TEST_F(TelnetVisit, ADoor32VisitWithNothingButTheDropFile) {
  bbs.config.bbs_type = 1;
  bbs.users = {{user_rec{"", 0, 0}, {}}, {user_rec{"JOHN SMITH", 20, 0}, {}}};
  bbs.write_setup();
  bbs.write("NODE1/DOOR32.SYS",
            "2\r\n10\r\n115200\r\nTHE TEST BBS\r\n2\r\nJOHN SMITH\r\nJOHNNY\r\n"
            "10\r\n90\r\n1\r\n1\r\n");
  TelnetClient client(listener.port);
  int connection = listener.accept_one();
  ASSERT_GE(connection, 0);
  DoorOptions options = bbs.options({"--dropfile=C:\\NODE1\\DOOR32.SYS"});
  options.caller_socket = connection;
  options.caller_at = 10;
  options.link_env = false;
  DoorProcess door(bbs, options);
  close(connection);

  std::size_t at = client.until("<!> to QUIT");
  client.type("Z");
  at = client.until("Enter Filename for transfer", at);
  client.type("FOO.ZIP\r");
  at = client.until("Download this file? (Y/n)", at);
  client.type("YS");
  client.until("Returning you to the BBS......", at);
  EXPECT_EQ(door.wait(), 0);
  EXPECT_TRUE(client.ended());
  EXPECT_NE(bbs.listing("FILES\\A").find("FOO.ZIP [001]"), std::string::npos);
  // The totals are the door's own (BBS type 1).
  std::vector<user_entry> users = bbs.users_now();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].totals.f_down, 1);
}

}  // namespace
}  // namespace vk::testing
