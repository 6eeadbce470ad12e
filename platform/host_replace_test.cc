// Replacements on the real file system: back-ups, temporary and second
// names, leftovers of stopped runs, other runs and hosts at work.
#include "platform/host_files_fixture.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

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
      // A failure says why in its exit status: 10 and the fault's number.
      if (!g.replace_file("C:\\FILES.DIL", big, FileSystem::Flush::by_system))
        _exit(10 + static_cast<int>(g.last_fault()));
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
    ASSERT_TRUE(WIFSTOPPED(status))
        << "the replacing run failed: "
        << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                              : "signal " + std::to_string(WTERMSIG(status)));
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

}  // namespace
}  // namespace vk
