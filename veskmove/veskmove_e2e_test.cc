// VESKMOVE as the sysop runs it: build/bin/veskmove in a directory of real
// files, with -r, and on its settings screen in tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "formats/file_rec.h"
#include "formats/move_rec.h"
#include "testing/run.h"
#include "testing/tmux.h"

namespace vk {
namespace {

using e2e::run;

// Each name becomes one encoded record with an empty uploader, and the records are joined with no
// separator or header, so dil({"HERE", "GONE"}) is exactly two records back to back.
std::string dil(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += encode(file_rec{n, "", 1});
  return out;
}

// Keeps only the file name of each record, so checks made through it say nothing of the other
// fields.
std::vector<std::string> names(const std::string& bytes) {
  std::vector<std::string> out;
  for (const file_rec& r : decode_file_recs(bytes)) out.push_back(r.fname);
  return out;
}

TEST(VeskmoveProgram, RunOptionMovesRecordsAndLogs) {
  TempDir dir;
  write_file(dir.path() / "VESKMOVE.CFG", encode(move_rec{"", "C:\\TRASH", "C:\\AREAS.CTL"}));
  // List order matters: the first directory is searched but never rebuilt, so the database to be
  // worked on has to belong to the second, C:\B.
  write_file(dir.path() / "c/AREAS.CTL", "C:\\A\r\nC:\\B\r\n");
  // Lower case on disk and with an extension, yet it has to match the record HERE.
  write_file(dir.path() / "c/a/here.zip", "");
  // HERE has its file in C:\A and goes there; GONE has a file in neither directory and goes to the
  // trash.
  write_file(dir.path() / "c/b/FILES.DIL", dil({"HERE", "GONE"}));
  std::filesystem::create_directories(dir.path() / "c/trash");
  // The log is written under D:\QUICK, so the directory is made before the run.
  std::filesystem::create_directories(dir.path() / "d/quick");
  // The two variables map the DOS drives to directories inside the temporary one, so C:\B here is
  // c/b below it.
  e2e::Result r = run("veskmove", {"-r"}, dir.path(),
                      {"VESKALIN_DRIVE_C=" + (dir / "c"), "VESKALIN_DRIVE_D=" + (dir / "d")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(names(read_file(dir.path() / "c/a/FILES.DIL")), std::vector<std::string>{"HERE"});
  EXPECT_EQ(names(read_file(dir.path() / "c/trash/FILES.DIL")), std::vector<std::string>{"GONE"});
  // Both records have left, and the database remains as an empty file.
  EXPECT_EQ(read_file(dir.path() / "c/b/FILES.DIL"), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "c/b/DIL.BAK"));
  EXPECT_EQ(read_file(dir.path() / "d/quick/SYSTEM.LOG"),
            "C:\\B\\HERE moved to C:\\A\r\nC:\\B\\GONE moved to TRASH\r\n");
  EXPECT_NE(r.output.find("VESKMOVE 1.1"), std::string::npos);
}

// Without a terminal the settings screen cannot be shown: VESKMOVE says so
// on standard error, exits 1 and creates nothing, unless -r runs it with a
// settings file that is there.
TEST(VeskmoveProgram, NoTerminalRefusesTheSettingsScreen) {
  // Each string is pasted straight after the program's path, hence the leading blanks. With no
  // settings file in the directory, all three cases need the screen, even -r.
  for (const char* args : {"", " -r", " OTHER.CFG"}) {
    SCOPED_TRACE(args);
    // The captured output goes to a second directory, since the redirections would otherwise put
    // files into the one that must stay empty.
    TempDir dir, out;
    const std::string command = "cd " + e2e::quoted(dir.path().string()) + " && " +
                                e2e::quoted(std::string(VK_BIN_DIR) + "/veskmove") + args +
                                " </dev/null >" + e2e::quoted(out / "stdout") + " 2>" +
                                e2e::quoted(out / "stderr");
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code; WEXITSTATUS means something only after
    // a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(out.path() / "stdout"), "");
    EXPECT_TRUE(read_file(out.path() / "stderr").starts_with("veskmove: "))
        << read_file(out.path() / "stderr");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// A file system of a few KiB made for the test (tmpfs), where the test may
// mount one.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, int kib) : at_(at) {
    // The mount point has to exist before mount is called.
    std::filesystem::create_directories(at);
    // A refused mount is only remembered, so that the test can ask mounted() and skip.
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       ("size=" + std::to_string(kib) + "k").c_str()) == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree even while something still uses it.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Takes up all the space that is left.
  void fill() {
    int fd = ::open((at_ / "FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'f');
    // Whole blocks go in until a write fails; single bytes then take what is too small for a
    // block. If the open failed, neither loop runs.
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

TEST(VeskmoveProgram, AFullDiskLeavesTheDatabaseAndNoWorkCopy) {
  TempDir dir;
  // Mounted before anything is written to c/b, because a mount hides what the directory held.
  // Declared after dir, it is also unmounted before dir is destroyed.
  SmallDisk disk(dir.path() / "c/b", 64);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  write_file(dir.path() / "VESKMOVE.CFG", encode(move_rec{"", "C:\\TRASH", "C:\\AREAS.CTL"}));
  write_file(dir.path() / "c/AREAS.CTL", "C:\\A\r\nC:\\B\r\n");
  const std::string records = dil({"HERE", "GONE"});
  write_file(dir.path() / "c/b/FILES.DIL", records);
  // HERE has its file in its own directory, so its record is one to keep in the rebuilt database.
  write_file(dir.path() / "c/b/HERE.ZIP", "");
  // The trash lies outside the small disk and has room, so the missing trash database checked at
  // the end is not due to lack of space there.
  std::filesystem::create_directories(dir.path() / "c/trash");
  std::filesystem::create_directories(dir.path() / "d/quick");
  // Filled only once the test's own files are in place, as they need space too.
  disk.fill();
  e2e::Result r = run("veskmove", {"-r"}, dir.path(),
                      {"VESKALIN_DRIVE_C=" + (dir / "c"), "VESKALIN_DRIVE_D=" + (dir / "d")});
  // A directory that could not be rebuilt does not change the exit status; only the output tells
  // of it.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("DIL.BAK cannot be written"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir.path() / "c/b/FILES.DIL"), records);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "c/b/DIL.BAK"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "c/trash/FILES.DIL"));
}

TEST(VeskmoveProgram, SettingsScreenInATerminal) {
  if (!e2e::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  write_file(dir.path() / "VESKMOVE.CFG", encode(move_rec{"C:\\NEW", "C:\\OLD", "AREAS.CTL"}));
  e2e::Tmux tmux;
  ASSERT_TRUE(tmux.start("cd " + e2e::quoted(dir.path().string()) + " && " +
                         std::string(VK_BIN_DIR) + "/veskmove"));
  ASSERT_TRUE(tmux.shows("VESKMOVE Basic Setup"));
  std::string screen = tmux.screen();
  EXPECT_NE(screen.find("SCAN DIRECTORY  (EX. D:\\NEW)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("TRASH DIRECTORY  (EX. C:\\NOWANT)"), std::string::npos);
  EXPECT_NE(screen.find("(EX. C:\\BBS\\ALLFILES.CTL)"), std::string::npos);
  EXPECT_NE(screen.find("ESC to ABORT  F1 to SAVE and EXIT"), std::string::npos);
  // None of the labels contains this path, so finding it shows that the stored setting was loaded.
  EXPECT_NE(screen.find("C:\\OLD"), std::string::npos);

  // Scan kept with Enter; the trash directory typed over (lower case is
  // stored in upper case); PgUp on the third field stays there; F1 saves.
  tmux.keys("Enter");
  // Typing overwrites in place and leaves any longer old text standing: "x" over "abc" gives
  // "XBC". These six characters cover all six of C:\OLD.
  tmux.text("c:\\bin");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.shows("c:\\bin"));
  tmux.keys("PageUp");
  tmux.keys("F1");
  ASSERT_TRUE(tmux.shows("NEW DATA SAVED... EXITING"));
  ASSERT_TRUE(tmux.shows("Run program? (Y/N)"));
  // Declines the run, so the program ends after saving.
  tmux.keys("n");
  // The settings file is read only after the program has ended.
  ASSERT_TRUE(tmux.ended());
  EXPECT_EQ(decode_move_rec(read_file(dir.path() / "VESKMOVE.CFG")),
            (move_rec{"C:\\NEW", "C:\\BIN", "AREAS.CTL"}));
}

}  // namespace
}  // namespace vk
