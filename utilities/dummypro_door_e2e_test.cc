// DUMMYPRO named as the program of the door's protocol Z: the door starts
// it for a download, its text reaches the caller over the link, and it
// leaves the transfer log as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

TEST(DummyproAsProtocol, ReachesTheCallerAndLogsNothing) {
  TransferBbs bbs;
  std::filesystem::create_symlink(std::string(VK_BIN_DIR) + "/dummypro", bbs.path("dummypro"));
  bbs.proto.p[0][0] = "dummypro";
  bbs.proto.p[0][1] = "%3";
  bbs.add_file("FILES\\A", "FOO.ZIP", 2048, {"FOO", "ANN UPLOADER", 3});
  bbs.write_setup();

  DoorProcess door(bbs, bbs.options());
  door.send("ZFOO.ZIP\rYS");
  await(door, "\n\n\n\n\n                                DUMMYPRO PROTOCOL\n\n\n\n\n\n\n\n");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.read("DSZLOG").value_or(""), "");
}

// With no caller on a line, the protocol program writes to the local screen
// the door shows its own text on: the door's text from before the start is
// out first, and the program's text follows it.
TEST(DummyproAsProtocol, OnTheLocalScreenItFollowsTheDoorsText) {
  TransferBbs bbs;
  std::filesystem::create_symlink(std::string(VK_BIN_DIR) + "/dummypro", bbs.path("dummypro"));
  bbs.proto.p[0][0] = "dummypro";
  bbs.proto.p[0][1] = "%3";
  bbs.config.port = 0;
  bbs.add_file("FILES\\A", "FOO.ZIP", 2048, {"FOO", "ANN UPLOADER", 3});
  bbs.write_setup();

  DoorProcess door(bbs, bbs.console_options());
  door.local_keys("ZFOO.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(door.transcript().find("Start your transfer now.....\n\r"
                                   "\n\n\n\n\n                                DUMMYPRO PROTOCOL\n"),
            std::string::npos)
      << door.transcript();
}

}  // namespace
}  // namespace vk::testing
