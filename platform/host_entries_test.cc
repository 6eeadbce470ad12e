// A directory's entries on the real file system, and its free space.
#include "platform/host_files_fixture.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(HostFilesTest, FreeSpaceOfADriveOrOfWhereAFileWouldGo) {
  HostFileSystem f = fs();
  std::optional<std::uint64_t> drive = f.free_space("C:");
  ASSERT_TRUE(drive.has_value());
  EXPECT_GT(*drive, 0u);
  std::optional<std::uint64_t> file = f.free_space("C:\\SUB\\NOT_YET.ZIP");
  ASSERT_TRUE(file.has_value());
  // Both name the same file system; other writers may change it a little.
  EXPECT_LT(*drive > *file ? *drive - *file : *file - *drive, 64u << 20);
  EXPECT_TRUE(f.free_space("C:\\NOT\\MADE\\YET\\").has_value());
}

TEST_F(HostFilesTest, AnEntryIsTheDirectorysOwnNameNeverFollowed) {
  dir_.mkdir("c/up");
  dir_.write("c/sub/listed.zip", "a listed file");
  dir_.write("c/up/Mine.Zip", "12345");
  dir_.mkdir("c/up/dir");
  ASSERT_EQ(symlink((dir_ / "c/sub/listed.zip").c_str(), (dir_ / "c/up/LISTED.ZIP").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "c/sub/gone").c_str(), (dir_ / "c/up/DANGLING").c_str()), 0);
  HostFileSystem f = fs();
  struct Case {
    const char* name;
    DirEntry::Type type;
    const char* spelled;
    std::uint64_t size;
  } cases[] = {
      {"MINE.ZIP", DirEntry::Type::file, "Mine.Zip", 5},
      {"listed.zip", DirEntry::Type::link, "LISTED.ZIP", 0},
      {"DANGLING", DirEntry::Type::link, "DANGLING", 0},
      {"DIR", DirEntry::Type::other, "dir", 0},
      {"NONE.ZIP", DirEntry::Type::none, "", 0},
      {"..", DirEntry::Type::none, "", 0},
      {"DIR\\..\\MINE.ZIP", DirEntry::Type::none, "", 0},
  };
  for (const Case& c : cases) {
    DirEntry e = f.entry("C:\\UP", c.name);
    EXPECT_EQ(e.type, c.type) << c.name;
    EXPECT_EQ(e.name, c.spelled) << c.name;
    EXPECT_EQ(e.size, c.size) << c.name;
  }
  // Removing the link takes the link, never the listed file it leads to;
  // a directory is never removed.
  EXPECT_TRUE(f.remove_entry("C:\\UP", "LISTED.ZIP"));
  EXPECT_FALSE(dir_.has("c/up/LISTED.ZIP"));
  EXPECT_EQ(dir_.read("c/sub/listed.zip"), "a listed file");
  EXPECT_TRUE(f.remove_entry("C:\\UP", "dangling"));
  EXPECT_FALSE(f.remove_entry("C:\\UP", "DIR"));
  EXPECT_TRUE(f.remove_entry("C:\\UP", "mine.zip"));
  EXPECT_FALSE(dir_.has("c/up/Mine.Zip"));
  EXPECT_TRUE(dir_.has("c/up/dir"));
}

}  // namespace
}  // namespace vk
