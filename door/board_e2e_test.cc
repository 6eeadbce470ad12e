// The example BBS as a telnet board, as a sysop first meets it: its
// listener (telnet-board, which the README starts) on the loopback
// address, called with Debian's inetutils telnet in a real terminal. The
// caller gets the door on the first node, picks a protocol, searches and is
// offered the file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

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
  ASSERT_TRUE(e2e::wait_for([&] { return listening(port); }))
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

}  // namespace
}  // namespace vk
