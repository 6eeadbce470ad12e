// The example BBS as a telnet board, as a sysop first meets it: its
// listener (telnet-board, which the README starts) on the loopback
// address, called with Debian's inetutils telnet in a real terminal. The
// caller gets the door on the first node, picks a protocol, searches and is
// offered the file; a ZMODEM client receives it through the board.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/telnet.h"
#include "platform/telnet_relay.h"
#include "testing/example_bbs.h"
#include "testing/tmux.h"

namespace vk {
namespace {

// A port on the loopback address that nothing listens on now.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

// True while a socket listens on 127.0.0.1:`port` (the kernel's table of
// TCP sockets: local address in hex, state 0A is LISTEN), looked at without
// connecting, which would start a visit.
bool listening(int port) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream words(line);
    std::string slot, local, remote, state;
    words >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

// Waits (up to 15 seconds) until the board's listener listens. Nothing
// tells when it begins to, and a connection to find out would start a
// visit: the kernel's table is looked at again every 50 ms.
bool await_listening(int port) {
  for (int i = 0; i < 300; ++i) {
    if (listening(port)) return true;
    usleep(50000);
  }
  return false;
}

bool installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(E2eTelnetBoard, TheExampleBoardAnswersATelnetCaller) {
  if (!e2e::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  if (!installed("socat")) GTEST_SKIP() << "socat is not installed";
  if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "inetutils-telnet is not installed";
  ExampleBbs bbs;
  const std::string dir = (bbs.dir.path() / "bbs").string();
  const int port = free_port();
  ASSERT_GT(port, 0);
  pid_t listener = e2e::start({dir + "/telnet-board", std::to_string(port)}, dir, 0, 1,
                              bbs.dir / "listener.err", bbs.env);
  ASSERT_TRUE(await_listening(port))
      << "the listener never listened: " << read_file(bbs.dir / "listener.err");

  e2e::Tmux term;
  // The window stays once the client has ended, for its last screen.
  ASSERT_TRUE(term.start("telnet 127.0.0.1 " + std::to_string(port) + "; sleep 60"));
  EXPECT_TRUE(term.shows("<!> to QUIT"));
  term.text("Z");
  EXPECT_TRUE(term.shows("Enter Filename for transfer"));
  term.text("tetris.zip");
  term.keys("Enter");
  EXPECT_TRUE(term.shows("Download this file? (Y/n)"));
  EXPECT_TRUE(term.shows("TETRIS.ZIP  30000 Bytes  3 Point File"));
  term.text("N");
  term.text("!");
  EXPECT_TRUE(term.shows("Returning you to the BBS......"));
  // The door ends the call.
  EXPECT_TRUE(term.shows("Connection closed by foreign host."));

  kill(listener, SIGTERM);
  e2e::finish(listener);
  // The caller came on the first node, as its DOOR32.SYS says.
  EXPECT_NE(read_file(bbs.dir / "bbs/SYSTEM.LOG").find("VESKALIN entered by DEMO CALLER 1"),
            std::string::npos);
  EXPECT_EQ(read_file(bbs.dir / "listener.err"), "");
}

// The example board's listener on a free port of the loopback address,
// stopped with the object.
struct Board {
  Board() {
    port = free_port();
    listener = e2e::start({dir + "/telnet-board", std::to_string(port)}, dir, 0, 1,
                          bbs.dir / "listener.err", bbs.env);
    ready = port > 0 && await_listening(port);
  }
  ~Board() {
    kill(listener, SIGTERM);
    e2e::finish(listener);
  }
  ExampleBbs bbs;
  const std::string dir = (bbs.dir.path() / "bbs").string();
  int port = 0;
  pid_t listener = -1;
  bool ready = false;
};

// Reads from `fd` a byte at a time until `marker` has come (so that nothing
// after it is taken from the program that reads next); false after 15
// seconds without it.
bool read_until(int fd, const std::string& marker, std::string* seen) {
  for (int waits = 0; seen->find(marker) == std::string::npos;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) {
      if (++waits > 300) return false;
      continue;
    }
    char c;
    if (recv(fd, &c, 1, 0) != 1) return false;
    *seen += c;
  }
  return true;
}

TEST(E2eTelnetBoard, AZmodemDownloadThroughTheExampleBoard) {
  if (!installed("socat")) GTEST_SKIP() << "socat is not installed";
  if (access("/usr/bin/rz", X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  Board board;
  ASSERT_TRUE(board.ready) << read_file(board.bbs.dir / "listener.err");
  int call = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(board.port));
  ASSERT_EQ(connect(call, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  // A client in binary both ways, as a ZMODEM-capable one asks to be; its
  // decoder goes between the connection and rz once the transfer starts.
  TelnetCodec client;
  std::string ignored;
  client.decode_data(std::string("\xff\xfb\x00\xff\xfd\x00", 6), &ignored, &ignored);
  auto say = [&](const std::string& bytes) {
    ASSERT_EQ(send(call, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  };
  say(std::string("\xff\xfd\x00\xff\xfb\x00", 6));
  std::string seen;
  ASSERT_TRUE(read_until(call, "<!> to QUIT", &seen)) << seen;
  say("Z");
  ASSERT_TRUE(read_until(call, "Enter Filename for transfer", &seen)) << seen;
  say("TETRIS.ZIP\r");
  ASSERT_TRUE(read_until(call, "Download this file? (Y/n)", &seen)) << seen;
  say("YS");
  ASSERT_TRUE(read_until(call, "Start your transfer now.....", &seen)) << seen;

  const std::string caller_dir = board.bbs.dir / "caller";
  std::filesystem::create_directory(caller_dir);
  TelnetRelay relay;
  int rz_end = relay.start(call, call, client);
  EXPECT_EQ(e2e::finish(e2e::start({"rz", "-q"}, caller_dir, rz_end, rz_end)), 0);
  relay.finish(nullptr);
  close(call);

  const std::string sent = read_file(board.dir + "/FILES2/TETRIS.ZIP");
  EXPECT_EQ(sent.size(), 30000u);
  EXPECT_TRUE(read_file(caller_dir + "/TETRIS.ZIP") == sent) << "the file came changed";
  // Booked: the download counter and the log line.
  EXPECT_TRUE(e2e::await_in_dir(board.dir + "/FILES2", [&] {
    return read_file(board.dir + "/FILES2/FILES.BBS").find("TETRIS.ZIP [001]") != std::string::npos;
  }));
  // The log line follows the counter: it is waited for in its own right.
  EXPECT_TRUE(e2e::await_in_dir(board.dir, [&] {
    return read_file(board.dir + "/DOWN.LOG").find("ZMODEM  DEMO CALLER 1  TETRIS.ZIP 30000") !=
           std::string::npos;
  })) << read_file(board.dir + "/DOWN.LOG");
}

}  // namespace
}  // namespace vk
