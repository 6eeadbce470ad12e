// Real ZMODEM over the caller's link with Debian's lrzsz: the door runs sz
// or rz as its protocol program, the caller's side runs the other one on
// the far end of the socket, and the file arrives byte for byte and is
// booked. Small wrappers around sz and rz append the DSZ-style log line
// for each file they moved, as a DSZ-style protocol does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "door/transfer_bbs.h"
#include "formats/bytes.h"

namespace vk::testing {
namespace {

bool have(const char* program) { return access(program, X_OK) == 0; }

// Runs argv in `dir` with `fd` as its standard input and output; its exit
// code, or -1 when it had to be killed after the timeout.
int run_caller_side(int fd, const std::string& dir, std::vector<std::string> argv,
                    int timeout_ms = 30000) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string random_bytes(std::size_t n) {
  std::mt19937 gen(1994);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);  // every byte value, ZMODEM's escapes too
  return out;
}

struct Zmodem : ::testing::Test {
  void SetUp() override {
    if (!have("/usr/bin/sz") || !have("/usr/bin/rz")) GTEST_SKIP() << "lrzsz is not installed";
    bbs.write("vksz",
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "sz -q \"$@\" || exit $?\n"
              "for f in \"$@\"; do\n"
              "  printf 'z %s 0 bps 0 cps 0 errors 0 1024 %s -1\\r\\n' \"$(stat -c %s \"$f\")\" \"$f\" "
              ">> \"$d/DSZLOG\"\n"
              "done\n");
    bbs.write("vkrz",
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "ls -A > \"$d/BEFORE.TXT\"\n"
              "rz -q; rc=$?\n"
              "for f in *; do\n"
              "  grep -qxF \"$f\" \"$d/BEFORE.TXT\" || printf 'Z %s 0 bps 0 cps 0 errors 0 1024 %s -1\\r\\n' "
              "\"$(stat -c %s \"$f\")\" \"$PWD/$f\" >> \"$d/DSZLOG\"\n"
              "done\n"
              "exit $rc\n");
    for (const char* script : {"vksz", "vkrz"}) {
      std::filesystem::permissions(bbs.path(script), std::filesystem::perms::owner_all);
    }
    bbs.proto.p[0][0] = "vksz";
    bbs.proto.p[0][1] = "%3";
    bbs.proto.p[1][0] = "vkrz";
    bbs.proto.p[1][1] = "";
    bbs.make_dir("CALLER");
  }
  TransferBbs bbs;
};

TEST_F(Zmodem, Download) {
  const std::string data = random_bytes(200000);
  bbs.add_file("FILES\\A", "BIG.ZIP", 0, {"BIG", "ANN UPLOADER", 3});
  bbs.write("FILES/A/BIG.ZIP", data);
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZBIG.ZIP\rYS");
  await(door, "Start your transfer now.....\n\r");
  EXPECT_EQ(run_caller_side(door.caller_fd(), bbs.path("CALLER"), {"rz", "-q"}), 0);
  EXPECT_EQ(door.wait(), 0);

  EXPECT_EQ(bbs.read("CALLER/BIG.ZIP"), data);
  EXPECT_NE(plain(door.caller_bytes()).find("Transmission Complete\n\r"), std::string::npos);
  EXPECT_NE(bbs.listing("FILES\\A").find("BIG.ZIP [001] A file"), std::string::npos);
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 17);
  EXPECT_EQ(bbs.user("ANN UPLOADER").user.credit, 12);
  EXPECT_NE(bbs.read("DOWN.LOG").value_or("").find("  ZMODEM  JOHN SMITH  BIG.ZIP 200000 bytes\r\n"),
            std::string::npos);
  EXPECT_EQ(get_u16(bbs.read("EXITINFO.BBS").value_or(""), 383), 200);  // K downloaded
}

TEST_F(Zmodem, Upload) {
  const std::string data = random_bytes(150000);
  bbs.proto.blind = 0;
  bbs.write("CALLER/hello.zip", data);
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("ZHELLO.ZIP\rA file sent with ZMODEM\rS");
  await(door, "Start your transfer now.....\n\r");
  EXPECT_EQ(run_caller_side(door.caller_fd(), bbs.path("CALLER"), {"sz", "-q", "hello.zip"}), 0);
  EXPECT_EQ(door.wait(), 0);

  EXPECT_EQ(bbs.read("UPLOAD/hello.zip"), data);
  EXPECT_EQ(bbs.listing("UPLOAD"), "HELLO.ZIP A file sent with ZMODEM\r\n");
  EXPECT_EQ(bbs.records("UPLOAD"), (std::vector<file_rec>{{"HELLO", "JOHN SMITH", 3}}));
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 24);
  EXPECT_NE(bbs.read("UP.LOG").value_or("").find("  ZMODEM  JOHN SMITH  HELLO.ZIP 150000 bytes\r\n"),
            std::string::npos);
  EXPECT_EQ(get_u16(bbs.read("EXITINFO.BBS").value_or(""), 381), 150);  // K uploaded
}

}  // namespace
}  // namespace vk::testing
