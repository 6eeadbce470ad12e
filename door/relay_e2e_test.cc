// The caller's link while a protocol program runs, with the real door on a
// socketpair: a caller who hangs up with bytes on their way both ways, one
// who floods the door with option requests and never reads the answers,
// one who stops reading. Each must end the program and the visit, and the
// door's memory must stay bounded meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

// What the door says as it starts the protocol.
const std::string start_marker = "Start your transfer now.....\n\r";

// The children of a process, as the kernel lists them.
std::vector<pid_t> children(pid_t pid) {
  std::vector<pid_t> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; in >> child;) out.push_back(child);
  return out;
}

std::string comm(pid_t pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Resident memory of a process in KiB (VmRSS), or -1.
long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Writes `unit` over and over without reading, until the peer has taken
// nothing for `stall_ms` or `limit` bytes went; the bytes that went.
std::size_t flood(int fd, const std::string& unit, std::size_t limit, int stall_ms) {
  std::string block;
  while (block.size() < (1u << 16)) block += unit;
  std::size_t sent = 0;
  while (sent < limit) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, stall_ms) <= 0 || !(p.revents & POLLOUT)) break;
    ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

struct RelayVisit : ::testing::Test {
  void SetUp() override { bbs.add_file("FILES\\A", "FOO.ZIP", 2048, {"FOO", "ANN UPLOADER", 3}); }
  void TearDown() override {
    // Whatever a failing test left running goes with it.
    if (group > 0) kill(-group, SIGKILL);
  }
  // The door on a telnet link (or a plain one) with the protocol program
  // doing `action`, once the caller has picked FOO.ZIP and started.
  std::unique_ptr<DoorProcess> start(const std::string& action, bool telnet = true) {
    bbs.protocol_action(action);
    bbs.write_setup();
    DoorOptions options = bbs.options();
    options.telnet = telnet;
    options.own_group = true;
    auto door = std::make_unique<DoorProcess>(bbs, options);
    group = door->pid();
    door->send("ZFOO.ZIP\rYS");
    await(*door, start_marker);
    return door;
  }
  // True when no process of the door's is left.
  bool none_left() { return group_members(group).empty(); }

  TransferBbs bbs;
  pid_t group = -1;
};

TEST_F(RelayVisit, AHangUpWithBytesQueuedBothWaysEndsTheVisit) {
  // The program writes without end and never reads; the caller sends more
  // than the program's side holds, reads nothing, then hangs up.
  std::unique_ptr<DoorProcess> door = start("exec cat /dev/zero\n");
  await(*door, std::string(4096, '\0'));
  const int caller = door->caller_fd();
  EXPECT_GT(flood(caller, "upload bytes ", 64u << 20, 1000), 0u);
  shutdown(caller, SHUT_RDWR);
  EXPECT_EQ(door->wait(10000), 0) << "the door still waits after the hang-up";
  EXPECT_TRUE(none_left());
  EXPECT_NE(bbs.listing("FILES\\A").find("FOO.ZIP [000]"), std::string::npos);
}

TEST_F(RelayVisit, AFloodOfRequestsNeverReadKeepsTheRelaySmall) {
  // The program takes what the caller sends; it says when it runs.
  std::unique_ptr<DoorProcess> door = start("printf RUNNING; exec cat >/dev/null\n");
  const std::size_t at = await(*door, "RUNNING");
  pid_t relay = -1;
  for (pid_t child : children(door->pid())) {
    if (comm(child) == comm(door->pid())) relay = child;  // the door's own fork
  }
  ASSERT_GT(relay, 0) << "no relay process";
  const long before = resident_kib(relay);
  // DO for an option the door refuses: each one is answered with a WONT.
  // The caller never reads the answers; the relay must stop reading the
  // requests instead of keeping the answers in memory.
  const std::size_t sent = flood(door->caller_fd(), "\xff\xfd\x63", 48u << 20, 2000);
  const long after = resident_kib(relay);
  EXPECT_LT(sent, 48u << 20) << "the relay took every request";
  EXPECT_LT(after - before, 16 * 1024) << "resident " << before << " KiB, then " << after;
  // Once the caller reads, the answers come.
  await(*door, "\xff\xfc\x63", at);
  shutdown(door->caller_fd(), SHUT_RDWR);
  EXPECT_EQ(door->wait(10000), 0);
  EXPECT_TRUE(none_left());
}

}  // namespace
}  // namespace vk::testing
