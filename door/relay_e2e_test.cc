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

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "door/telnet_caller.h"
#include "testing/dsz_log.h"
#include "testing/file_events.h"
#include "testing/run.h"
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

// A visit whose door leads a process group of its own, so that what it
// leaves running can be seen (and goes with the visit).
struct Visit {
  Visit() { bbs.add_file("FILES\\A", "FOO.ZIP", 2048, {"FOO", "ANN UPLOADER", 3}); }
  ~Visit() {
    if (door) kill(-door->pid(), SIGKILL);
  }
  // ZMODEM with Debian's lrzsz behind dszlog, as the demonstration BBS
  // has it; A.ZIP (3000 bytes, price 1, ANN UPLOADER's) and B.ZIP (20 MB,
  // price 2) on offer on a line fast enough for B.ZIP.
  void zmodem() {
    bbs.proto.p[0][0] = "dszlog";
    bbs.proto.p[0][1] = "sz";
    bbs.proto.p[0][2] = "%3";
    bbs.proto.p[1][0] = "dszlog";
    bbs.proto.p[1][1] = "rz";
    bbs.exitinfo.baud = 38400;
    bbs.add_file("FILES\\A", "A.ZIP", -1, {"A", "ANN UPLOADER", 1});
    bbs.add_file("FILES\\A", "B.ZIP", -1, {"B", "", 2});
    bbs.write("FILES/A/A.ZIP", random_bytes(3000, 1));
    bbs.write("FILES/A/B.ZIP", random_bytes(20000000, 2));
    bbs.make_dir("CALLER");
  }
  // Starts the door on a telnet link (or a plain one), the caller on the
  // harness's socketpair or on `caller_socket`.
  DoorProcess& start(bool telnet = true, int caller_socket = -1) {
    bbs.write_setup();
    DoorOptions options = bbs.options();
    options.caller_socket = caller_socket;
    options.env["PATH"] = std::string(VK_BIN_DIR) + ":" + options.env["PATH"];
    options.telnet = telnet;
    options.own_group = true;
    door = std::make_unique<DoorProcess>(bbs, options);
    return *door;
  }
  // The door with the protocol program doing `action`, once the caller has
  // picked FOO.ZIP and started.
  DoorProcess& transfer(const std::string& action, bool telnet = true) {
    bbs.protocol_action(action);
    start(telnet);
    door->send("ZFOO.ZIP\rYS");
    await(*door, start_marker);
    return *door;
  }
  // True when no process of the door's is left.
  bool none_left() { return e2e::group_members(door->pid()).empty(); }

  TransferBbs bbs;
  std::unique_ptr<DoorProcess> door;
};

TEST(RelayVisit, AHangUpWithBytesQueuedBothWaysEndsTheVisit) {
  // The program writes without end and never reads; the caller sends more
  // than the program's side holds, reads nothing, then hangs up.
  Visit v;
  DoorProcess& door = v.transfer("exec cat /dev/zero\n");
  await(door, std::string(4096, '\0'));
  const int caller = door.caller_fd();
  EXPECT_GT(flood(caller, "upload bytes ", 64u << 20, 1000), 0u);
  shutdown(caller, SHUT_RDWR);
  EXPECT_EQ(door.wait(10000), 0) << "the door still waits after the hang-up";
  EXPECT_TRUE(v.none_left());
  EXPECT_NE(v.bbs.listing("FILES\\A").find("FOO.ZIP [000]"), std::string::npos);
}

TEST(RelayVisit, AFloodOfRequestsNeverReadKeepsTheRelaySmall) {
  // The program takes what the caller sends; it says when it runs.
  Visit v;
  DoorProcess* door = &v.transfer("printf RUNNING; exec cat >/dev/null\n");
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
  EXPECT_TRUE(v.none_left());
}

// Reads from `fd` until `marker` has come; false when it does not within
// 15 s.
bool read_until(int fd, std::string_view marker) {
  std::string got;
  while (got.find(marker) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    ssize_t n = poll(&p, 1, 15000) == 1 ? read(fd, buf, sizeof buf) : -1;
    if (n <= 0) {
      ADD_FAILURE() << "never received \"" << marker << "\"; received:\n" << got;
      return false;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// A caller who stops reading while the program writes, and stays on the
// line: after the send timeout the program is ended and the visit with it.
void a_stalled_reader_ends_the_node(bool telnet) {
  Visit v;
  v.bbs.protocol_action("exec cat /dev/zero\n");
  // The caller's end is the test's own, read only until the transfer
  // starts (the door's harness would read all it gets).
  int line[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
  DoorProcess& door = v.start(telnet, line[1]);
  close(line[1]);
  const std::string keys = "ZFOO.ZIP\rYS";
  ASSERT_EQ(write(line[0], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  ASSERT_TRUE(read_until(line[0], start_marker));
  EXPECT_EQ(door.wait(120000), 0) << "the door still waits for a caller who reads nothing";
  EXPECT_TRUE(v.none_left());
  close(line[0]);
  std::vector<std::string> log = v.bbs.log_lines();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("VESKALIN Exited"), std::string::npos) << log.back();
}

TEST(RelayVisit, AStalledReaderEndsTheNodeThroughTheRelay) { a_stalled_reader_ends_the_node(true); }

TEST(RelayVisit, AStalledReaderEndsTheNodeOnAPlainLink) { a_stalled_reader_ends_the_node(false); }

bool have_lrzsz() { return access("/usr/bin/sz", X_OK) == 0 && access("/usr/bin/rz", X_OK) == 0; }

TEST(RelayVisit, ASignalDuringADownloadEndsTheProgramAndBooksWhatCame) {
  if (!have_lrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  struct Case {
    int sig;
    bool telnet;
  };
  for (Case c : {Case{SIGTERM, false}, Case{SIGHUP, true}, Case{SIGTERM, true}}) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.telnet ? " on telnet" : " on a plain link"));
    Visit v;
    v.zmodem();
    DoorProcess& door = v.start(c.telnet);
    std::unique_ptr<TelnetCaller> client;
    if (c.telnet) client = std::make_unique<TelnetCaller>(door, true);
    door.send("ZA.ZIP\rYAB.ZIP\rYS");
    await(door, start_marker);
    const int line = c.telnet ? client->start() : door.caller_fd();
    pid_t rz = e2e::start({"rz", "-q"}, v.bbs.path("CALLER"), line, line);
    EXPECT_TRUE(e2e::await_size(v.bbs.path("CALLER/B.ZIP"), 200000))
        << "the transfer never got under way";
    kill(door.pid(), c.sig);
    EXPECT_EQ(door.wait(15000), 0) << "the door did not end as after a hang-up";
    EXPECT_TRUE(v.none_left()) << "a protocol program was left running";
    kill(rz, SIGKILL);
    e2e::finish(rz);

    // A.ZIP came and is booked; B.ZIP, cut off, is not.
    std::vector<std::string> lines = dsz_lines(v.bbs.read("DSZLOG").value_or(""));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "z 3000 " + v.bbs.path("FILES/A/A.ZIP"));
    const std::string listing = v.bbs.listing("FILES\\A");
    EXPECT_NE(listing.find("A.ZIP [001]"), std::string::npos) << listing;
    EXPECT_NE(listing.find("B.ZIP [000]"), std::string::npos) << listing;
    EXPECT_EQ(v.bbs.user("JOHN SMITH").user.credit, 19);
    const std::string down = v.bbs.read("DOWN.LOG").value_or("");
    EXPECT_NE(down.find("JOHN SMITH  A.ZIP 3000 bytes"), std::string::npos) << down;
    EXPECT_EQ(down.find("B.ZIP"), std::string::npos) << down;
    std::vector<std::string> log = v.bbs.log_lines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("VESKALIN Exited"), std::string::npos) << log.back();
  }
}

TEST(RelayVisit, ASignalAtTheMenuEndsTheVisitAsAHangUp) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Visit v;
    DoorProcess& door = v.start(false);
    await(door, "<!> to QUIT");
    kill(door.pid(), sig);
    EXPECT_EQ(door.wait(10000), 0) << "the signal ended the door, not the visit";
    std::vector<std::string> log = v.bbs.log_lines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("VESKALIN Exited"), std::string::npos) << log.back();
  }
}

}  // namespace
}  // namespace vk::testing
