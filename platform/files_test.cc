// The behaviour both file systems share, run on the in-memory one and on the
// real one with a drive map over scratch directories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/host_files.h"
#include "platform/mem_files.h"
#include "testing/temp_dir.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the order find gave, so a comparison with a list checks the sorting as well as the names;
// sizes are dropped.
std::vector<std::string> names(const std::vector<FoundFile>& found) {
  std::vector<std::string> out;
  for (const FoundFile& f : found) out.push_back(f.name);
  return out;
}

// Opens with create, so an existing file is emptied first and a missing one is made. False when
// the open gives nullptr or the write fails. The File is destroyed on return, so no handle of this
// helper is still open when the test goes on.
bool make(FileSystem& fs, std::string_view path, std::string_view contents) {
  std::unique_ptr<File> f = fs.open(path, OpenMode::create);
  return f && f->write(contents);
}

// Runs each test body once per backend, chosen by the string parameter. Bodies reach the backend
// only through the FileSystem interface. A new fixture is built for each test, so no files carry
// over from one to the next.
class FileSystemTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Returns before the process's own directory is touched; old_cwd_ stays empty, which tells
    // TearDown that there is nothing to restore.
    if (GetParam() == "mem") {
      fs_ = std::make_unique<MemFileSystem>();
      return;
    }
    // The current directory belongs to the whole process, so it is saved before the chdir below;
    // otherwise later tests would start inside this test's scratch directory.
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    dir_.mkdir("c");
    dir_.mkdir("d");
    DriveMap drives;
    // The array is indexed by letter from 'A', so C is slot 2 and D is slot 3. The other slots
    // stay empty, which means not mapped.
    drives.host['C' - 'A'] = dir_ / "c";
    drives.host['D' - 'A'] = dir_ / "d";
    // Done before the backend is made, so that the process already stands at the root of drive C.
    // Tests that use relative paths or ask for the current drive count on starting there.
    ASSERT_EQ(chdir((dir_ / "c").c_str()), 0);
    fs_ = std::make_unique<HostFileSystem>(drives);
  }
  // Runs before the members are destroyed, so the process has left the scratch directory by the
  // time dir_ goes.
  void TearDown() override {
    if (!old_cwd_.empty()) {
      ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    }
  }

  // Declared first and so destroyed last: the backend in fs_ is gone before the directories it
  // works on.
  TempDir dir_;
  std::string old_cwd_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_P(FileSystemTest, NamesIgnoreLetterCaseAndKeepTheirSpelling) {
  FileSystem& fs = *fs_;
  ASSERT_TRUE(fs.make_directory("C:\\Files"));
  ASSERT_TRUE(make(fs, "c:/FILES/Foo.Zip", "abc"));
  EXPECT_TRUE(fs.exists("C:\\files\\FOO.ZIP"));
  EXPECT_TRUE(fs.exists("C:\\FILES.\\FOO.ZIP."));  // trailing dots mean nothing to DOS
  EXPECT_EQ(fs.read_file("c:\\Files/foo.zip"), "abc");
  // Opening an existing file under another spelling opens that file.
  ASSERT_TRUE(make(fs, "C:\\FILES\\FOO.ZIP", "new"));
  // A single entry shows that the second make reused the file instead of adding FOO.ZIP beside it.
  // The spelling is that of the first creation, and the size is the length of "new".
  std::vector<FoundFile> found = fs.find("C:\\FILES\\*.*");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Foo.Zip");
  EXPECT_EQ(found[0].size, 3u);
  EXPECT_TRUE(fs.is_directory("c:\\files"));
  EXPECT_FALSE(fs.is_directory("C:\\FILES\\FOO.ZIP"));
  EXPECT_FALSE(fs.exists("C:\\FILES"));
}

TEST_P(FileSystemTest, DotDotNeverClimbsAboveTheDrive) {
  FileSystem& fs = *fs_;
  ASSERT_TRUE(make(fs, "C:\\A.TXT", "a"));
  ASSERT_TRUE(fs.make_directory("C:\\SUB"));
  EXPECT_TRUE(fs.exists("C:\\..\\..\\..\\A.TXT"));
  // The first ".." leaves SUB for the root; the second has nowhere to go and stays at the root, so
  // A.TXT is still found.
  EXPECT_TRUE(fs.exists("C:\\SUB\\..\\..\\A.TXT"));
  ASSERT_TRUE(fs.change_directory("C:\\SUB"));
  EXPECT_TRUE(fs.exists("..\\..\\..\\A.TXT"));
  // A leading backslash without a drive letter means the root of the current drive, even though
  // the current directory is SUB.
  EXPECT_TRUE(fs.exists("\\A.TXT"));
  EXPECT_EQ(fs.read_file(".\\..\\a.txt"), "a");
}

TEST_P(FileSystemTest, RelativePathsStartAtTheCurrentDirectory) {
  FileSystem& fs = *fs_;
  ASSERT_TRUE(fs.make_directory("C:\\Bbs"));
  ASSERT_TRUE(fs.change_directory("c:\\BBS"));
  // The answer has the spelling the directory was made with, not the "BBS" used to enter it.
  EXPECT_EQ(fs.current_directory(), "C:\\Bbs");
  EXPECT_EQ(fs.current_drive(), 'C');
  ASSERT_TRUE(make(fs, "USERS.DIL", "u"));
  EXPECT_EQ(fs.read_file("C:\\BBS\\users.dil"), "u");
  // A drive letter with no backslash after it is relative to that drive's current directory, so
  // this is C:\Bbs\USERS.DIL and not a file in the root.
  EXPECT_EQ(fs.read_file("C:USERS.DIL"), "u");
  ASSERT_TRUE(fs.change_directory(".."));
  EXPECT_EQ(fs.current_directory(), "C:\\");
  // A change that fails must leave the current directory as it was.
  EXPECT_FALSE(fs.change_directory("NOWHERE"));
  EXPECT_EQ(fs.current_directory(), "C:\\");
}

TEST_P(FileSystemTest, OpenModes) {
  FileSystem& fs = *fs_;
  EXPECT_EQ(fs.open("C:\\F.DAT", OpenMode::read), nullptr);
  EXPECT_EQ(fs.open("C:\\F.DAT", OpenMode::update), nullptr);
  // Create makes the file but not the directory it should stand in.
  EXPECT_EQ(fs.open("C:\\NODIR\\F.DAT", OpenMode::create), nullptr);
  ASSERT_TRUE(make(fs, "C:\\F.DAT", "hello"));
  ASSERT_TRUE(make(fs, "C:\\F.DAT", ""));  // create truncates
  EXPECT_EQ(fs.read_file("C:\\F.DAT"), "");
  {
    // Each block closes its file before the next one opens it. Two separate appends of two bytes
    // must add up to "abcd", so opening for append does not truncate.
    std::unique_ptr<File> f = fs.open("C:\\F.DAT", OpenMode::append);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->write("ab"));
  }
  {
    std::unique_ptr<File> f = fs.open("C:\\F.DAT", OpenMode::append);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->write("cd"));
  }
  {
    std::unique_ptr<File> f = fs.open("C:\\F.DAT", OpenMode::update);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size(), 4u);
    // Writing X at 1 turns "abcd" into "aXcd" and leaves the position at 2. Writing Z at 6 goes
    // past the end at 4, so bytes 4 and 5 are filled with zeros and the file is 7 bytes long.
    ASSERT_TRUE(f->seek(1));
    EXPECT_TRUE(f->write("X"));
    EXPECT_EQ(f->tell(), 2u);
    ASSERT_TRUE(f->seek(6));
    EXPECT_TRUE(f->write("Z"));
    ASSERT_TRUE(f->seek(0));
    // The length is given because the text holds NUL bytes; without it the expected string would
    // stop at "aXcd".
    EXPECT_EQ(f->read(100), std::string("aXcd\0\0Z", 7));
    EXPECT_EQ(f->read(100), "");
    EXPECT_TRUE(f->append("!"));
  }
  {
    std::unique_ptr<File> f = fs.open("C:\\F.DAT", OpenMode::read);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->write("no"));
    EXPECT_EQ(f->read(3), "aXc");
  }
  EXPECT_EQ(fs.read_file("C:\\F.DAT"), std::string("aXcd\0\0Z!", 8));
  ASSERT_TRUE(fs.make_directory("C:\\DIR"));
  EXPECT_EQ(fs.open("C:\\DIR", OpenMode::read), nullptr);
  EXPECT_EQ(fs.read_file("C:\\DIR"), std::nullopt);
}

// A view is the whole file as it was, and stays so when the name is given
// to another file; an empty file's view is empty, not missing.
TEST_P(FileSystemTest, AViewIsTheWholeFileWhileItIsOpen) {
  FileSystem& fs = *fs_;
  std::string bytes(200'000, '\0');
  // The values repeat every 251 bytes, which does not divide a power of two, so a block read from
  // the wrong page or offset would not compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(make(fs, "C:\\FILES.DIL", bytes));
  ASSERT_TRUE(make(fs, "C:\\EMPTY.DIL", ""));
  std::unique_ptr<File> f = fs.open("C:\\FILES.DIL", OpenMode::update);
  std::unique_ptr<File> empty = fs.open("C:\\EMPTY.DIL", OpenMode::read);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(empty, nullptr);
  // Moved off the start on purpose: the view must still begin at byte 0, and taking it must not
  // disturb the position.
  ASSERT_TRUE(f->seek(5));
  const std::optional<std::string_view> view = f->view();
  ASSERT_TRUE(view);
  EXPECT_TRUE(*view == bytes);
  EXPECT_EQ(f->tell(), 5u);  // the position is not moved
  EXPECT_EQ(empty->view(), std::optional<std::string_view>(""));

  ASSERT_TRUE(make(fs, "C:\\NEW.DIL", "new"));
  // The name now leads to other contents while f stays open on the old ones, so both the view
  // already taken and a new one must give the old bytes.
  ASSERT_TRUE(fs.rename("C:\\NEW.DIL", "C:\\FILES.DIL", true));
  EXPECT_EQ(fs.read_file("C:\\FILES.DIL"), "new");
  EXPECT_TRUE(*view == bytes);
  EXPECT_TRUE(f->view() == view);
}

// A replacement from an open file takes the next bytes from where the file
// stands and leaves it after them; a file that has fewer leaves the old
// contents in place.
TEST_P(FileSystemTest, AReplacementFromAFileTakesItsNextBytes) {
  FileSystem& fs = *fs_;
  std::string bytes(300'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 253);
  ASSERT_TRUE(make(fs, "C:\\FILES.DIL", bytes));
  ASSERT_TRUE(make(fs, "C:\\DIL.BAK", "older"));
  std::unique_ptr<File> f = fs.open("C:\\FILES.DIL", OpenMode::read);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->seek(1000));
  // 250,000 bytes need more than one round of the default do_replace_file_from, which reads at
  // most 65,536 at a time: three full parts and one of 53,392. Starting at 1000, the source ends
  // at 251,000.
  EXPECT_TRUE(fs.replace_file_from("C:\\DIL.BAK", *f, 250'000, FileSystem::Flush::by_system));
  EXPECT_EQ(fs.read_file("C:\\DIL.BAK"), bytes.substr(1000, 250'000));
  EXPECT_EQ(f->tell(), 251'000u);
  EXPECT_EQ(f->read(5), bytes.substr(251'000, 5));

  ASSERT_TRUE(f->seek(200'000));
  // From 200,000 only 100,000 bytes are left, one fewer than asked. The shortage must be noticed
  // before the target is replaced, so DIL.BAK keeps the earlier copy.
  EXPECT_FALSE(fs.replace_file_from("C:\\DIL.BAK", *f, 100'001, FileSystem::Flush::by_system));
  EXPECT_EQ(fs.read_file("C:\\DIL.BAK"), bytes.substr(1000, 250'000));
}

TEST_P(FileSystemTest, AppendFileCreatesThenAppends) {
  FileSystem& fs = *fs_;
  EXPECT_TRUE(fs.append_file("C:\\LOG.TXT", "one\r\n"));
  EXPECT_TRUE(fs.append_file("c:\\log.txt", "two\r\n"));
  EXPECT_EQ(fs.read_file("C:\\LOG.TXT"), "one\r\ntwo\r\n");
  // The missing directory makes the open fail, and append_file passes that on as false.
  EXPECT_FALSE(fs.append_file("C:\\NODIR\\LOG.TXT", "x"));
}

TEST_P(FileSystemTest, ADirectorysOwnEntry) {
  FileSystem& fs = *fs_;
  ASSERT_TRUE(fs.make_directory("C:\\UP"));
  ASSERT_TRUE(make(fs, "C:\\UP\\New.Zip", "12345"));
  DirEntry e = fs.entry("c:\\up", "NEW.ZIP");
  EXPECT_EQ(e.type, DirEntry::Type::file);
  EXPECT_EQ(e.name, "New.Zip");
  EXPECT_EQ(e.size, 5u);
  EXPECT_EQ(fs.entry("C:\\UP", "OTHER.ZIP").type, DirEntry::Type::none);
  // A missing directory gives the same answer as a missing name, so callers need only check for
  // none.
  EXPECT_EQ(fs.entry("C:\\NODIR", "NEW.ZIP").type, DirEntry::Type::none);
  EXPECT_EQ(fs.entry("C:\\", "UP\\NEW.ZIP").type, DirEntry::Type::none);  // a plain name only
  EXPECT_FALSE(fs.remove_entry("C:\\UP", "OTHER.ZIP"));
  EXPECT_TRUE(fs.remove_entry("C:\\UP", "new.zip"));
  EXPECT_FALSE(fs.exists("C:\\UP\\NEW.ZIP"));
}

TEST_P(FileSystemTest, RenameReplacesOnlyWhenAsked) {
  FileSystem& fs = *fs_;
  ASSERT_TRUE(make(fs, "C:\\USERS.DIL", "users"));
  ASSERT_TRUE(make(fs, "C:\\USERS.BAK", "old"));
  // Without replace an existing target refuses the rename and keeps its contents.
  EXPECT_FALSE(fs.rename("C:\\USERS.DIL", "C:\\USERS.BAK"));
  EXPECT_EQ(fs.read_file("C:\\USERS.BAK"), "old");
  EXPECT_TRUE(fs.rename("C:\\users.dil", "C:\\USERS.BAK", true));
  EXPECT_EQ(fs.read_file("C:\\USERS.BAK"), "users");
  EXPECT_FALSE(fs.exists("C:\\USERS.DIL"));
  EXPECT_FALSE(fs.rename("C:\\MISSING", "C:\\OTHER"));
  // The target is on another drive, which on the host is a different directory tree.
  EXPECT_TRUE(fs.rename("C:\\USERS.BAK", "D:\\MOVED.BAK"));
  EXPECT_EQ(fs.read_file("D:\\MOVED.BAK"), "users");
  // Renaming to another spelling of the same name changes the spelling.
  EXPECT_TRUE(fs.rename("D:\\MOVED.BAK", "D:\\Moved.Bak"));
  // The file's own old spelling must not count as an existing target, or the rename without
  // replace would have been refused; one entry shows that no second file was made.
  EXPECT_THAT(names(fs.find("D:\\*.*")), ElementsAre("Moved.Bak"));
}

TEST_P(FileSystemTest, RemoveTakesOrdinaryFilesOnly) {
  FileSystem& fs = *fs_;
  ASSERT_TRUE(fs.make_directory("C:\\DIR"));
  ASSERT_TRUE(make(fs, "C:\\DIR\\F", "x"));
  EXPECT_FALSE(fs.remove("C:\\DIR"));
  EXPECT_FALSE(fs.remove("C:\\DIR\\G"));
  EXPECT_TRUE(fs.remove("c:\\dir\\f"));
  EXPECT_FALSE(fs.exists("C:\\DIR\\F"));
  EXPECT_TRUE(fs.is_directory("C:\\DIR"));
}

TEST_P(FileSystemTest, FindMatchesDosPatternsInNameOrder) {
  FileSystem& fs = *fs_;
  ASSERT_TRUE(fs.make_directory("C:\\F"));
  // Each file holds its own name as contents, so its size is the length of the name: 7 for
  // BAR.ZIP, checked below.
  for (const char* n : {"FOO.ZIP", "readme.txt", "FOO", "BAR.ZIP", "Zed.Zip"})
    ASSERT_TRUE(make(fs, std::string("C:\\F\\") + n, n));
  ASSERT_TRUE(fs.make_directory("C:\\F\\SUB.ZIP"));  // directories are never found
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  };
  // The order ignores letter case: by plain bytes "Zed.Zip" would come before "readme.txt". "*"
  // has no extension part and so finds only FOO, while "foo.*" also takes FOO because '*' matches
  // an empty extension. A path ending in a backslash names no pattern and finds nothing.
  const Case cases[] = {
      {"C:\\F\\*.*", {"BAR.ZIP", "FOO", "FOO.ZIP", "readme.txt", "Zed.Zip"}},
      {"C:\\F\\*.ZIP", {"BAR.ZIP", "FOO.ZIP", "Zed.Zip"}},
      {"c:/f/foo.*", {"FOO", "FOO.ZIP"}},
      {"C:\\F\\*", {"FOO"}},
      {"C:\\F\\?OO.ZIP", {"FOO.ZIP"}},
      {"C:\\F\\README.TXT", {"readme.txt"}},
      {"C:\\F\\NOPE.*", {}},
      {"C:\\MISSING\\*.*", {}},
      {"C:\\F\\", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(fs.find(c.pattern)), c.expected) << c.pattern;
  std::vector<FoundFile> zip = fs.find("C:\\F\\BAR.ZIP");
  ASSERT_EQ(zip.size(), 1u);
  EXPECT_EQ(zip[0].size, 7u);
  // A pattern without a directory part searches the current directory, and "C:FOO" searches the
  // current directory of drive C.
  ASSERT_TRUE(fs.change_directory("C:\\F"));
  EXPECT_THAT(names(fs.find("*.ZIP")), ElementsAre("BAR.ZIP", "FOO.ZIP", "Zed.Zip"));
  EXPECT_THAT(names(fs.find("C:FOO")), ElementsAre("FOO"));
}

TEST_P(FileSystemTest, UnusablePathsAreNotFound) {
  FileSystem& fs = *fs_;
  ASSERT_TRUE(make(fs, "C:\\REAL.TXT", "x"));
  // The first path has its length given so that the NUL and the text after it are kept; cut at the
  // NUL it would name the real file. The second is longer than max_path_text. The third fits that
  // limit, but one component has 300 characters, beyond the usual 255-byte limit for a name. The
  // last treats a file as a directory.
  const std::string bad[] = {
      std::string("C:\\REAL.TXT\0.EXE", 16),
      std::string("C:\\") + std::string(10000, 'A'),
      "C:\\" + std::string(300, 'B') + "\\REAL.TXT",
      "",
      "C:\\REAL.TXT\\INSIDE",
  };
  for (const std::string& p : bad) {
    EXPECT_FALSE(fs.exists(p));
    EXPECT_EQ(fs.open(p, OpenMode::create), nullptr);
    EXPECT_EQ(fs.read_file(p), std::nullopt);
    EXPECT_FALSE(fs.replace_file(p, "y"));
    EXPECT_FALSE(fs.make_directory(p));
    EXPECT_THAT(fs.find(p), IsEmpty());
    // With an empty path the pattern would become "\*.*", the root of the current drive, which
    // does hold a file.
    if (!p.empty()) {
      EXPECT_THAT(fs.find(p + "\\*.*"), IsEmpty());
    }
  }
  // The loop tried create and replace on each path, so this shows that none of them reached the
  // real file.
  EXPECT_EQ(fs.read_file("C:\\REAL.TXT"), "x");
}

TEST_P(FileSystemTest, RewriteWithBackupKeepsTheOldContents) {
  FileSystem& fs = *fs_;
  ASSERT_TRUE(make(fs, "C:\\FILES.BBS", "old listing"));
  ASSERT_TRUE(make(fs, "C:\\FILES.BAK", "older back-up"));
  EXPECT_TRUE(rewrite_with_backup(fs, "C:\\FILES.BBS", "C:\\FILES.BAK",
                                  [](std::string_view old) { return std::string(old) + "+"; }));
  EXPECT_EQ(fs.read_file("C:\\FILES.BAK"), "old listing");
  EXPECT_EQ(fs.read_file("C:\\FILES.BBS"), "old listing+");
  // The read of the old contents fails first, so neither the back-up nor the file is made.
  EXPECT_FALSE(rewrite_with_backup(fs, "C:\\NONE.BBS", "C:\\NONE.BAK",
                                   [](std::string_view) { return std::string("x"); }));
  EXPECT_FALSE(fs.exists("C:\\NONE.BAK"));
  EXPECT_FALSE(fs.exists("C:\\NONE.BBS"));
  EXPECT_TRUE(fs.replace_file("C:\\NEW.DAT", "fresh"));
  EXPECT_EQ(fs.read_file("C:\\NEW.DAT"), "fresh");

  // The back-up of a file that is not there is not made, nor the file.
  EXPECT_EQ(fs.replace_with_backup("C:\\NONE.BBS", "C:\\NONE.BAK", "x"),
            FileSystem::BackupResult::no_backup);
  EXPECT_FALSE(fs.exists("C:\\NONE.BAK"));
  EXPECT_FALSE(fs.exists("C:\\NONE.BBS"));
  // A second back-up replaces the first.
  EXPECT_EQ(fs.replace_with_backup("C:\\FILES.BBS", "C:\\FILES.BAK", "third"),
            FileSystem::BackupResult::done);
  EXPECT_EQ(fs.read_file("C:\\FILES.BAK"), "old listing+");
  EXPECT_EQ(fs.read_file("C:\\FILES.BBS"), "third");

  // New contents a part at a time; a fill that fails leaves the file.
  auto parts = [](std::vector<std::string> list, bool whole) {
    // Captures by copy, since the returned function outlives the call that made it and its
    // parameters. It stops at the first part put refuses; otherwise `whole` decides whether the
    // fill counts as complete.
    return [=](const FileSystem::Put& put) {
      for (const std::string& part : list)
        if (!put(part)) return false;
      return whole;
    };
  };
  EXPECT_EQ(fs.replace_with_backup_from("C:\\FILES.BBS", "C:\\FILES.BAK",
                                        parts({"fou", "", "rth"}, true)),
            FileSystem::BackupResult::done);
  // The empty middle part adds nothing and does not end the contents: "fou" and "rth" make
  // "fourth". The back-up holds what stood there just before, "third".
  EXPECT_EQ(fs.read_file("C:\\FILES.BAK"), "third");
  EXPECT_EQ(fs.read_file("C:\\FILES.BBS"), "fourth");
  // Only success is ruled out, not one particular failure named; what matters is that the "half"
  // already handed over never shows in the file.
  EXPECT_NE(fs.replace_with_backup_from("C:\\FILES.BBS", "C:\\FILES.BAK", parts({"half"}, false)),
            FileSystem::BackupResult::done);
  EXPECT_EQ(fs.read_file("C:\\FILES.BBS"), "fourth");
}

TEST_P(FileSystemTest, AClaimIsHeldUntilItIsGivenUp) {
  FileSystem& fs = *fs_;
  // Made as a plain file, without a claim: claim_new must refuse it because it exists, yet
  // claim_abandoned may take it at the end.
  ASSERT_TRUE(make(fs, "C:\\OLD.RUN", ""));
  EXPECT_EQ(fs.claim_new("C:\\OLD.RUN"), nullptr) << "only a new file is claimed";
  EXPECT_EQ(fs.claim_abandoned("C:\\NONE.RUN"), nullptr) << "nor one that is not there";

  std::unique_ptr<Claim> run = fs.claim_new("C:\\NEW.RUN");
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(fs.exists("C:\\new.run"));
  EXPECT_EQ(fs.claim_new("C:\\NEW.RUN"), nullptr);
  EXPECT_EQ(fs.claim_abandoned("C:\\new.run"), nullptr) << "held by its run";
  // Destroying the Claim gives it up but leaves the file in place, which is what lets
  // claim_abandoned find it next.
  run.reset();
  std::unique_ptr<Claim> taken = fs.claim_abandoned("C:\\new.run");
  ASSERT_NE(taken, nullptr) << "its run is over";
  // `taken` is still alive here and holds the claim, so a second taker gets nothing.
  EXPECT_EQ(fs.claim_abandoned("C:\\NEW.RUN"), nullptr) << "taken once";

  std::unique_ptr<Claim> left = fs.claim_abandoned("C:\\OLD.RUN");
  EXPECT_NE(left, nullptr) << "a file nobody claims";
}

TEST_P(FileSystemTest, MakeDirectoryNeedsItsParent) {
  FileSystem& fs = *fs_;
  EXPECT_FALSE(fs.make_directory("C:\\A\\B"));
  EXPECT_TRUE(fs.make_directory("C:\\A"));
  // Differs only in letter case from the directory just made, so it already exists.
  EXPECT_FALSE(fs.make_directory("C:\\a"));
  EXPECT_TRUE(fs.make_directory("C:\\a\\B"));
  EXPECT_TRUE(fs.is_directory("C:\\A\\b"));
}

TEST_P(FileSystemTest, EachDriveRemembersItsDirectory) {
  FileSystem& fs = *fs_;
  ASSERT_TRUE(fs.make_directory("C:\\BBS"));
  ASSERT_TRUE(fs.make_directory("D:\\UP"));
  ASSERT_TRUE(fs.change_directory("C:\\BBS"));
  ASSERT_TRUE(fs.set_drive('D'));
  EXPECT_EQ(fs.current_drive(), 'D');
  EXPECT_EQ(fs.current_directory(), "D:\\");
  ASSERT_TRUE(fs.change_directory("UP"));
  EXPECT_EQ(fs.current_directory(), "D:\\UP");
  // A lower-case letter is accepted, and C comes back at the directory it was left in, not at its
  // root.
  ASSERT_TRUE(fs.set_drive('c'));
  EXPECT_EQ(fs.current_directory(), "C:\\BBS");
  // Naming another drive changes that drive's directory, not the current one.
  ASSERT_TRUE(fs.change_directory("D:\\"));
  EXPECT_EQ(fs.current_directory(), "C:\\BBS");
  ASSERT_TRUE(fs.set_drive('D'));
  EXPECT_EQ(fs.current_directory(), "D:\\");
  // D is current here, yet the file lands in C:\BBS, because a path with a bare drive letter uses
  // that drive's own remembered directory.
  ASSERT_TRUE(make(fs, "C:HERE.TXT", "h"));
  EXPECT_TRUE(fs.exists("C:\\BBS\\HERE.TXT"));
}

// SetUp compares the parameter with "mem" and takes any other value as the host backend. The value
// also becomes the suffix of the test name, so a new one must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, FileSystemTest, ::testing::Values("mem", "host"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vk
