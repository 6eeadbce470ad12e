// The dszlog program as the door runs it: a real sz or rz through it on one
// end of a socketpair, the other lrzsz program as the caller on the other
// end; and what it passes through untouched: the link, the report on
// standard error, the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dszlog/dszlog.h"
#include "testing/dsz_log.h"
#include "testing/file_events.h"
#include "testing/run.h"

namespace vk {
namespace {

bool have_lrzsz() { return access("/usr/bin/sz", X_OK) == 0 && access("/usr/bin/rz", X_OK) == 0; }

using e2e::finish;
using e2e::start;
using testing::dsz_lines;
using testing::random_bytes;

std::string dszlog() { return std::string(VK_BIN_DIR) + "/dszlog"; }

struct Dszlog : ::testing::Test {
  TempDir dir;
  std::string log = dir / "DSZLOG";
  std::string err = dir / "ERR.TXT";
};

TEST_F(Dszlog, PassesTheLinkTheReportAndTheExitStatusThrough) {
  write_file(log, "");
  write_file(dir / "IN.TXT", "bytes\x00\xff for the program\n");
  int in = open((dir / "IN.TXT").c_str(), O_RDONLY);
  int out = open((dir / "OUT.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string report = "\x01\xff report\r\n\rno line end";
  pid_t pid = start({dszlog(), "--log=" + log, "sh", "-c",
                     "printf '\\001\\377 report\\r\\n\\rno line end' >&2; cat; exit 3"},
                    dir.path(), in, out, err);
  close(in);
  close(out);
  EXPECT_EQ(finish(pid), 3);
  EXPECT_EQ(read_file(dir / "OUT.TXT"), "bytes\x00\xff for the program\n");
  EXPECT_EQ(read_file(err), report);
  EXPECT_EQ(read_file(log), "");  // not an lrzsz program: no lines

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string error;  // in standard error
  } cases[] = {
      {{"sh", "-c", "kill -9 $$"}, {"DSZLOG=" + log}, 137, ""},
      {{"sh", "-c", "exit 0"}, {"DSZLOG=" + log}, 0, ""},
      {{"no-such-program-anywhere"},
       {"DSZLOG=" + log},
       127,
       "dszlog: cannot run no-such-program-anywhere"},
      {{"sh", "-c", ": > RAN"}, {}, 2, "dszlog: no DSZ log: set DSZLOG or give --log=PATH"},
      {{"--log=" + dir / "no/such/dir/LOG", "sh", "-c", ": > RAN"},
       {},
       2,
       "dszlog: cannot open the DSZ log"},
      {{"--bogus", "sh"}, {"DSZLOG=" + log}, 2, "--bogus"},
      {{}, {"DSZLOG=" + log}, 2, "dszlog: no program to run"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {dszlog()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int null = open("/dev/null", O_RDWR);
    EXPECT_EQ(finish(start(argv, dir.path(), null, null, err, c.env)), c.status) << c.args.size();
    close(null);
    EXPECT_NE(read_file(err).find(c.error), std::string::npos) << read_file(err);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "RAN"));  // never run without a log

  e2e::Result help = e2e::run("dszlog", {"--help"}, dir.path());
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("Usage: dszlog [-v] [--log=PATH] PROGRAM [ARGUMENT]..."),
            std::string::npos)
      << help.output;
}

TEST_F(Dszlog, ATerminationSignalIsPassedOnToTheProgram) {
  int null = open("/dev/null", O_RDWR);
  // The program says it has begun, dszlog's handler is then in place.
  pid_t pid = start({dszlog(), "--log=" + log, "sh", "-c", ": > STARTED; exec sleep 30"},
                    dir.path(), null, null, err);
  close(null);
  ASSERT_TRUE(e2e::await_file(dir / "STARTED"));
  auto begun = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid, 10000), 128 + SIGTERM);  // the program's death, as the status
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
}

// A program that leaves a child of its own holding standard error: dszlog
// ends with the program, after what it wrote, not with the child.
TEST_F(Dszlog, EndsWithTheProgramNotWithAChildHoldingStandardError) {
  int null = open("/dev/null", O_RDWR);
  auto begun = std::chrono::steady_clock::now();
  pid_t pid = start({dszlog(), "--log=" + log, "sh", "-c",
                     "sleep 30 & echo $! > CHILD; printf 'last words\\n' >&2; exit 4"},
                    dir.path(), null, null, err);
  close(null);
  EXPECT_EQ(finish(pid, 20000), 4);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
  EXPECT_EQ(read_file(err), "last words\n");
  pid_t child = static_cast<pid_t>(std::atoi(read_file(dir / "CHILD").c_str()));
  ASSERT_GT(child, 0);
  EXPECT_EQ(kill(child, 0), 0);  // the child lives on, as the program left it
  kill(child, SIGKILL);
}

TEST_F(Dszlog, SzSendsAndEveryFileGetsItsLine) {
  if (!have_lrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  write_file(dir / "files/a.zip", random_bytes(5000, 13));
  write_file(dir / "files/b.zip", random_bytes(200000, 13));
  write_file(dir / "caller/skip.zip", "the caller has it");
  write_file(dir / "files/skip.zip", "the caller has it");
  write_file(log, "an earlier line\r\n");
  int sp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp), 0);
  std::string files = (dir.path() / "files").string();
  pid_t caller = start({"rz", "-q", "-p"}, dir / "caller", sp[1], sp[1], dir / "CALLER.ERR");
  pid_t pid = start({dszlog(), "sz", "a.zip", files + "/b.zip", "gone.zip", "skip.zip"}, files,
                    sp[0], sp[0], err, {"DSZLOG=" + log});
  close(sp[0]);
  close(sp[1]);
  EXPECT_EQ(finish(pid), 1);  // sz's own status: not every file went
  EXPECT_EQ(finish(caller), 0);
  EXPECT_EQ(read_file(dir / "caller/b.zip"), random_bytes(200000, 13));
  std::string log_text = read_file(log);
  ASSERT_EQ(log_text.substr(0, 17), "an earlier line\r\n");
  EXPECT_EQ(dsz_lines(log_text.substr(17)),
            (std::vector<std::string>{"z 5000 " + files + "/a.zip", "z 200000 " + files + "/b.zip",
                                      "e 0 " + files + "/gone.zip", "u 0 " + files + "/skip.zip"}));
  std::string report = read_file(err);
  EXPECT_NE(report.find("Sending: a.zip\n"), std::string::npos) << report;
  EXPECT_NE(report.find("sz: cannot open gone.zip: No such file or directory\n"), std::string::npos)
      << report;
}

// sz sends 2 MiB: quiet, dszlog passes on its messages with a line per
// file and none of its counts; with -v, the whole report as sz wrote it.
TEST_F(Dszlog, QuietButForMessagesAndOutcomesVerboseWithV) {
  if (!have_lrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  write_file(dir / "files/big.zip", random_bytes(2 << 20, 7));
  std::string files = (dir.path() / "files").string();
  struct Case {
    std::vector<std::string> options;
    bool verbose;
  } cases[] = {{{}, false}, {{"-v"}, true}, {{"--verbose"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verbose ? c.options[0] : "quiet");
    std::filesystem::remove_all(dir / "caller");
    std::filesystem::create_directories(dir / "caller");
    write_file(log, "");
    int sp[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp), 0);
    std::vector<std::string> argv = {dszlog()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {"--log=" + log, "sz", "big.zip", "gone.zip"});  // sz -vv
    pid_t caller = start({"rz", "-q"}, dir / "caller", sp[1], sp[1], dir / "CALLER.ERR");
    pid_t pid = start(argv, files, sp[0], sp[0], err);
    close(sp[0]);
    close(sp[1]);
    EXPECT_EQ(finish(pid), 1);  // gone.zip did not go
    EXPECT_EQ(finish(caller), 0);
    EXPECT_EQ(read_file(dir / "caller/big.zip"), random_bytes(2 << 20, 7));
    EXPECT_EQ(dsz_lines(read_file(log)),
              (std::vector<std::string>{"z 2097152 " + files + "/big.zip",
                                        "e 0 " + files + "/gone.zip"}));
    std::string report = read_file(err);
    if (c.verbose) {
      // Every count, as sz wrote it (2 MiB in blocks of at most 8 kB).
      std::size_t counts = 0;
      for (std::size_t at = report.find("\rBytes Sent:"); at != std::string::npos;
           at = report.find("\rBytes Sent:", at + 1))
        ++counts;
      EXPECT_GE(counts, 256u) << report.size() << " bytes";
      EXPECT_NE(report.find("2097152   BPS:"), std::string::npos) << report.size() << " bytes";
      EXPECT_NE(report.find("Sending: big.zip\n"), std::string::npos) << report.size() << " bytes";
      EXPECT_EQ(report.find("dszlog:"), std::string::npos) << report.size() << " bytes";
    } else {
      EXPECT_EQ(report,
                "Sending: big.zip\n"
                "dszlog: " +
                    files +
                    "/big.zip sent, 2097152 bytes\n"
                    "sz: cannot open gone.zip: No such file or directory\n"
                    "dszlog: " +
                    files +
                    "/gone.zip not sent whole, 0 bytes\n"
                    "Transfer incomplete\n");
    }
  }
}

TEST_F(Dszlog, RzReceivesTheSenderIsKilledInTheThirdFile) {
  if (!have_lrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  const std::string big = random_bytes(30000000, 13);
  write_file(dir / "caller/old.zip", "a new old.zip");
  write_file(dir / "caller/one.zip", random_bytes(5000, 13));
  write_file(dir / "caller/big.zip", big);
  write_file(dir / "up/old.zip", "here before");
  write_file(log, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // old.zip is from before the run
  int sp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp), 0);
  std::string up = (dir.path() / "up").string();
  pid_t pid = start({dszlog(), "--log=" + log, "rz"}, up, sp[0], sp[0], err);
  pid_t caller = start({"sz", "-q", "old.zip", "one.zip", "big.zip"}, dir / "caller", sp[1], sp[1],
                       dir / "CALLER.ERR");
  close(sp[0]);
  close(sp[1]);
  // Killed once a megabyte of the big file has come.
  EXPECT_TRUE(e2e::await_size(dir / "up/big.zip", 1000000));
  kill(caller, SIGKILL);
  finish(caller);
  int status = finish(pid);
  EXPECT_NE(status, 0);
  std::uintmax_t partial = std::filesystem::file_size(dir / "up/big.zip");
  EXPECT_LT(partial, big.size());
  EXPECT_EQ(dsz_lines(read_file(log)),
            (std::vector<std::string>{"U 0 " + up + "/old.zip", "Z 5000 " + up + "/one.zip",
                                      "E " + std::to_string(partial) + " " + up + "/big.zip"}));
  EXPECT_EQ(read_file(dir / "up/old.zip"), "here before");
  EXPECT_NE(read_file(err).find("Receiving: one.zip\n"), std::string::npos);
}

// rz reports its end before it writes out what it still holds of the file
// (its buffer, as exit flushes it). A stand-in rz does the same with a pause
// between the two, so a size taken at the report, rather than once the
// program has gone, is a size the file no longer has.
TEST_F(Dszlog, AFailedReceivedFileIsJudgedOnceTheProgramHasExited) {
  write_file(dir / "bin/rz",
             "#!/bin/sh\n"
             "printf 'Receiving: part.zip\\n' >&2\n"
             "head -c 1024 /dev/zero > part.zip\n"
             "printf 'rz: caught signal 13; exiting\\n' >&2\n"
             "sleep 1\n"
             "head -c 3072 /dev/zero >> part.zip\n"
             "exit 141\n");
  std::filesystem::permissions(dir / "bin/rz", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir / "up");
  write_file(log, "");
  std::string up = (dir.path() / "up").string();
  int null = open("/dev/null", O_RDWR);
  pid_t pid = start({dszlog(), "--log=" + log, "rz"}, up, null, null, err,
                    {"PATH=" + (dir / "bin") + ":" + getenv("PATH")});
  close(null);
  EXPECT_EQ(finish(pid), 141);
  ASSERT_EQ(std::filesystem::file_size(dir / "up/part.zip"), 4096u);
  EXPECT_EQ(dsz_lines(read_file(log)), (std::vector<std::string>{"E 4096 " + up + "/part.zip"}));
}

}  // namespace
}  // namespace vk
