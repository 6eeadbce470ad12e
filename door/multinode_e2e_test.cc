// Two real doors at once against one USERS.DIL, one FILES.BBS and one set
// of logs: the two nodes download the same file over and over, paying the
// same uploader; no booking may be lost to the other node's.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/multinode_fixture.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

TEST(MultiNode, NoBookingIsLost) {
  constexpr int visits = 4;      // per node
  constexpr int per_visit = 10;  // FOO.ZIP selected ten times in each visit
  TransferBbs shared;            // drive C: the files, USERS.DIL and the logs
  shared.config.system_log = "C:\\SYSTEM.LOG";
  shared.config.down_log = "C:\\DOWN.LOG";
  two_callers_and_an_uploader(shared);
  shared.proto.batch = per_visit;
  // The protocol of each node waits for the other's, so that the two
  // nodes book their downloads at the same moment.
  shared.protocol_action(
      "touch \"$PWD/READY.$VK_VISIT\"\n"
      "\"$VK_AWAIT\" \"$VK_OTHER\" \"READY.$VK_VISIT\" 1 10\n");
  shared.write_setup();

  // Each node has its own directory with its own drop file; USERS.DIL
  // there is the shared one.
  TempBbs node[2];
  for (int n = 0; n < 2; ++n) {
    node[n].write_config(shared.config);
    node[n].write_protocols({shared.proto});
    ExitInfo info = shared.exitinfo;
    info.name = callers[n];
    node[n].write("EXITINFO.BBS", exitinfo_bytes(info));
    node[n].write("DF.CTL", "C:\\FILES\\A\r\n");
    node[n].write("DSZLOG", "");
    std::filesystem::create_symlink(shared.path("USERS.DIL"), node[n].path("USERS.DIL"));
  }

  std::string keys = "ZFOO.ZIP\rY";
  for (int i = 1; i < per_visit; ++i) keys += "AFOO.ZIP\rY";
  keys += "S";
  for (int v = 0; v < visits; ++v) {
    std::unique_ptr<DoorProcess> doors[2];
    for (int n = 0; n < 2; ++n) {
      DoorOptions o = shared.options({"-n" + std::to_string(n + 1)});
      o.env["VESKALIN_DRIVE_C"] = shared.dir();
      o.env["VK_OTHER"] = node[1 - n].dir();
      o.env["VK_VISIT"] = std::to_string(v);
      o.env["VK_AWAIT"] = std::string(VK_BIN_DIR) + "/vk_await_files";
      doors[n] = std::make_unique<DoorProcess>(node[n], o);
      doors[n]->send(keys);
    }
    // Both doors' output is read as it comes, each in a thread of its own,
    // so that neither waits for the test to read the other's.
    int status[2] = {-1, -1};
    std::thread second([&] { status[1] = doors[1]->wait(30000); });
    status[0] = doors[0]->wait(30000);
    second.join();
    ASSERT_EQ(status[0], 0);
    ASSERT_EQ(status[1], 0);
  }

  const int bookings = 2 * visits * per_visit;
  char counter[8];
  std::snprintf(counter, sizeof counter, "[%03d]", bookings);
  EXPECT_EQ(shared.listing("FILES\\A"), "FOO.ZIP " + std::string(counter) + " A file\r\n");
  std::vector<user_entry> users = shared.users_now();
  ASSERT_EQ(users.size(), 4u);
  EXPECT_EQ(users[1].user.credit, 1000 - visits * per_visit);
  EXPECT_EQ(users[2].user.credit, 1000 - visits * per_visit);
  EXPECT_EQ(users[3].user.credit, 10 + 2 * bookings);
  EXPECT_EQ(users[3].user.down, 1 + 2 * bookings);
  // Every log line whole: appends of the two nodes never mix.
  std::vector<std::string> down = shared.log_lines("DOWN.LOG");
  ASSERT_EQ(down.size(), static_cast<std::size_t>(bookings));
  int john = 0;
  for (const std::string& line : down) {
    bool is_john = line.find("  ZMODEM  JOHN SMITH  FOO.ZIP 1500 bytes") != std::string::npos;
    bool is_mary = line.find("  ZMODEM  MARY JONES  FOO.ZIP 1500 bytes") != std::string::npos;
    EXPECT_TRUE(is_john != is_mary) << line;
    john += is_john;
  }
  EXPECT_EQ(john, visits * per_visit);
}

}  // namespace
}  // namespace vk::testing
