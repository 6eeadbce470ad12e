// Child programs and the command processor.
#include "platform/process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/host_files.h"
#include "platform/mem_files.h"
#include "testing/run.h"
#include "testing/temp_dir.h"

namespace vk {
namespace {

// Collects what is already waiting on fd: the poll has a zero timeout, so the loop ends as soon as
// nothing more is ready. That is enough after run() or run_shell(), which wait for the child, so
// its output is in the socket buffer by then.
std::string drain(int fd) {
  std::string out;
  char buf[256];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 0) == 1) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(ProcessesTest, ExitCodesAndProgramsThatCannotStart) {
  HostProcesses p;
  struct Case {
    std::vector<std::string> argv;
    int expected;
  };
  // -1 covers a name that is not found, an empty name, an empty vector and a child ended by a
  // signal, while a status the program chose itself comes back unchanged.
  const Case cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 127"}, 127},  // a real 127 is not "not found"
      {{"sh", "-c", "exit 3"}, 3},
      {{"no-such-program-anywhere"}, -1},
      {{"/nonexistent/dir/prog"}, -1},
      {{""}, -1},
      {{}, -1},
      {{"sh", "-c", "kill -9 $$"}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.run(c.argv, -1), c.expected) << (c.argv.empty() ? "" : c.argv.back());
}

TEST(ProcessesTest, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  // The child gets sp[0] as its standard input and output, and the test plays the other side on
  // sp[1].
  int sp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
  HostProcesses p;
  // A shell would run the substitutions, split at the semicolon, redirect and expand the star;
  // here printf has to give back the very same characters.
  const std::string tricky = "$(touch /tmp/vk_never); `id` > x; * \"q\"";
  EXPECT_EQ(p.run({"printf", "[%s][%s]", tricky, ""}, sp[0]), 0);
  EXPECT_EQ(drain(sp[1]), "[" + tricky + "][]");
  EXPECT_NE(access("/tmp/vk_never", F_OK), 0);
  // The child's standard input is the same descriptor.
  ASSERT_EQ(write(sp[1], "line\n", 5), 5);
  // The line was queued before this child starts. Its newline is what lets read return, since the
  // socket stays open and gives no end of input.
  EXPECT_EQ(p.run({"sh", "-c", "read -r x; printf '<%s>' \"$x\""}, sp[0]), 0);
  EXPECT_EQ(drain(sp[1]), "<line>");
  // Only a shell splits this line into two commands, so "ab" shows that run_shell went through
  // one.
  EXPECT_EQ(p.run_shell("printf a; printf b", sp[0]), 0);
  EXPECT_EQ(drain(sp[1]), "ab");
  close(sp[0]);
  close(sp[1]);
}

TEST(ProcessesTest, VariablesSetForChildrenReachEveryProgramStarted) {
  int sp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
  // The first variable is never passed to set_environment and has to be inherited; the second is
  // overridden for children only.
  ASSERT_EQ(setenv("VK_TEST_KEPT", "mine", 1), 0);
  ASSERT_EQ(setenv("VK_TEST_LOG", "old", 1), 0);
  HostProcesses p;
  p.set_environment("VK_TEST_LOG", "/srv/bbs/first");
  p.set_environment("VK_TEST_LOG", "/srv/bbs/DSZLOG");  // the later value holds
  p.set_environment("VK_TEST_NEW", "a b=c");
  // The grep adds the number of VK_TEST_LOG entries in the child's environment: "old", the first
  // value and the later one must come down to a single entry, hence the final 1.
  EXPECT_EQ(p.run({"sh", "-c",
                   "printf '%s|%s|%s|' \"$VK_TEST_KEPT\" \"$VK_TEST_LOG\" \"$VK_TEST_NEW\"; "
                   "env | grep -c '^VK_TEST_LOG='"},
                  sp[0]),
            0);
  EXPECT_EQ(drain(sp[1]), "mine|/srv/bbs/DSZLOG|a b=c|1\n");
  EXPECT_EQ(p.run_shell("printf %s \"$VK_TEST_LOG\"", sp[0]), 0);
  EXPECT_EQ(drain(sp[1]), "/srv/bbs/DSZLOG");
  EXPECT_STREQ(getenv("VK_TEST_LOG"), "old");  // this program's own is left alone
  // The environment belongs to the whole test process, so both variables are removed before other
  // tests run.
  unsetenv("VK_TEST_KEPT");
  unsetenv("VK_TEST_LOG");
  close(sp[0]);
  close(sp[1]);
}

TEST(ProcessesTest, AProgramOutlivingTheCallersHangUpIsEndedWithWhatItStarted) {
  int sp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
  HostProcesses p;
  // Neither the shell nor what it started minds its input ending or
  // SIGTERM; the line hangs up once the program has said who it is and
  // what it started, which is watched from then on.
  std::string said;
  int started_ended = -1;  // readable once what the shell started has ended
  std::thread caller([&] {
    pollfd ready{sp[1], POLLIN, 0};
    while (said.find('\n') == std::string::npos && poll(&ready, 1, 10000) == 1) {
      char buf[64];
      ssize_t n = read(sp[1], buf, sizeof buf);
      if (n <= 0) break;
      said.append(buf, static_cast<std::size_t>(n));
    }
    if (std::size_t blank = said.find(' '); blank != std::string::npos)
      started_ended = e2e::exit_fd(std::stoi(said.substr(blank + 1)));
    shutdown(sp[1], SHUT_RDWR);
  });
  CallerLine line{sp[0], sp[0]};
  EXPECT_EQ(
      p.run({"sh", "-c", "trap '' TERM; sleep 60 & echo $$ $!; wait; sleep 60"}, sp[0], &line), -1);
  caller.join();
  EXPECT_TRUE(line.gone);
  ASSERT_GE(started_ended, 0) << "said: " << said;
  // What the shell started was killed with it: a killed process is gone
  // once the kernel has ended it, which may be a moment after the shell
  // was waited for on a loaded machine. Far less than the minute it would
  // sleep on.
  pollfd ended{started_ended, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 20000), 1) << "what the shell started is still there";
  close(started_ended);
  // The shell led a group of its own; nothing of it is left.
  EXPECT_EQ(e2e::group_members(std::stoi(said)), std::vector<pid_t>{});
  close(sp[0]);
  close(sp[1]);
}

TEST(ProcessesTest, AProgramInAGroupOfItsOwnStillWritesToTheDoorsTerminal) {
  int sp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
  // The door on a terminal that stops background writers ("stty tostop"),
  // running a program on the caller's line whose messages go to that
  // terminal.
  int master = -1;
  pid_t door = forkpty(&master, nullptr, nullptr, nullptr);
  if (door == 0) {
    termios mode{};
    tcgetattr(0, &mode);
    mode.c_lflag |= TOSTOP;
    tcsetattr(0, TCSANOW, &mode);
    HostProcesses p;
    _exit(p.run({"sh", "-c", "echo message >&2"}, sp[0]));
  }
  ASSERT_GT(door, 0);
  EXPECT_EQ(e2e::finish(door, 15000), 0) << "the program was stopped";
  pollfd out{master, POLLIN, 0};
  char buf[256] = {};
  ASSERT_EQ(poll(&out, 1, 5000), 1);
  EXPECT_GT(read(master, buf, sizeof buf - 1), 0);
  EXPECT_NE(std::string(buf).find("message"), std::string::npos) << buf;
  close(master);
  close(sp[0]);
  close(sp[1]);
}

// Maps drives C: and D: to two directories below one temporary directory, so a test can name files
// by DOS path in a command and check them by host path through dir_.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.mkdir("c");
    dir_.mkdir("c/files");
    dir_.mkdir("d");
    dir_.mkdir("d/cdrom");
    // The mixed-case name has to be found from DOS paths in capitals or small letters, and the end
    // marker makes a copy that was cut short differ from a whole one.
    dir_.write("d/cdrom/Game.Zip", std::string(200000, 'g') + "end");
    // Drives are indexed by letter from A, so C is entry 2 and D is entry 3.
    drives_.host['C' - 'A'] = dir_ / "c";
    drives_.host['D' - 'A'] = dir_ / "d";
  }
  TempDir dir_;
  DriveMap drives_;
  HostProcesses processes_;
};

TEST_F(CommandLineTest, CopyIntoADirectoryKeepsTheName) {
  HostFileSystem fs(drives_);
  EXPECT_EQ(run_command_line("COPY D:\\CDROM\\GAME.ZIP C:\\FILES", fs, processes_, -1, false), 0);
  // The copy is read back under the command's spelling, GAME.ZIP, although the source on disk is
  // Game.Zip.
  EXPECT_EQ(dir_.read("c/files/GAME.ZIP"), std::string(200000, 'g') + "end");
  // Small letters, repeated spaces and a trailing backslash must lead to the same destination
  // file, so the listing below still holds one entry.
  EXPECT_EQ(run_command_line("copy  d:\\cdrom\\game.zip   c:\\files\\", fs, processes_, -1, false),
            0);
  EXPECT_EQ(fs.find("C:\\FILES\\*.*").size(), 1u);
}

TEST_F(CommandLineTest, CopyReplacesAnExistingFileWhole) {
  // The old text is longer than "fresh", so overwriting without dropping the rest would leave a
  // visible tail.
  dir_.write("c/files/OLD.ZIP", "previous contents, longer than the new ones");
  dir_.write("d/cdrom/new.zip", "fresh");
  HostFileSystem fs(drives_);
  EXPECT_EQ(
      run_command_line("Copy D:\\CDROM\\NEW.ZIP C:\\FILES\\OLD.ZIP", fs, processes_, -1, false), 0);
  EXPECT_EQ(dir_.read("c/files/OLD.ZIP"), "fresh");
}

TEST_F(CommandLineTest, AFailedCopyIsReportedAndLeavesNothingBehind) {
  dir_.write("c/files/KEEP.ZIP", "keep");
  HostFileSystem fs(drives_);
  const char* failing[] = {
      "COPY D:\\CDROM\\MISSING.ZIP C:\\FILES",
      "COPY D:\\CDROM\\GAME.ZIP C:\\NOWHERE\\",
      "COPY D:\\CDROM\\GAME.ZIP Q:\\FILES",
      "COPY D:\\CDROM\\GAME.ZIP",
      "COPY",
      "COPY C:\\FILES\\KEEP.ZIP C:\\FILES",  // onto itself
      "COPY C:\\FILES\\KEEP.ZIP c:\\files\\keep.zip",
      "COPY D:\\CDROM C:\\FILES",  // a directory is not a file to copy
  };
  for (const char* line : failing)
    EXPECT_EQ(run_command_line(line, fs, processes_, -1, false), 1) << line;
  // Opening the destination for writing first would empty the file when source and destination are
  // the same, so its contents are checked as well as the exit codes.
  EXPECT_EQ(dir_.read("c/files/KEEP.ZIP"), "keep");
  // One entry left means that none of the failed copies put a partial file in the listing.
  std::vector<FoundFile> left = fs.find("C:\\FILES\\*.*");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "KEEP.ZIP");
  EXPECT_FALSE(dir_.has("c/NOWHERE"));
}

// A COPY killed part-way (a door stopped while it fetches a CD-ROM file)
// leaves no file that a listing shows, and what it leaves goes with the
// next copy of that file.
TEST_F(CommandLineTest, AKilledCopyLeavesNothingListedAndTheNextCopyClearsUp) {
  dir_.write("d/cdrom/big.zip", std::string(64 << 20, 'b'));
  auto names = [&] {
    std::vector<std::string> all;
    DIR* d = opendir((dir_ / "c/files").c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
      if (std::string_view n = e->d_name; n != "." && n != ".." && n != directory_lock_file)
        all.push_back(e->d_name);
    if (d) closedir(d);
    return all;
  };
  int killed_mid_copy = 0;
  for (int round = 0; round < 5; ++round) {
    const int in = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(inotify_add_watch(in, (dir_ / "c/files").c_str(), IN_CREATE), 0);
    pid_t pid = fork();
    if (pid == 0) {
      HostFileSystem fs(drives_);
      _exit(run_command_line("COPY D:\\CDROM\\BIG.ZIP C:\\FILES", fs, processes_, -1, false));
    }
    // Killed as soon as the copy's first file appears.
    pollfd p{in, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in);
    killed_mid_copy += WIFSIGNALED(status) && !names().empty();
    HostFileSystem fs(drives_);
    EXPECT_EQ(fs.find("C:\\FILES\\*.*").size(), 0u);
    EXPECT_EQ(run_command_line("COPY D:\\CDROM\\BIG.ZIP C:\\FILES", fs, processes_, -1, false), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"BIG.ZIP"});
    EXPECT_EQ(std::filesystem::file_size(dir_ / "c/files/BIG.ZIP"), 64u << 20);
    ASSERT_EQ(unlink((dir_ / "c/files/BIG.ZIP").c_str()), 0);
  }
  EXPECT_GT(killed_mid_copy, 0);
}

TEST_F(CommandLineTest, OtherCommandsRunOnlyFromTheSysopsConfiguration) {
  HostFileSystem fs(drives_);
  // The marker file tells whether the command ran, which an exit code of 1 alone could not, as
  // touch may fail with 1 too.
  const std::string marker = dir_ / "ran";
  const std::string line = "touch " + marker;
  EXPECT_EQ(run_command_line(line, fs, processes_, -1, false), 1);
  EXPECT_FALSE(dir_.has("ran"));
  EXPECT_EQ(run_command_line(line, fs, processes_, -1, true), 0);
  EXPECT_TRUE(dir_.has("ran"));
  // exit is a shell builtin, so the 4 shows that the line reached the shell and that its status
  // came back unchanged.
  EXPECT_EQ(run_command_line("exit 4", fs, processes_, -1, true), 4);
  EXPECT_EQ(run_command_line("   ", fs, processes_, -1, true), 1);
}

TEST(CommandLineMemTest, CopyWorksOnAnyFileSystem) {
  MemFileSystem fs;
  fs.put("D:\\CD\\Demo.Exe", "MZ");
  fs.put("C:\\BBS\\FILES\\README", "r");
  HostProcesses processes;
  EXPECT_EQ(run_command_line("COPY D:\\CD\\DEMO.EXE C:\\BBS\\FILES", fs, processes, -1, false), 0);
  EXPECT_EQ(fs.get("C:\\BBS\\FILES\\DEMO.EXE"), "MZ");
  EXPECT_EQ(run_command_line("COPY D:\\CD\\NONE.EXE C:\\BBS\\FILES", fs, processes, -1, false), 1);
  std::vector<std::string> all = fs.paths();
  // The two files put in at the start and the one good copy make three; the failed copy added
  // nothing.
  EXPECT_EQ(all.size(), 3u);
}

}  // namespace
}  // namespace vk
