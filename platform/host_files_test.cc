// What only the real file system has: host names, links, other processes.
#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "testing/temp_dir.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    dir_.mkdir("c");
    dir_.mkdir("c/sub");
    dir_.mkdir("outside");
    drives_.host['C' - 'A'] = dir_ / "c";
  }
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }

  HostFileSystem fs() { return HostFileSystem(drives_); }

  TempDir dir_;
  DriveMap drives_;
  std::string old_cwd_;
};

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

TEST_F(HostFilesTest, ReplaceKeepsPermissionsAndLeavesNothingBehind) {
  dir_.write("c/cfg", "old");
  ASSERT_EQ(chmod((dir_ / "c/cfg").c_str(), 0640), 0);
  HostFileSystem f = fs();
  ASSERT_TRUE(f.replace_file("C:\\CFG", "new contents"));
  EXPECT_EQ(dir_.read("c/cfg"), "new contents");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "c/cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::vector<std::string> all;
  DIR* d = opendir((dir_ / "c").c_str());
  while (dirent* e = readdir(d))
    if (e->d_name != directory_lock_file) all.push_back(e->d_name);
  closedir(d);
  EXPECT_THAT(all, ::testing::UnorderedElementsAre(".", "..", "cfg", "sub"));
}

// The names in a directory of the test area, "." and ".." left out, and
// the lock file that replacements keep there.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> all;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (std::string_view n = e->d_name; n != "." && n != ".." && n != directory_lock_file)
      all.push_back(e->d_name);
  if (d) closedir(d);
  return all;
}

ino_t inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(HostFilesTest, ABackUpSharesNothingWithTheReplacedFile) {
  struct Case {
    const char* what;
    bool second_name;  // the listing has another name, which keeps the old bytes
  };
  for (const Case& c : {Case{"a file with one name", false}, Case{"a file with two names", true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("files.bbs", "old listing");
    dir.write("files.bak", "older back-up");
    if (c.second_name) {
      ASSERT_EQ(link((dir / "files.bbs").c_str(), (dir / "other").c_str()), 0);
    }
    HostFileSystem f{DriveMap{}};
    ASSERT_EQ(f.replace_with_backup(dir / "FILES.BBS", dir / "FILES.BAK", "new listing"),
              FileSystem::BackupResult::done);
    EXPECT_EQ(dir.read("files.bbs"), "new listing");
    EXPECT_EQ(dir.read("files.bak"), "old listing");
    // Whatever later writes in place to the listing or its other name, the
    // back-up stays as it is.
    EXPECT_NE(inode(dir / "files.bak"), inode(dir / "files.bbs"));
    if (c.second_name) {
      EXPECT_NE(inode(dir / "files.bak"), inode(dir / "other"));
      EXPECT_EQ(dir.read("other"), "old listing");
    }
    std::vector<std::string> want = {"files.bak", "files.bbs"};
    if (c.second_name) want.push_back("other");
    EXPECT_THAT(names_in(dir.path()), ::testing::UnorderedElementsAreArray(want));
  }
}

TEST_F(HostFilesTest, AFileThatCannotBeReplacedKeepsItsOlderBackUp) {
  // A name so long that no temporary name can be made beside it: the new
  // contents cannot be written, and the back-up, made only once they are,
  // is not made either.
  const std::string name(250, 'L');
  dir_.write("c/" + name, "the listing");
  dir_.write("c/FILES.BAK", "older back-up");
  HostFileSystem f = fs();
  EXPECT_EQ(f.replace_with_backup(dir_ / ("c/" + name), dir_ / "c/FILES.BAK", "new"),
            FileSystem::BackupResult::not_written);
  EXPECT_EQ(dir_.read("c/" + name), "the listing");
  EXPECT_EQ(dir_.read("c/FILES.BAK"), "older back-up");
  EXPECT_THAT(names_in(dir_ / "c"), ::testing::UnorderedElementsAre(name, "FILES.BAK", "sub"));

  // No back-up can be made beside the back-up's own over-long name: nothing changes.
  dir_.write("c/cfg", "old");
  EXPECT_EQ(f.replace_with_backup("C:\\CFG", dir_ / ("c/" + name), "new"),
            FileSystem::BackupResult::no_backup);
  EXPECT_EQ(dir_.read("c/cfg"), "old");
  EXPECT_EQ(dir_.read("c/" + name), "the listing");
}

// What a run stopped part-way through replacements leaves: the new
// contents half written, or a second name for the old file.
TEST_F(HostFilesTest, LeftoversOfStoppedReplacementsGoWithTheNextReplacement) {
  dir_.mkdir("c/a");
  dir_.write("c/a/FILES.DIL", "records");
  dir_.write("c/a/FILES.BBS", "listing");
  for (const char* left : {".FILES.DIL.tmp1", ".FILES.DIL.tmp8", ".FILES.BAK.tmp3"})
    dir_.write(std::string("c/a/") + left, "half written");
  ASSERT_EQ(link((dir_ / "c/a/FILES.BBS").c_str(), (dir_ / "c/a/.FILES.BAK.tmp1").c_str()), 0);
  // Not those of a replacement of FILES.DIL: another file's, names of
  // another form, what is no ordinary file.
  const std::vector<std::string> others = {".FILES.BBS.tmp2", ".FILES.DIL.tmp9", ".FILES.DIL.keep",
                                           "FILES.DIL.tmp1",  ".FILES.DIL.tmp4", ".FILES.DIL.tmp5"};
  dir_.write("c/a/.FILES.BBS.tmp2", "x");
  dir_.write("c/a/.FILES.DIL.tmp9", "x");
  dir_.write("c/a/.FILES.DIL.keep", "x");
  dir_.write("c/a/FILES.DIL.tmp1", "x");
  dir_.mkdir("c/a/.FILES.DIL.tmp4");
  ASSERT_EQ(symlink("FILES.DIL", (dir_ / "c/a/.FILES.DIL.tmp5").c_str()), 0);

  HostFileSystem f = fs();
  ASSERT_TRUE(f.replace_file("C:\\A\\FILES.DIL", "new records"));
  std::vector<std::string> want = {"FILES.DIL", "FILES.BBS", ".FILES.BAK.tmp1", ".FILES.BAK.tmp3"};
  want.insert(want.end(), others.begin(), others.end());
  EXPECT_THAT(names_in(dir_ / "c/a"), ::testing::UnorderedElementsAreArray(want));

  // A replacement with a back-up clears the leftovers of both names.
  ASSERT_EQ(f.replace_with_backup("C:\\A\\FILES.BBS", "C:\\A\\FILES.BAK", "new listing"),
            FileSystem::BackupResult::done);
  want = {"FILES.DIL", "FILES.BBS", "FILES.BAK"};
  want.insert(want.end(), others.begin(), others.end());
  want.erase(std::find(want.begin(), want.end(), ".FILES.BBS.tmp2"));
  EXPECT_THAT(names_in(dir_ / "c/a"), ::testing::UnorderedElementsAreArray(want));
  EXPECT_EQ(dir_.read("c/a/FILES.BAK"), "listing");
  EXPECT_EQ(dir_.read("c/a/FILES.BBS"), "new listing");
  EXPECT_EQ(dir_.read("c/a/FILES.DIL"), "new records");
}

// A run that is stopped (not killed) in the middle of a replacement still
// owns its temporary file: another run's replacements of the same file,
// made meanwhile, must leave it alone, and the first run's replacement
// then completes.
TEST_F(HostFilesTest, ALiveRunsTemporaryFileIsNeverTakenForALeftover) {
  dir_.write("c/FILES.DIL", "");
  const std::string big(4 << 20, 'r');
  pid_t pid = fork();
  if (pid == 0) {
    HostFileSystem g(drives_);
    for (int i = 0; i < 100000; ++i)
      if (!g.replace_file("C:\\FILES.DIL", big, FileSystem::Flush::by_system)) _exit(1);
    _exit(0);
  }
  auto temporaries = [&] {
    int n = 0;
    for (const std::string& name : names_in(dir_ / "c")) n += name[0] == '.';
    return n;
  };
  int caught = 0;
  for (int round = 0; round < 2000 && caught < 20; ++round) {
    usleep(500 + round % 7 * 300);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the replacing run failed";
    if (temporaries() > 0) {
      ++caught;
      const std::vector<std::string> before = names_in(dir_ / "c");
      HostFileSystem second(drives_);  // a new run
      ASSERT_TRUE(second.replace_file("C:\\FILES.DIL", "second run"));
      EXPECT_THAT(names_in(dir_ / "c"), ::testing::UnorderedElementsAreArray(before));
    }
    ASSERT_EQ(kill(pid, SIGCONT), 0);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // Killed, not failed: every replacement it made went through.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(caught, 20);
}

// Waits up to ms for a byte on fd.
bool byte_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// A run in another process stopped in the middle of a replacement with a
// back-up, its new listing half made: it has signalled on `ready` and waits
// for ever. `flush` as CNTPREP's.
pid_t stopped_in_replacement(const DriveMap& drives, int ready) {
  pid_t pid = fork();
  if (pid == 0) {
    HostFileSystem g(drives);
    g.replace_with_backup_from(
        "C:\\FILES.BBS", "C:\\FILES.BAK",
        [&](const FileSystem::Put& put) {
          char c = 'R';
          if (!put("half a new listing") || write(ready, &c, 1) != 1) _exit(1);
          for (;;) pause();
          return true;
        },
        FileSystem::Flush::by_system);
    _exit(1);
  }
  return pid;
}

// A child process, killed and reaped at kill_now or when the test ends,
// however it ends.
class KilledAtEnd {
 public:
  explicit KilledAtEnd(pid_t pid) : pid_(pid) {}
  ~KilledAtEnd() { kill_now(); }
  KilledAtEnd(const KilledAtEnd&) = delete;
  KilledAtEnd& operator=(const KilledAtEnd&) = delete;
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

// Runs on two hosts share a directory through a cluster file system, whose
// lock manager carries fcntl locks to every client (and not flock on a
// directory): a live run's temporary file is told from a leftover by the
// fcntl lock it holds on the directory's lock file.
TEST_F(HostFilesTest, ARunInTheMiddleOfAReplacementHoldsTheLockFilesLock) {
  dir_.write("c/FILES.BBS", "listing");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  KilledAtEnd child(stopped_in_replacement(drives_, ready[1]));
  ASSERT_TRUE(byte_within(ready[0], 10000));
  int fd = open((dir_ / ("c/" + std::string(directory_lock_file))).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &fl), 0);
  EXPECT_EQ(fl.l_type, F_RDLCK);
  child.kill_now();
  fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &fl), 0);
  EXPECT_EQ(fl.l_type, F_UNLCK);
  close(fd);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(HostFilesTest, AnotherHostsLiveTemporaryFileStaysUntilItsRunIsGone) {
  dir_.write("c/FILES.DIL", "records");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The other host's run, as the lock file has it: the shared lock on its
  // first byte, one more run in its count, its temporary file.
  pid_t pid = fork();
  if (pid == 0) {
    int fd =
        open((dir_ / ("c/" + std::string(directory_lock_file))).c_str(), O_RDWR | O_CREAT, 0666);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    const char count[8] = {1};
    char c = 'R';
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0 || pwrite(fd, count, 8, 0) != 8) _exit(1);
    dir_.write("c/.FILES.DIL.tmp1", "half written");
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  KilledAtEnd child(pid);
  ASSERT_TRUE(byte_within(ready[0], 10000));
  {
    HostFileSystem f = fs();
    ASSERT_TRUE(f.replace_file("C:\\FILES.DIL", "new records", FileSystem::Flush::by_system));
  }
  EXPECT_THAT(names_in(dir_ / "c"),
              ::testing::UnorderedElementsAre("FILES.DIL", ".FILES.DIL.tmp1", "sub"));
  child.kill_now();
  {
    HostFileSystem f = fs();
    ASSERT_TRUE(f.replace_file("C:\\FILES.DIL", "newer records", FileSystem::Flush::by_system));
  }
  EXPECT_THAT(names_in(dir_ / "c"), ::testing::UnorderedElementsAre("FILES.DIL", "sub"));
  EXPECT_EQ(dir_.read("c/FILES.DIL"), "newer records");
  close(ready[0]);
  close(ready[1]);
}

// Renaming over the old back-up would free it, and a `discard` mount then
// waits for the device inside the rename: the old back-up gets a second
// name before the rename over it, and that name goes once the listing is
// replaced, off the critical path. (What a killed run leaves of it goes
// with the next run: KilledRun's tests.)
TEST_F(HostFilesTest, TheOldBackUpIsFreedOnlyOnceTheReplacementIsDone) {
  dir_.write("c/FILES.BBS", "listing");
  dir_.write("c/FILES.BAK", "older back-up");
  const int old_backup = open((dir_ / "c/FILES.BAK").c_str(), O_RDONLY);
  ASSERT_GE(old_backup, 0);
  const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(in, 0);
  ASSERT_GE(inotify_add_watch(in, (dir_ / "c").c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE), 0);
  {
    HostFileSystem f = fs();
    ASSERT_EQ(f.replace_with_backup("C:\\FILES.BBS", "C:\\FILES.BAK", "new listing",
                                    FileSystem::Flush::by_system),
              FileSystem::BackupResult::done);
  }
  // What happened in the directory, in order: "+name" made, ">name"
  // renamed to, "-name" removed.
  std::vector<std::string> events;
  alignas(inotify_event) char buf[8192];
  for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;)
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      if (ev->len > 0 && ev->name != directory_lock_file)
        events.push_back((ev->mask & IN_CREATE     ? "+"
                          : ev->mask & IN_MOVED_TO ? ">"
                                                   : "-") +
                         std::string(ev->name));
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  close(in);
  auto at = [&](const std::string& e) {
    return std::find(events.begin(), events.end(), e) - events.begin();
  };
  const auto n = static_cast<long>(events.size());
  ASSERT_LT(at("+.FILES.BAK.old1"), n) << ::testing::PrintToString(events);
  EXPECT_LT(at("+.FILES.BAK.old1"), at(">FILES.BAK"));
  EXPECT_LT(at(">FILES.BBS"), at("-.FILES.BAK.old1"));
  EXPECT_LT(at("-.FILES.BAK.old1"), n);
  struct stat st {};
  ASSERT_EQ(fstat(old_backup, &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  close(old_backup);
  EXPECT_THAT(names_in(dir_ / "c"),
              ::testing::UnorderedElementsAre("FILES.BBS", "FILES.BAK", "sub"));
  EXPECT_EQ(dir_.read("c/FILES.BBS"), "new listing");
  EXPECT_EQ(dir_.read("c/FILES.BAK"), "listing");
}

// A second name a killed run left for an old file is only ever an extra
// name: the next replacement in that directory removes it, whichever file
// it was made for (the listing's, say, when only the back-up is replaced).
TEST_F(HostFilesTest, ASecondNameAKilledRunLeftGoesWithAnyReplacementBesideIt) {
  dir_.write("c/FILES.BBS", "listing");
  dir_.write("c/FILES.BAK", "back-up");
  ASSERT_EQ(link((dir_ / "c/FILES.BBS").c_str(), (dir_ / "c/.FILES.BBS.old1").c_str()), 0);
  dir_.write("c/.FILES.BBS.tmp1", "half written");
  // The killed run's count in the lock file: one run not given back.
  dir_.write("c/" + std::string(directory_lock_file), std::string("\x01\0\0\0\0\0\0\0", 8));
  {
    HostFileSystem f = fs();
    ASSERT_TRUE(f.replace_file("C:\\FILES.BAK", "listing", FileSystem::Flush::by_system));
  }
  // The listing's temporary file waits for the listing's own replacement.
  EXPECT_THAT(names_in(dir_ / "c"),
              ::testing::UnorderedElementsAre("FILES.BBS", "FILES.BAK", ".FILES.BBS.tmp1", "sub"));
  EXPECT_EQ(dir_.read("c/FILES.BBS"), "listing");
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

TEST_F(HostFilesTest, ALockHoldsOffAnotherProcessUntilReleased) {
  dir_.write("c/users.dil", std::string(100, 'u'));
  HostFileSystem f = fs();
  std::unique_ptr<File> mine = f.open("C:\\USERS.DIL", OpenMode::update);
  ASSERT_NE(mine, nullptr);
  ASSERT_TRUE(mine->lock(44, 44));
  int got[2];
  ASSERT_EQ(pipe(got), 0);
  pid_t pid = fork();
  if (pid == 0) {
    HostFileSystem g(drives_);
    std::unique_ptr<File> theirs = g.open("C:\\USERS.DIL", OpenMode::update);
    // A range beside the locked one is free at once; the locked one waits.
    bool beside = theirs && theirs->lock(0, 44);
    if (beside) theirs->unlock(0, 44);
    if (!beside || !theirs->lock(50, 10)) _exit(1);
    char c = 'L';
    _exit(write(got[1], &c, 1) == 1 ? 0 : 1);
  }
  close(got[1]);
  EXPECT_FALSE(byte_within(got[0], 200));
  mine->unlock(44, 44);
  EXPECT_TRUE(byte_within(got[0], 5000));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(got[0]);
}

// A tool replacing a file holds the old one from its reading to the
// rename; a node that waited for it to append a line or a record writes it
// into the new file, never into the old one, gone from the directory.
TEST_F(HostFilesTest, AnAppendThatWaitedForAReplacementGoesIntoTheNewFile) {
  dir_.write("c/files.dil", "old");
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  // The node is started before the file is held: a child sharing the
  // holder's open file would share its lock too.
  pid_t pid = fork();
  if (pid == 0) {
    HostFileSystem g(drives_);
    char c = 'R';
    if (read(go[0], &c, 1) != 1 || write(ready[1], &c, 1) != 1) _exit(1);
    _exit(g.append_file("C:\\FILES.DIL", "+node") ? 0 : 1);
  }
  close(go[0]);
  close(ready[1]);
  HostFileSystem f = fs();
  std::unique_ptr<File> held = f.open_locked("C:\\FILES.DIL", OpenMode::update, 0, 0);
  ASSERT_NE(held, nullptr);
  char c = 'G';
  ASSERT_EQ(write(go[1], &c, 1), 1);
  ASSERT_TRUE(byte_within(ready[0], 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the node waits for the lock
  EXPECT_EQ(dir_.read("c/files.dil"), "old");
  ASSERT_TRUE(f.replace_file("C:\\FILES.DIL", "replaced"));
  EXPECT_FALSE(f.still_names(*held, "C:\\FILES.DIL"));
  held.reset();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir_.read("c/files.dil"), "replaced+node");
  close(go[1]);
  close(ready[0]);
}

// An open file is still the one its name leads to until something else
// takes the name: a file renamed over it, its removal, the directory on the
// way renamed with another in its place, or a link there to another file.
TEST_F(HostFilesTest, AnOpenFileIsStillNamedUntilTheNameLeadsElsewhere) {
  struct Case {
    const char* what;
    std::function<void(TempDir&)> change;
    bool still;
  } cases[] = {
      {"nothing changed", [](TempDir&) {}, true},
      {"written to", [](TempDir& d) { d.write("c/sub/Area.Dat", "more"); }, true},
      {"a file renamed over it",
       [](TempDir& d) {
         d.write("c/sub/new", "new");
         ASSERT_EQ(rename((d / "c/sub/new").c_str(), (d / "c/sub/Area.Dat").c_str()), 0);
       },
       false},
      {"removed", [](TempDir& d) { ASSERT_EQ(unlink((d / "c/sub/Area.Dat").c_str()), 0); }, false},
      {"its directory renamed, another in its place",
       [](TempDir& d) {
         ASSERT_EQ(rename((d / "c/sub").c_str(), (d / "c/old").c_str()), 0);
         d.write("c/sub/Area.Dat", "other");
       },
       false},
      {"a link to another file in its place",
       [](TempDir& d) {
         d.write("c/other.dat", "other");
         ASSERT_EQ(unlink((d / "c/sub/Area.Dat").c_str()), 0);
         ASSERT_EQ(symlink((d / "c/other.dat").c_str(), (d / "c/sub/Area.Dat").c_str()), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    TempDir d;
    d.write("c/sub/Area.Dat", "data");
    drives_.host['C' - 'A'] = d / "c";
    HostFileSystem f = fs();
    // Opened under another spelling, asked about under either.
    std::unique_ptr<File> file = f.open("C:\\SUB\\AREA.DAT", OpenMode::update);
    ASSERT_NE(file, nullptr) << c.what;
    c.change(d);
    EXPECT_EQ(f.still_names(*file, "C:\\SUB\\AREA.DAT"), c.still) << c.what;
    EXPECT_EQ(f.still_names(*file, "c:/sub/area.dat"), c.still) << c.what;
  }
}

// A claim is held by the programs started while it was held, until the last
// of them has ended, whatever became of the program that made it.
TEST_F(HostFilesTest, AClaimIsHeldByTheProgramsStartedMeanwhile) {
  HostFileSystem f = fs();
  std::unique_ptr<Claim> run = f.claim_new("C:\\NODE.RUN");
  ASSERT_NE(run, nullptr);
  int go[2];
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  pid_t program = fork();
  if (program == 0) {
    // The program waits until told to end.
    dup2(go[0], 0);
    execlp("sh", "sh", "-c", "read line", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(go[0]);
  run.reset();  // the door has gone; its program runs on
  EXPECT_EQ(f.claim_abandoned("C:\\NODE.RUN"), nullptr);
  ASSERT_EQ(write(go[1], "\n", 1), 1);
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  EXPECT_NE(f.claim_abandoned("C:\\NODE.RUN"), nullptr);

  // A claim given up and its file removed: a new file of the name is not
  // taken for the old one.
  std::unique_ptr<Claim> again = f.claim_new("C:\\NEXT.RUN");
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(f.remove("C:\\NEXT.RUN"));
  std::unique_ptr<Claim> next = f.claim_new("C:\\NEXT.RUN");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(f.claim_abandoned("C:\\NEXT.RUN"), nullptr) << "the new one is held";
}

// Another node looks for given-up claims all the while: a claim being made
// is never taken for one, nor kept from being made.
TEST_F(HostFilesTest, AClaimBeingMadeIsNeverTakenForAGivenUpOne) {
  HostFileSystem f = fs();
  pid_t looker = fork();
  if (looker == 0) {
    HostFileSystem g = fs();
    for (;;) g.claim_abandoned("C:\\NODE.RUN");  // taken and let go at once
  }
  int made = 0;
  constexpr int rounds = 3000;
  for (int i = 0; i < rounds; ++i) {
    std::unique_ptr<Claim> run = f.claim_new("C:\\NODE.RUN");
    if (!run) continue;
    ++made;
    f.remove("C:\\NODE.RUN");
  }
  kill(looker, SIGKILL);
  waitpid(looker, nullptr, 0);
  EXPECT_EQ(made, rounds);
}

TEST_F(HostFilesTest, TwoOpenFilesOfOneProcessExcludeEachOther) {
  dir_.write("c/f", "0123456789");
  HostFileSystem f = fs();
  std::unique_ptr<File> a = f.open("C:\\F", OpenMode::update);
  std::unique_ptr<File> b = f.open("C:\\F", OpenMode::update);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->lock(0, 0));
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  std::thread other([&] {
    if (b->lock(5, 1)) {
      char c = 'B';
      EXPECT_EQ(write(done[1], &c, 1), 1);
    }
  });
  EXPECT_FALSE(byte_within(done[0], 200));
  // Closing a third handle of the same file must not drop a's lock.
  f.open("C:\\F", OpenMode::read).reset();
  EXPECT_FALSE(byte_within(done[0], 100));
  a->unlock(0, 0);
  EXPECT_TRUE(byte_within(done[0], 5000));
  other.join();
  close(done[0]);
  close(done[1]);
}

TEST_F(HostFilesTest, AppendsOfSeveralProcessesNeverInterleave) {
  constexpr int writers = 4, records = 200, length = 1000;
  HostFileSystem f = fs();
  std::vector<pid_t> pids;
  for (int w = 0; w < writers; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      HostFileSystem g(drives_);
      std::string rec(length - 2, static_cast<char>('A' + w));
      rec += "\r\n";
      std::unique_ptr<File> log = g.open("C:\\SYSTEM.LOG", OpenMode::update);
      for (int r = 0; r < records; ++r) {
        // Half through a handle opened for update, half through append_file.
        bool ok = (r % 2 && log) ? log->append(rec) : g.append_file("C:\\SYSTEM.LOG", rec);
        if (!ok) _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::optional<std::string> all = f.read_file("C:\\SYSTEM.LOG");
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), static_cast<std::size_t>(writers * records * length));
  int per_writer[writers] = {};
  for (std::size_t at = 0; at < all->size(); at += length) {
    std::string rec = all->substr(at, length);
    char w = rec[0];
    ASSERT_GE(w, 'A');
    ASSERT_LT(w, 'A' + writers);
    ASSERT_EQ(rec, std::string(length - 2, w) + "\r\n") << "at " << at;
    ++per_writer[w - 'A'];
  }
  for (int n : per_writer) EXPECT_EQ(n, records);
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

// A full disk, made with a file-size limit in a child process: the writes
// that pass it are cut short there exactly as on a full file system.
TEST_F(HostFilesTest, AnAppendOrRecordThatCannotBeWrittenWholeIsTakenBack) {
  const std::string records(80 * 51, 'r');  // 4080 bytes: 16 to the limit
  dir_.write("c/FILES.DIL", records);
  dir_.write("c/SYSTEM.LOG", std::string(4095, 'l'));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      4096, 4096
    };
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    HostFileSystem f = fs();
    if (f.append_file("C:\\FILES.DIL", std::string(51, 'n'))) _exit(11);
    if (f.append_file("C:\\SYSTEM.LOG", "a line\r\n")) _exit(12);
    std::unique_ptr<File> dil = f.open("C:\\FILES.DIL", OpenMode::update);
    if (!dil || !dil->seek(4080) || dil->write(std::string(51, 'w'))) _exit(13);
    if (dil->tell() != 4080) _exit(14);
    // What fits is still written.
    if (!f.append_file("C:\\FILES.DIL", std::string(16, 'f'))) _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Sizes first, so that a failure does not print the whole files.
  EXPECT_EQ(dir_.read("c/FILES.DIL").size(), 4096u);
  EXPECT_TRUE(dir_.read("c/FILES.DIL") == records + std::string(16, 'f'));
  EXPECT_EQ(dir_.read("c/SYSTEM.LOG").size(), 4095u);
}

}  // namespace
}  // namespace vk
