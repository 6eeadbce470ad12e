// Open files on the real file system: locks, appends of several
// processes, names that lead elsewhere, claims, a full disk.
#include "platform/host_files_fixture.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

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

// A file closed stays open for the run, and is opened again from there:
// it must be found as a fresh open would find it, its locks let go at the
// close, its bytes as they are now, a file renamed over it the new one, and
// a child process made by fork never sharing the parent's open file (and
// with it the parent's locks).
TEST_F(HostFilesTest, AFileOpenedAgainIsFoundAsAFreshOpenWouldFindIt) {
  dir_.write("c/users.dil", "0123456789");
  HostFileSystem f = fs();
  {
    std::unique_ptr<File> booked = f.open_locked("C:\\USERS.DIL", OpenMode::update, 0, 0);
    ASSERT_NE(booked, nullptr);
    ASSERT_TRUE(booked->write("AB"));
  }  // closed while locked
  const std::string host = dir_ / "c/users.dil";
  int other = open(host.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  EXPECT_EQ(fcntl(other, F_OFD_SETLK, &whole), 0) << "the closed file's lock is still held";
  whole.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &whole), 0);
  // Written in place and grown by another program meanwhile.
  ASSERT_EQ(pwrite(other, "cd", 2, 2), 2);
  ASSERT_EQ(pwrite(other, "XYZ", 3, 10), 3);
  close(other);
  EXPECT_EQ(f.read_file("C:\\USERS.DIL"), "ABcd456789XYZ");
  for (OpenMode mode : {OpenMode::read, OpenMode::update}) {
    std::unique_ptr<File> again = f.open("C:\\USERS.DIL", mode);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->read(100), "ABcd456789XYZ");  // from its start
    EXPECT_EQ(again->size(), 13u);
  }
  // A file renamed over it: the new one is read and written.
  dir_.write("c/new", "new");
  ASSERT_EQ(rename((dir_ / "c/new").c_str(), host.c_str()), 0);
  EXPECT_EQ(f.read_file("C:\\USERS.DIL"), "new");
  ASSERT_TRUE(f.append_file("C:\\USERS.DIL", "+1"));
  {
    std::unique_ptr<File> booked = f.open_locked("C:\\USERS.DIL", OpenMode::update, 0, 0);
    ASSERT_NE(booked, nullptr);
    EXPECT_EQ(booked->read(100), "new+1");
  }
  EXPECT_EQ(dir_.read("c/users.dil"), "new+1");

  // The parent's closed file kept when the child is made: each locks its own.
  f.open("C:\\USERS.DIL", OpenMode::update).reset();
  int go[2], got[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(got), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    char c = 0;
    if (read(go[0], &c, 1) != 1) _exit(1);
    std::unique_ptr<File> theirs = f.open_locked("C:\\USERS.DIL", OpenMode::update, 0, 0);
    c = 'L';
    _exit(theirs && write(got[1], &c, 1) == 1 ? 0 : 1);
  }
  close(got[1]);
  std::unique_ptr<File> mine = f.open_locked("C:\\USERS.DIL", OpenMode::update, 0, 0);
  ASSERT_NE(mine, nullptr);
  char c = 'G';
  ASSERT_EQ(write(go[1], &c, 1), 1);
  EXPECT_FALSE(byte_within(got[0], 300)) << "the child took the lock the parent holds";
  mine.reset();
  EXPECT_TRUE(byte_within(got[0], 5000));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(go[0]);
  close(go[1]);
  close(got[0]);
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
