#include "platform/dir_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/mem_files.h"
#include "testing/run.h"

namespace vk {
namespace {

// The index gives the answer find(dir\NAME.*) gives, for every kind of name.
TEST(DirIndex, AgreesWithFind) {
  MemFileSystem fs;
  for (const char* name : {"FOO.ZIP", "bar.arj", "NOEXT", "TWO.DOT.GZ", "X"})
    fs.put(std::string("C:\\D\\") + name, "");
  fs.make_directory("C:\\D\\SUBDIR");
  DirIndex index = DirIndex::of(fs, "C:\\D");
  for (const char* part : {"FOO", "foo", "BAR", "NOEXT", "TWO.DOT", "TWO", "X", "SUBDIR", "FO",
                           "FOO.ZIP", "F*", "*", "?", "B?R", "Q*", ""}) {
    bool found = !fs.find(std::string("C:\\D\\") + part + ".*").empty();
    EXPECT_EQ(index.has(part), found) << part;
  }
}

// On the host the index is built from the cheaper name listing: it must
// name exactly the files find lists, links and all, on a drive and off it.
TEST(DirIndex, HostNameListingIsFindsListing) {
  TempDir dir;
  for (const char* name :
       {"c/d/FOO.ZIP", "c/d/bar.arj", "c/d/.hidden", "c/outside.txt", "x/far.txt"})
    write_file(dir.path() / name, "");
  std::filesystem::create_directories(dir.path() / "c/d/SUB.DIR");
  std::filesystem::create_symlink("FOO.ZIP", dir.path() / "c/d/LINK.ZIP");
  std::filesystem::create_symlink("../outside.txt", dir.path() / "c/d/UP.TXT");
  std::filesystem::create_symlink(dir / "x/far.txt", dir.path() / "c/d/FAR.TXT");
  std::filesystem::create_symlink("SUB.DIR", dir.path() / "c/d/DIRLINK");
  std::filesystem::create_symlink("nothing", dir.path() / "c/d/DANGLING");
  DriveMap drives;
  drives.host['C' - 'A'] = dir / "c";
  HostFileSystem fs(drives);
  for (std::string pattern :
       {dir / "c/d/*.*", std::string("C:\\D\\*.*"), std::string("C:\\D\\F*.*")}) {
    std::vector<std::string> found;
    for (const FoundFile& f : fs.find(pattern)) found.push_back(f.name);
    std::vector<std::string> names = fs.find_names(pattern);
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, found) << pattern;
    EXPECT_FALSE(found.empty()) << pattern;
  }
  // Off the drive the link to a file elsewhere counts; on it, it does not.
  std::vector<std::string> on_drive = fs.find_names("C:\\D\\*.*");
  EXPECT_EQ(std::count(on_drive.begin(), on_drive.end(), "FAR.TXT"), 0);
  EXPECT_EQ(std::count(on_drive.begin(), on_drive.end(), "LINK.ZIP"), 1);
  EXPECT_TRUE(DirIndex::of(fs, "C:\\D").has("up"));
  EXPECT_FALSE(DirIndex::of(fs, "C:\\D").has("SUB"));
}

TEST(DirIndex, MissingDirectoryHoldsNothing) {
  MemFileSystem fs;
  EXPECT_FALSE(DirIndex::of(fs, "C:\\NOWHERE").has("FOO"));
}

}  // namespace
}  // namespace vk
