// Paths on the real file system: drives, letter case, links, the current
// and work directories.
#include "platform/host_files_fixture.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(HostFilesTest, AnExactMatchWinsOverOtherSpellings) {
  dir_.write("c/foo", "lower");
  dir_.write("c/FOO", "upper");
  HostFileSystem f = fs();
  EXPECT_EQ(f.read_file("C:\\foo"), "lower");
  EXPECT_EQ(f.read_file("C:\\FOO"), "upper");
  EXPECT_EQ(f.read_file("C:\\Foo"), "upper");  // the first in name order
}

TEST_F(HostFilesTest, NewNamesAreCreatedAsSpelled) {
  HostFileSystem f = fs();
  ASSERT_TRUE(f.replace_file("C:\\SUB\\NewFile.Dil", "x"));
  ASSERT_TRUE(f.make_directory("c:\\sub\\Upload"));
  EXPECT_TRUE(dir_.has("c/sub/NewFile.Dil"));
  EXPECT_TRUE(dir_.has("c/sub/Upload"));
  EXPECT_EQ(f.host_path("C:\\SUB\\NEWFILE.DIL"), dir_ / "c/sub/NewFile.Dil");
  EXPECT_EQ(f.host_path("C:\\SUB\\Later.Txt"), dir_ / "c/sub/Later.Txt");
}

TEST_F(HostFilesTest, AnUnmappedDriveIsNotFoundAndReportedOnce) {
  std::vector<std::string> reports;
  HostFileSystem f(drives_, [&](const std::string& m) { reports.push_back(m); });
  EXPECT_FALSE(f.exists("Q:\\FILE"));
  EXPECT_EQ(f.open("q:\\FILE", OpenMode::create), nullptr);
  EXPECT_FALSE(f.set_drive('Q'));
  EXPECT_EQ(f.free_space("Q:"), std::nullopt);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], HasSubstr("Q:"));
  EXPECT_THAT(reports[0], HasSubstr("VESKALIN_DRIVE_Q"));
}

TEST_F(HostFilesTest, LinksLeadingOffTheDriveAreNotFollowed) {
  dir_.write("outside/secret", "s");
  dir_.write("c/sub/inner", "i");
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "c/out").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside/secret").c_str(), (dir_ / "c/secret").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir_ / "c/alias").c_str()), 0);
  HostFileSystem f = fs();
  EXPECT_FALSE(f.exists("C:\\OUT\\SECRET"));
  EXPECT_EQ(f.read_file("C:\\SECRET"), std::nullopt);
  EXPECT_EQ(f.open("C:\\OUT\\NEW", OpenMode::create), nullptr);
  EXPECT_FALSE(dir_.has("outside/NEW"));
  EXPECT_EQ(f.read_file("C:\\ALIAS\\INNER"), "i");
  std::vector<std::string> found;
  for (const FoundFile& ff : f.find("C:\\*.*")) found.push_back(ff.name);
  EXPECT_THAT(found, ElementsAre());
  // Host paths outside any drive work as they stand.
  EXPECT_EQ(f.read_file(dir_ / "outside/secret"), "s");
}

// Names relative to the current directory stay on its drive: ".." stops at
// the drive's root and a link leading off the drive is not followed, from
// the drive's root or from a directory below it.
TEST_F(HostFilesTest, RelativeNamesStayOnTheCurrentDrive) {
  dir_.write("outside/secret", "s");
  dir_.write("c/sub/inner", "i");
  dir_.write("c/NOTE", "root");
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "c/sub/out").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside/secret").c_str(), (dir_ / "c/sub/secret").c_str()), 0);
  ASSERT_EQ(symlink("inner", (dir_ / "c/sub/alias").c_str()), 0);
  HostFileSystem f = fs();
  ASSERT_TRUE(f.set_drive('C'));
  ASSERT_TRUE(f.change_directory("C:\\SUB"));
  EXPECT_EQ(f.read_file("OUT\\SECRET"), std::nullopt);
  EXPECT_EQ(f.read_file("secret"), std::nullopt);
  EXPECT_FALSE(f.exists("out\\secret"));
  EXPECT_EQ(f.read_file("..\\..\\outside\\secret"), std::nullopt);
  EXPECT_EQ(f.read_file("..\\..\\NOTE"), "root");
  EXPECT_EQ(f.read_file("ALIAS"), "i");
  EXPECT_EQ(f.read_file("inner"), "i");
  ASSERT_TRUE(f.change_directory(".."));
  EXPECT_EQ(f.read_file("SUB\\OUT\\SECRET"), std::nullopt);
  EXPECT_EQ(f.read_file("..\\outside\\secret"), std::nullopt);
  EXPECT_EQ(f.current_directory(), "C:\\");
}

// A drive's remembered directory that has since been replaced by a link off
// the drive is not gone into: a path relative to the drive starts at its root.
TEST_F(HostFilesTest, ARememberedDirectoryNowALinkOffTheDriveIsLeft) {
  dir_.mkdir("d");
  dir_.mkdir("c/here");
  dir_.write("c/NOTE", "root");
  dir_.write("outside/NOTE", "secret");
  drives_.host['D' - 'A'] = dir_ / "d";
  HostFileSystem f = fs();
  ASSERT_TRUE(f.set_drive('C'));
  ASSERT_TRUE(f.change_directory("C:\\HERE"));
  ASSERT_TRUE(f.set_drive('D'));
  ASSERT_EQ(rmdir((dir_ / "c/here").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "c/here").c_str()), 0);
  EXPECT_EQ(f.read_file("C:NOTE"), "root");
}

// What is kept from earlier in a run (a drive's root, the current
// directory, a directory's listing for case-insensitive names) is checked
// against the directory really there: one renamed, replaced by another or
// by a link off the drive is judged as it is now.
TEST_F(HostFilesTest, DirectoriesRenamedOrReplacedDuringARunAreJudgedAsTheyAreNow) {
  dir_.mkdir("c/area");
  dir_.write("c/area/Old.Txt", "old");
  dir_.write("c/area/NOTE", "area");
  dir_.write("outside/Old.Txt", "secret");
  dir_.write("outside/NOTE", "secret");
  dir_.mkdir("e1");
  dir_.mkdir("e2");
  dir_.write("e1/NOTE", "one");
  dir_.write("e2/NOTE", "two");
  ASSERT_EQ(symlink("e1", (dir_ / "e").c_str()), 0);
  drives_.host['E' - 'A'] = dir_ / "e";
  // The listings are kept only once the directory's change time has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  HostFileSystem f = fs();
  ASSERT_TRUE(f.set_drive('C'));
  ASSERT_TRUE(f.change_directory("C:\\AREA"));
  EXPECT_EQ(f.read_file("C:\\AREA\\OLD.TXT"), "old");  // listed to match the name
  EXPECT_EQ(f.read_file("note"), "area");
  EXPECT_EQ(f.find_names("C:\\AREA\\*.*").size(), 2u);

  // A drive mapped through a link that is turned elsewhere: the drive is
  // where the link leads now.
  EXPECT_EQ(f.read_file("E:\\NOTE"), "one");
  ASSERT_EQ(unlink((dir_ / "e").c_str()), 0);
  ASSERT_EQ(symlink("e2", (dir_ / "e").c_str()), 0);
  EXPECT_EQ(f.read_file("E:\\NOTE"), "two");

  // A file made in a listed directory is seen, under any spelling.
  dir_.write("c/area/Late.Txt", "late");
  EXPECT_EQ(f.read_file("C:\\AREA\\LATE.TXT"), "late");

  // The current directory renamed, a link off the drive in its place: names
  // relative to it are still looked for where the program really is.
  ASSERT_EQ(rename((dir_ / "c/area").c_str(), (dir_ / "c/moved").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "c/area").c_str()), 0);
  EXPECT_EQ(f.read_file("NOTE"), "area");
  EXPECT_EQ(f.read_file("old.txt"), "old");
  EXPECT_EQ(f.current_directory(), "C:\\moved");
  // Its old name now leads off the drive: nothing there is reached.
  EXPECT_EQ(f.read_file("C:\\AREA\\OLD.TXT"), std::nullopt);
  EXPECT_EQ(f.read_file("C:\\AREA\\Old.Txt"), std::nullopt);
  EXPECT_EQ(f.open("C:\\AREA\\NEW", OpenMode::create), nullptr);
  EXPECT_FALSE(dir_.has("outside/NEW"));

  // Another directory under the old name: its own names, not the listing
  // of the one that had the name before.
  ASSERT_EQ(unlink((dir_ / "c/area").c_str()), 0);
  dir_.mkdir("c/area");
  dir_.write("c/area/OTHER.TXT", "other");
  EXPECT_EQ(f.read_file("C:\\AREA\\OLD.TXT"), std::nullopt);
  EXPECT_EQ(f.read_file("C:\\AREA\\other.txt"), "other");
  EXPECT_EQ(f.host_path("C:\\AREA\\old.txt"), dir_ / "c/area/old.txt");

  // The drive's root renamed and a link off the drive put in its place: the
  // drive is now where its mapping leads, and ".." stops there.
  ASSERT_TRUE(f.set_drive('C'));
  ASSERT_EQ(rename((dir_ / "c").c_str(), (dir_ / "c-old").c_str()), 0);
  dir_.mkdir("d");
  dir_.write("d/NOTE", "new root");
  ASSERT_EQ(symlink((dir_ / "d").c_str(), (dir_ / "c").c_str()), 0);
  EXPECT_EQ(f.read_file("C:\\NOTE"), "new root");
  EXPECT_EQ(f.read_file("C:\\..\\outside\\NOTE"), std::nullopt);
  EXPECT_EQ(f.read_file("C:\\MOVED\\NOTE"), std::nullopt);
  EXPECT_EQ(f.read_file("C:\\..\\..\\NOTE"), "new root");
}

// A path found earlier in the run is not walked again while its host path
// leads to the entry it found; whatever has changed on the way since (the
// file replaced or removed, a directory replaced by a link off the drive,
// the current directory changed, a link turned elsewhere) is judged as it
// is now when the path is used again.
TEST_F(HostFilesTest, APathFoundEarlierIsJudgedAsItIsNowWhenUsedAgain) {
  dir_.mkdir("c/area");
  dir_.write("c/area/Note.Txt", "first");
  dir_.write("outside/NOTE.txt", "secret");
  dir_.write("c/TOP", "top");
  dir_.mkdir("c/other");
  dir_.write("c/other/TOP", "other top");
  dir_.write("c/sub/ONE", "one");
  dir_.write("c/sub/TWO", "two");
  ASSERT_EQ(symlink("sub/ONE", (dir_ / "c/LINK").c_str()), 0);
  HostFileSystem f = fs();
  ASSERT_TRUE(f.set_drive('C'));
  EXPECT_EQ(f.read_file("C:\\AREA\\NOTE.TXT"), "first");
  EXPECT_EQ(f.read_file("TOP"), "top");
  EXPECT_EQ(f.read_file("C:\\LINK"), "one");

  // Replaced by a rename over it: the new file.
  dir_.write("c/area/new", "second");
  ASSERT_EQ(rename((dir_ / "c/area/new").c_str(), (dir_ / "c/area/Note.Txt").c_str()), 0);
  EXPECT_EQ(f.read_file("C:\\AREA\\NOTE.TXT"), "second");
  // Removed, then made again in another spelling.
  ASSERT_EQ(unlink((dir_ / "c/area/Note.Txt").c_str()), 0);
  EXPECT_FALSE(f.exists("C:\\AREA\\NOTE.TXT"));
  dir_.write("c/area/NOTE.txt", "third");
  EXPECT_EQ(f.read_file("C:\\AREA\\NOTE.TXT"), "third");
  EXPECT_EQ(f.host_path("C:\\AREA\\NOTE.TXT"), dir_ / "c/area/NOTE.txt");
  // The directory on the way renamed and a link off the drive put in its
  // place, where a file of that very spelling lies: nothing is reached.
  ASSERT_EQ(rename((dir_ / "c/area").c_str(), (dir_ / "c/moved").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "c/area").c_str()), 0);
  EXPECT_EQ(f.read_file("C:\\AREA\\NOTE.TXT"), std::nullopt);
  EXPECT_FALSE(f.exists("C:\\AREA\\NOTE.TXT"));
  // A link turned elsewhere leads where it leads now.
  ASSERT_EQ(unlink((dir_ / "c/LINK").c_str()), 0);
  ASSERT_EQ(symlink("sub/TWO", (dir_ / "c/LINK").c_str()), 0);
  EXPECT_EQ(f.read_file("C:\\LINK"), "two");
  // Another current directory: a relative name is looked for there.
  ASSERT_TRUE(f.change_directory("C:\\OTHER"));
  EXPECT_EQ(f.read_file("TOP"), "other top");
}

TEST_F(HostFilesTest, HostPathsWorkAsTheyStand) {
  dir_.write("outside/Mixed.Txt", "m");
  ASSERT_EQ(chdir((dir_ / "outside").c_str()), 0);
  HostFileSystem f = fs();
  EXPECT_EQ(f.current_drive(), 0);
  EXPECT_EQ(f.current_directory(), dir_ / "outside");
  EXPECT_EQ(f.read_file("Mixed.Txt"), "m");
  EXPECT_EQ(f.read_file("MIXED.TXT"), "m");
  EXPECT_EQ(f.read_file("../outside/mixed.txt"), "m");
  EXPECT_EQ(f.read_file(dir_ / "outside/Mixed.Txt"), "m");
}

TEST_F(HostFilesTest, TheCurrentDriveIsTheInnermostMappedDirectory) {
  drives_.host['E' - 'A'] = dir_ / "c/sub";
  HostFileSystem f = fs();
  ASSERT_EQ(chdir((dir_ / "c").c_str()), 0);
  EXPECT_EQ(f.current_drive(), 'C');
  ASSERT_EQ(chdir((dir_ / "c/sub").c_str()), 0);
  EXPECT_EQ(f.current_drive(), 'E');
  EXPECT_EQ(f.current_directory(), "E:\\");
}

// A tool working through a directory names it once: the names in it are
// found as any path finds them (letter case, links, the drive's bounds),
// and a change to the directory's own path meanwhile (moved, a link leading
// off the drive put in its place) leads nothing out of the directory found.
TEST_F(HostFilesTest, WorkingInADirectoryFindsItsNamesAsAnyPathDoes) {
  dir_.mkdir("c/area");
  dir_.write("c/area/FILES.BBS", "listing");
  dir_.write("c/area/lower.zip", "zip");
  dir_.mkdir("outside");
  dir_.write("outside/SECRET", "secret");
  dir_.write("outside/FILES.BBS", "not the listing");
  ASSERT_EQ(symlink((dir_ / "outside/SECRET").c_str(), (dir_ / "c/area/ESCAPE").c_str()), 0);
  ASSERT_EQ(symlink("FILES.BBS", (dir_ / "c/area/INSIDE").c_str()), 0);
  struct Case {
    const char* path;
    std::optional<std::string> contents;
  };
  const Case cases[] = {
      {"C:\\AREA\\FILES.BBS", "listing"},
      {"C:\\AREA\\files.bbs", "listing"},
      {"C:/AREA/LOWER.ZIP", "zip"},
      {"C:\\AREA\\INSIDE", "listing"},
      {"C:\\AREA\\ESCAPE", std::nullopt},
      {"C:\\AREA\\NONE", std::nullopt},
      {"C:\\AREA\\..\\AREA\\FILES.BBS", "listing"},
  };
  HostFileSystem plain = fs(), working = fs();
  working.work_in("C:\\AREA");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(working.read_file(c.path), c.contents);
    EXPECT_EQ(plain.read_file(c.path), c.contents);
    EXPECT_EQ(working.exists(c.path), c.contents.has_value());
    EXPECT_EQ(working.host_path(c.path), plain.host_path(c.path));
  }

  ASSERT_EQ(rename((dir_ / "c/area").c_str(), (dir_ / "c/moved").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "c/area").c_str()), 0);
  // Read in the directory found, never through the link.
  EXPECT_EQ(working.read_file("C:\\AREA\\FILES.BBS"), "listing");
  EXPECT_FALSE(working.exists("C:\\AREA\\SECRET"));
  EXPECT_FALSE(plain.exists("C:\\AREA\\SECRET"));
  // A write goes by the path, which leads off the drive now: refused.
  EXPECT_FALSE(
      working.replace_file("C:\\AREA\\FILES.BBS", "written", FileSystem::Flush::by_system));
  EXPECT_EQ(dir_.read("outside/FILES.BBS"), "not the listing");
  EXPECT_EQ(dir_.read("c/moved/FILES.BBS"), "listing");
  // Named again, the directory is looked for again.
  working.work_in("C:\\AREA");
  EXPECT_FALSE(working.exists("C:\\AREA\\SECRET"));
  EXPECT_FALSE(working.read_file("C:\\AREA\\FILES.BBS").has_value());
}

}  // namespace
}  // namespace vk
