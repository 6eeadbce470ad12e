// Hang-ups at random moments of real ZMODEM transfers (Debian's lrzsz behind
// dszlog) on the telnet link, downloads and uploads taking turns: whatever
// the moment, the door ends within 5 s of the hang-up, leaves no process
// behind, and books only files that arrived whole.
//
// VK_RELAY_HANGUPS sets how many hang-ups there are (200 when unset); they
// are shared among the shards below, which CTest runs side by side.
// VK_RELAY_SEED changes the moments (each run's seed is printed with its
// failures, so a run can be repeated).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door/telnet_caller.h"
#include "testing/dsz_log.h"
#include "testing/run.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

using steady = std::chrono::steady_clock;

constexpr int shards = 8;
const std::string start_marker = "Start your transfer now.....\n\r";

int setting(const char* name, int otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : otherwise;
}

struct Sent {
  std::string name;  // as the door lists it
  std::string bytes;
};

// One visit, hung up `delay_ms` after the caller's program started.
class HungUpTransfer {
 public:
  HungUpTransfer(bool upload, unsigned seed) : upload_(upload), seed_(seed) {
    bbs_.proto.p[0][0] = "dszlog";
    bbs_.proto.p[0][1] = "sz";
    bbs_.proto.p[0][2] = "%3";
    bbs_.proto.p[1][0] = "dszlog";
    bbs_.proto.p[1][1] = "rz";
    bbs_.proto.blind = 0;
    bbs_.exitinfo.baud = 38400;
    bbs_.make_dir("CALLER");
    files_ = {{"ONE.ZIP", random_bytes(3000, seed)}, {"TWO.ZIP", random_bytes(1500000, seed + 1)}};
    for (const Sent& f : files_) {
      if (upload_) {
        bbs_.write("CALLER/" + f.name, f.bytes);
      } else {
        bbs_.add_file("FILES\\A", f.name, -1, {f.name.substr(0, 3), "ANN UPLOADER", 1});
        bbs_.write("FILES/A/" + f.name, f.bytes);
      }
    }
    bbs_.write_setup();
  }
  ~HungUpTransfer() {
    if (door_) kill(-door_->pid(), SIGKILL);  // whatever a failure left
  }

  void run(int delay_ms) {
    DoorOptions options =
        bbs_.options(upload_ ? std::vector<std::string>{"-u"} : std::vector<std::string>{});
    options.env["PATH"] = std::string(VK_BIN_DIR) + ":" + options.env["PATH"];
    options.telnet = true;
    options.own_group = true;
    door_ = std::make_unique<DoorProcess>(bbs_, options);
    DoorProcess& door = *door_;
    TelnetCaller client(door, true);
    if (upload_) {
      door.send("Z");
      std::size_t at = await(door, "(All uploads must be identified prior to transfer)\n\r");
      door.send("ONE.ZIP\rThe first file\r");
      await(door, "[A]nother File  [!] Abort? \r\n", at);
      door.send("ATWO.ZIP\rThe second file\rS");
    } else {
      door.send("ZONE.ZIP\rYATWO.ZIP\rYS");
    }
    await(door, start_marker);
    const int line = client.start();
    std::vector<std::string> argv{"rz", "-q"};
    if (upload_) argv = {"sz", "-q", "ONE.ZIP", "TWO.ZIP"};
    pid_t peer = e2e::start(argv, bbs_.path("CALLER"), line, line);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));

    // The line drops.
    shutdown(door.caller_fd(), SHUT_RDWR);
    const steady::time_point hung_up = steady::now();
    kill(peer, SIGKILL);
    e2e::finish(peer);
    client.relay.finish(nullptr);

    const int left_ms =
        5000 -
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - hung_up).count());
    EXPECT_EQ(door.wait(std::max(left_ms, 0)), 0) << "the door did not end within 5 s";
    EXPECT_EQ(e2e::group_members(door.pid()), std::vector<pid_t>{}) << "processes left behind";
    check_books();
  }

 private:
  // A file booked (counted, logged, listed) must be there whole where it
  // went.
  void check_books() {
    const std::string log = bbs_.read(upload_ ? "UP.LOG" : "DOWN.LOG").value_or("");
    const std::string listing = bbs_.listing(upload_ ? "UPLOAD" : "FILES\\A");
    for (const Sent& f : files_) {
      const std::string arrived =
          bbs_.read((upload_ ? "UPLOAD/" : "CALLER/") + f.name).value_or("");
      const bool whole = arrived == f.bytes;
      const bool logged = log.find("JOHN SMITH  " + f.name + " ") != std::string::npos;
      const bool listed = upload_ ? listing.find(f.name + " The ") != std::string::npos
                                  : listing.find(f.name + " [001]") != std::string::npos;
      EXPECT_EQ(logged, listed) << f.name << " booked in part; log:\n"
                                << log << "listing:\n"
                                << listing;
      if (logged || listed) {
        EXPECT_TRUE(whole) << f.name << " booked, " << arrived.size() << " of " << f.bytes.size()
                           << " bytes arrived";
      }
    }
  }

  bool upload_;
  unsigned seed_;
  TransferBbs bbs_;
  std::vector<Sent> files_;
  std::unique_ptr<DoorProcess> door_;
};

class RelayHangUps : public ::testing::TestWithParam<int> {};

TEST_P(RelayHangUps, EveryDoorEndsLeavesNothingAndBooksWhatArrived) {
  if (access("/usr/bin/sz", X_OK) != 0 || access("/usr/bin/rz", X_OK) != 0)
    GTEST_SKIP() << "lrzsz is not installed";
  const int count = setting("VK_RELAY_HANGUPS", 200);
  const unsigned base = static_cast<unsigned>(setting("VK_RELAY_SEED", 1994));
  for (int i = GetParam(); i < count; i += shards) {
    const unsigned seed = base + static_cast<unsigned>(i);
    std::mt19937 rng(seed);
    const bool upload = i % 2 == 1;
    // From the program's first bytes to past the end of the transfer.
    const int delay_ms = std::uniform_int_distribution<int>(0, 400)(rng);
    SCOPED_TRACE("hang-up " + std::to_string(i) + (upload ? ", upload" : ", download") + " at " +
                 std::to_string(delay_ms) + " ms, seed " + std::to_string(seed));
    HungUpTransfer(upload, seed).run(delay_ms);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, RelayHangUps, ::testing::Range(0, shards));

}  // namespace
}  // namespace vk::testing
