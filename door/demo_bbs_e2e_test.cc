// The demonstration BBS as scripts/demo runs it, a local visit: the advice
// it gives (ask for TETRIS.ZIP, or for *ZIP) finds the files it names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

TEST(DemoBbs, TheAdviceFindsWhatItNames) {
  TempBbs bbs;
  ASSERT_EQ(std::system((std::string(VK_BIN_DIR) + "/vk_demo_bbs " + bbs.dir()).c_str()), 0);
  DoorOptions options;
  options.caller = false;  // the sysop at the console, keys on standard input
  options.args = {"--dropfile=LOCAL/DOOR32.SYS"};
  DoorProcess door(bbs, options);
  door.local_keys("D*ZIP\rYAY!");
  EXPECT_EQ(door.wait(), 0);
  std::string screen = plain(door.transcript());
  std::size_t first = screen.find("PKZIP204.EXE  4000 Bytes  1 Point File");
  std::size_t second = screen.find("UNZIP60.EXE  3000 Bytes  1 Point File");
  EXPECT_NE(first, std::string::npos) << screen;
  EXPECT_NE(second, std::string::npos) << screen;
  EXPECT_LT(first, second);

  DoorProcess tetris(bbs, options);
  tetris.local_keys("DTETRIS.ZIP\rN!");
  EXPECT_EQ(tetris.wait(), 0);
  EXPECT_NE(plain(tetris.transcript()).find("TETRIS.ZIP  30000 Bytes  3 Point File"),
            std::string::npos);
}

// Its .ZIP files are real archives, of the sizes the listings and the
// transfers go by: unzip tests each one whole.
TEST(DemoBbs, TheArchivesAreZipArchivesOfTheirSizes) {
  TempBbs bbs;
  ASSERT_EQ(std::system((std::string(VK_BIN_DIR) + "/vk_demo_bbs " + bbs.dir()).c_str()), 0);
  struct Case {
    const char* path;
    std::uintmax_t size;
  } cases[] = {
      {"FILES1/VIEWER12.ZIP", 12000}, {"FILES2/TETRIS.ZIP", 30000}, {"FILES2/CHESS.ZIP", 45000}};
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::file_size(bbs.path(c.path)), c.size) << c.path;
    EXPECT_EQ(std::system(("unzip -tqq " + bbs.path(c.path) + " >/dev/null").c_str()), 0) << c.path;
  }
}

}  // namespace
}  // namespace vk::testing
