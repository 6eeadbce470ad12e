// Real ZMODEM over the caller's link with Debian's lrzsz: the door runs
// "dszlog sz %3" or "dszlog rz" as its protocol (log type 1), the caller's
// side runs the other lrzsz program on the far end of the socket, and the
// books follow what really went: the DSZ log's lines, the counters, the
// points, the logs and the upload directory, with transfers that break off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "door/telnet_caller.h"
#include "formats/bytes.h"
#include "testing/dsz_log.h"
#include "testing/file_events.h"
#include "testing/run.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

bool have(const char* program) { return access(program, X_OK) == 0; }

using e2e::finish;

// Starts argv in `dir` with `fd` as its standard input and output (the
// caller's side of the link).
pid_t start_caller_side(int fd, const std::string& dir, std::vector<std::string> argv) {
  return e2e::start(std::move(argv), dir, fd, fd);
}

int run_caller_side(int fd, const std::string& dir, std::vector<std::string> argv) {
  return finish(start_caller_side(fd, dir, std::move(argv)));
}

// True when some line ends with `text`; what stands before it, such as a date and time, does not
// matter. The size test comes first because a shorter line would make the unsigned subtraction
// wrap round.
bool logged(const std::vector<std::string>& lines, std::string_view text) {
  for (const std::string& l : lines) {
    if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0)
      return true;
  }
  return false;
}

// What the door says as it starts the protocol.
const std::string start_marker = "Start your transfer now.....\n\r";

// Each test fills `bbs`, calls write_setup, starts a DoorProcess, types the caller's keys and runs
// the other lrzsz program. It waits for the door to exit before it reads the logs and user
// records, so that the books are closed by then.
struct Zmodem : ::testing::Test {
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so no door is started without the
    // programs.
    if (!have("/usr/bin/sz") || !have("/usr/bin/rz")) GTEST_SKIP() << "lrzsz is not installed";
    // The demo's and the README's set-up.
    bbs.proto.p[0][0] = "dszlog";
    bbs.proto.p[0][1] = "sz";
    bbs.proto.p[0][2] = "%3";
    bbs.proto.p[1][0] = "dszlog";
    bbs.proto.p[1][1] = "rz";
    bbs.make_dir("CALLER");
  }
  DoorOptions options(std::vector<std::string> args = {}) {
    DoorOptions o = bbs.options(std::move(args));
    // VK_BIN_DIR goes in front of the path already set, because the protocol is named as a bare
    // "dszlog"; the rest stays for other programs.
    o.env["PATH"] = std::string(VK_BIN_DIR) + ":" + o.env["PATH"];
    return o;
  }
  // Three files on offer: A.ZIP (price 1, ANN UPLOADER's), B.ZIP (400 KB,
  // price 2), C.ZIP (price 3).
  void three_files(std::size_t b_size = 400000) {
    // `b` is made here and not as a constant like `a` and `c`, because the test that breaks off
    // needs a much larger one.
    b = random_bytes(b_size, 2);
    bbs.add_file("FILES\\A", "A.ZIP", -1, {"A", "ANN UPLOADER", 1});
    bbs.add_file("FILES\\A", "B.ZIP", -1, {"B", "", 2});
    bbs.add_file("FILES\\B", "C.ZIP", -1, {"C", "", 3});
    bbs.write("FILES/A/A.ZIP", a);
    bbs.write("FILES/A/B.ZIP", b);
    bbs.write("FILES/B/C.ZIP", c);
  }
  // The caller's side of the transfer, `argv` run in CALLER on the caller's
  // end of the link, started once the door has said to start.
  pid_t start_transfer(DoorProcess& door, std::vector<std::string> argv) {
    // Until the marker the link carries prompts and keystrokes. An lrzsz program started sooner
    // would read the prompts as its input, and the door would take its output for the caller's
    // typing.
    await(door, start_marker);
    return start_caller_side(door.caller_fd(), bbs.path("CALLER"), std::move(argv));
  }
  // The same, run to its end: its exit status.
  int transfer(DoorProcess& door, std::vector<std::string> argv) {
    return finish(start_transfer(door, std::move(argv)));
  }
  // A missing log reads as empty, so a test fails on its comparison with the expected lines.
  std::string dsz_log() const { return bbs.read("DSZLOG").value_or(""); }
  std::string counters() const { return bbs.listing("FILES\\A") + bbs.listing("FILES\\B"); }

  TransferBbs bbs;
  const std::string a = random_bytes(3000, 1), c = random_bytes(5000, 3);
  std::string b;
};

TEST_F(Zmodem, DownloadOfOneFile) {
  const std::string data = random_bytes(200000, 1994);
  bbs.add_file("FILES\\A", "BIG.ZIP", 0, {"BIG", "ANN UPLOADER", 3});
  bbs.write("FILES/A/BIG.ZIP", data);
  bbs.write_setup();
  DoorProcess door(bbs, options());
  // The keys in turn: Z for the protocol, the file name and Enter, Y to take the offered file, S
  // to start.
  door.send("ZBIG.ZIP\rYS");
  EXPECT_EQ(transfer(door, {"rz", "-q"}), 0);
  EXPECT_EQ(door.wait(), 0);

  // Compared inside EXPECT_TRUE, so a mismatch does not print 200000 bytes of binary data as
  // EXPECT_EQ would.
  EXPECT_TRUE(bbs.read("CALLER/BIG.ZIP") == data);
  EXPECT_EQ(dsz_lines(dsz_log()),
            (std::vector<std::string>{"z 200000 " + bbs.path("FILES/A/BIG.ZIP")}));
  EXPECT_NE(plain(door.caller_bytes()).find("Transmission Complete\n\r"), std::string::npos);
  EXPECT_NE(bbs.listing("FILES\\A").find("BIG.ZIP [001] A file"), std::string::npos);
  // The caller starts with 20 points and pays the price of 3. The uploader ends at 12 here and
  // also in the tests where her file costs 1, so her reward does not follow the price.
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 17);
  EXPECT_EQ(bbs.user("ANN UPLOADER").user.credit, 12);
  EXPECT_NE(
      bbs.read("DOWN.LOG").value_or("").find("  ZMODEM  JOHN SMITH  BIG.ZIP 200000 bytes\r\n"),
      std::string::npos);
  // A K is 1000 bytes in these books: 200000 bytes give 200, where units of 1024 would give 195.
  EXPECT_EQ(get_u16(bbs.read("EXITINFO.BBS").value_or(""), 383), 200);  // K downloaded
}

TEST_F(Zmodem, DownloadOfThreeFiles) {
  three_files();
  bbs.write_setup();
  DoorProcess door(bbs, options());
  // "YAB.ZIP" is three inputs: Y takes the file on offer, A asks for another, and B.ZIP is its
  // name.
  door.send("ZA.ZIP\rYAB.ZIP\rYAC.ZIP\rYS");
  EXPECT_EQ(transfer(door, {"rz", "-q"}), 0);
  EXPECT_EQ(door.wait(), 0);

  EXPECT_TRUE(bbs.read("CALLER/A.ZIP") == a);
  EXPECT_TRUE(bbs.read("CALLER/B.ZIP") == b);
  EXPECT_TRUE(bbs.read("CALLER/C.ZIP") == c);
  EXPECT_EQ(dsz_lines(dsz_log()),
            (std::vector<std::string>{"z 3000 " + bbs.path("FILES/A/A.ZIP"),
                                      "z 400000 " + bbs.path("FILES/A/B.ZIP"),
                                      "z 5000 " + bbs.path("FILES/B/C.ZIP")}));
  for (const char* f : {"A.ZIP [001]", "B.ZIP [001]", "C.ZIP [001]"}) {
    EXPECT_NE(counters().find(f), std::string::npos) << f;
  }
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 20 - 1 - 2 - 3);
  EXPECT_EQ(bbs.user("ANN UPLOADER").user.credit, 12);
  std::string exitinfo = bbs.read("EXITINFO.BBS").value_or("");
  EXPECT_EQ(get_u16(exitinfo, 383), 3 + 400 + 5);  // K downloaded
}

TEST_F(Zmodem, TheCallerHangsUpHalfwayThroughTheSecondFile) {
  // B.ZIP big enough to be cut off in, and a line fast enough to take it.
  bbs.exitinfo.baud = 38400;
  // At 20000000 bytes B.ZIP is still on its way when the caller is killed; the 400 KB default
  // could be through by then.
  three_files(20000000);
  bbs.write_setup();
  DoorProcess door(bbs, options());
  door.send("ZA.ZIP\rYAB.ZIP\rYAC.ZIP\rYS");
  pid_t caller = start_transfer(door, {"rz", "-q"});
  // Reaching 200000 bytes shows that B.ZIP has begun and A.ZIP is behind it, which is what the
  // books below rely on.
  EXPECT_TRUE(e2e::await_size(bbs.path("CALLER/B.ZIP"), 200000))
      << "the transfer never got under way";
  // SIGKILL cannot be caught, so rz has no chance to cancel the transfer in an orderly way.
  kill(caller, SIGKILL);
  finish(caller);
  // The test still holds the caller's end of the socket, so the death of rz alone does not end the
  // connection; the door sees the line drop only through this shutdown.
  shutdown(door.caller_fd(), SHUT_RDWR);  // the line is gone
  EXPECT_EQ(door.wait(), 0);

  std::vector<std::string> lines = dsz_lines(dsz_log());
  // An ASSERT, because the lines are indexed next. C.ZIP has no line of its own, as the transfer
  // broke off before its turn.
  ASSERT_EQ(lines.size(), 2u) << dsz_log();
  EXPECT_EQ(lines[0], "z 3000 " + bbs.path("FILES/A/A.ZIP"));
  // The byte count between the letter and the name depends on when the kill struck, so only the
  // two ends of the line are compared.
  EXPECT_EQ(lines[1].substr(0, 2), "e ");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 5), "B.ZIP");
  // Only A.ZIP is booked: the uploader paid, the caller charged its price.
  EXPECT_NE(counters().find("A.ZIP [001]"), std::string::npos);
  EXPECT_NE(counters().find("B.ZIP [000]"), std::string::npos);
  EXPECT_NE(counters().find("C.ZIP [000]"), std::string::npos);
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 19);
  EXPECT_EQ(bbs.user("ANN UPLOADER").user.credit, 12);
  EXPECT_EQ(get_u16(bbs.read("EXITINFO.BBS").value_or(""), 383), 3);
  std::string down = bbs.read("DOWN.LOG").value_or("");
  EXPECT_NE(down.find("JOHN SMITH  A.ZIP 3000 bytes"), std::string::npos);
  EXPECT_EQ(down.find("B.ZIP"), std::string::npos);
  EXPECT_EQ(down.find("C.ZIP"), std::string::npos);
  std::vector<std::string> log = bbs.log_lines();
  EXPECT_TRUE(logged(
      log, "Transfer of " + to_upper(bbs.path("FILES/A/B.ZIP")) + " ended in error type \"e\""));
  EXPECT_TRUE(logged(log, "C.ZIP not booked: no log line, and the protocol ended with error 141"));
}

TEST_F(Zmodem, AFileGoneFromDiskAndAFileTheCallerRefuses) {
  three_files();
  bbs.write("CALLER/C.ZIP", "the caller's own");
  bbs.write_setup();
  DoorProcess door(bbs, options());
  door.send("ZA.ZIP\rYAB.ZIP\rYAC.ZIP\r");
  std::size_t at = 0;
  // `at` carries the search on past the offer just found; without it the second and third rounds
  // could match the first offer again. After the loop all three names have been taken in and the
  // last offer is still unanswered.
  for (int offer = 0; offer < 3; ++offer) at = await(door, "Download this file? (Y/n)", at);
  // B.ZIP goes from the disk after it was taken: sz cannot open it. The
  // caller's rz protects the C.ZIP it has.
  std::filesystem::remove(bbs.path("FILES/A/B.ZIP"));
  // Y answers the third offer and S starts. Both were held back so that the file could be removed
  // between its selection and the transfer.
  door.send("YS");
  EXPECT_EQ(transfer(door, {"rz", "-q", "-p"}), 0);
  EXPECT_EQ(door.wait(), 0);

  // Files that were not sent still get a line each, with 0 bytes: "e" for the one sz could not
  // open, "u" for the one rz refused. Neither is counted or charged, so the caller pays for A.ZIP
  // alone, 20 - 1 = 19.
  EXPECT_EQ(dsz_lines(dsz_log()), (std::vector<std::string>{"z 3000 " + bbs.path("FILES/A/A.ZIP"),
                                                            "e 0 " + bbs.path("FILES/A/B.ZIP"),
                                                            "u 0 " + bbs.path("FILES/B/C.ZIP")}));
  EXPECT_EQ(bbs.read("CALLER/C.ZIP"), "the caller's own");
  EXPECT_NE(counters().find("A.ZIP [001]"), std::string::npos);
  EXPECT_NE(counters().find("B.ZIP [000]"), std::string::npos);
  EXPECT_NE(counters().find("C.ZIP [000]"), std::string::npos);
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 19);
  EXPECT_EQ(get_u16(bbs.read("EXITINFO.BBS").value_or(""), 383), 3);
  std::vector<std::string> log = bbs.log_lines();
  EXPECT_TRUE(logged(
      log, "Transfer of " + to_upper(bbs.path("FILES/A/B.ZIP")) + " ended in error type \"e\""));
  EXPECT_TRUE(logged(
      log, "Transfer of " + to_upper(bbs.path("FILES/B/C.ZIP")) + " ended in error type \"u\""));
}

TEST_F(Zmodem, Upload) {
  const std::string data = random_bytes(150000, 1994);
  bbs.proto.blind = 0;
  bbs.write("CALLER/hello.zip", data);
  bbs.write_setup();
  DoorProcess door(bbs, options({"-u"}));
  // An upload asks for a description after the name, and each ends with Enter; S then starts the
  // transfer.
  door.send("ZHELLO.ZIP\rA file sent with ZMODEM\rS");
  EXPECT_EQ(transfer(door, {"sz", "-q", "hello.zip"}), 0);
  EXPECT_EQ(door.wait(), 0);

  // The file keeps the sender's lower-case name on the disk and in the DSZ log, while the listing,
  // the record and UP.LOG carry HELLO.ZIP. An upload's log line begins with a capital Z, a
  // download's with a small one.
  EXPECT_TRUE(bbs.read("UPLOAD/hello.zip") == data);
  EXPECT_EQ(dsz_lines(dsz_log()),
            (std::vector<std::string>{"Z 150000 " + bbs.path("UPLOAD/hello.zip")}));
  EXPECT_EQ(bbs.listing("UPLOAD"), "HELLO.ZIP A file sent with ZMODEM\r\n");
  EXPECT_EQ(bbs.records("UPLOAD"), (std::vector<file_rec>{{"HELLO", "JOHN SMITH", 3}}));
  // The caller goes from 20 to 24 points for one file. The 5000-byte upload in the next test earns
  // the same, so the size does not matter here.
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 24);
  EXPECT_NE(
      bbs.read("UP.LOG").value_or("").find("  ZMODEM  JOHN SMITH  HELLO.ZIP 150000 bytes\r\n"),
      std::string::npos);
  EXPECT_EQ(get_u16(bbs.read("EXITINFO.BBS").value_or(""), 381), 150);  // K uploaded
}

TEST_F(Zmodem, UploadOfTwoFilesTheSenderKilledInTheSecond) {
  const std::string one = random_bytes(5000, 4), two = random_bytes(20000000, 5);
  bbs.proto.blind = 0;
  bbs.write("CALLER/ONE.ZIP", one);
  bbs.write("CALLER/TWO.ZIP", two);
  bbs.write_setup();
  DoorProcess door(bbs, options({"-u"}));
  door.send("Z");
  std::size_t at = await(door, "(All uploads must be identified prior to transfer)\n\r");
  door.send("ONE.ZIP\rThe first file\r");
  // The search starts at `at`, after the prompt for the first file, so that a menu shown earlier
  // cannot be taken for the one that follows the description.
  await(door, "[A]nother File  [!] Abort? \r\n", at);
  door.send("ATWO.ZIP\rThe second file\rS");
  pid_t caller = start_transfer(door, {"sz", "-q", "ONE.ZIP", "TWO.ZIP"});
  // Waiting for 1000000 of the 20000000 bytes puts the kill well inside the second file, with
  // ONE.ZIP complete.
  EXPECT_TRUE(e2e::await_size(bbs.path("UPLOAD/TWO.ZIP"), 1000000))
      << "the transfer never got under way";
  kill(caller, SIGKILL);
  finish(caller);
  shutdown(door.caller_fd(), SHUT_RDWR);
  EXPECT_EQ(door.wait(), 0);

  std::vector<std::string> lines = dsz_lines(dsz_log());
  ASSERT_EQ(lines.size(), 2u) << dsz_log();
  EXPECT_EQ(lines[0], "Z 5000 " + bbs.path("UPLOAD/ONE.ZIP"));
  EXPECT_EQ(lines[1].substr(0, 2), "E ");
  // The count varies from run to run, so the test asks only that it is not 0.
  EXPECT_NE(lines[1], "E 0 " + bbs.path("UPLOAD/TWO.ZIP"));  // something of it had come
  EXPECT_TRUE(bbs.read("UPLOAD/ONE.ZIP") == one);
  EXPECT_FALSE(bbs.exists("UPLOAD/TWO.ZIP"));  // the partial file is gone
  EXPECT_EQ(bbs.listing("UPLOAD"), "ONE.ZIP The first file\r\n");
  EXPECT_EQ(bbs.records("UPLOAD"), (std::vector<file_rec>{{"ONE", "JOHN SMITH", 3}}));
  // Only the finished file earns points: 20 + 4, with nothing for the part of TWO.ZIP that came.
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 24);
  std::string up = bbs.read("UP.LOG").value_or("");
  EXPECT_NE(up.find("JOHN SMITH  ONE.ZIP 5000 bytes"), std::string::npos);
  EXPECT_EQ(up.find("TWO.ZIP"), std::string::npos);
  EXPECT_EQ(get_u16(bbs.read("EXITINFO.BBS").value_or(""), 381), 5);  // K uploaded
  EXPECT_TRUE(logged(bbs.log_lines(), "Partial upload TWO.ZIP removed"));
}

using namespace std::string_literals;

// A file with every byte value and long runs of 0xFF, which the telnet
// link must double and undouble.
std::string with_iac_runs(std::size_t n) {
  // A run of 3000 bytes starts every 7919, leaving 4919 random bytes between runs. Both lengths
  // are cut to what remains, so the size stays n: with n = 200000 the last run starts at 197975
  // and is 2025 bytes long.
  std::string out = random_bytes(n, 1994);
  for (std::size_t i = 0; i < n; i += 7919)
    out.replace(i, std::min<std::size_t>(3000, n - i), std::min<std::size_t>(3000, n - i), '\xff');
  return out;
}

TEST_F(Zmodem, DownloadOverTelnet) {
  const std::string data = with_iac_runs(300000);
  const std::string all_ff(70000, '\xff');
  bbs.add_file("FILES\\A", "BIG.ZIP", 0, {"BIG", "ANN UPLOADER", 3});
  bbs.add_file("FILES\\A", "FF.BIN", 0, {"FF", "ANN UPLOADER", 0});
  bbs.write("FILES/A/BIG.ZIP", data);
  bbs.write("FILES/A/FF.BIN", all_ff);
  bbs.write_setup();
  // `this->` is needed, since the local variable's name already hides the member function in its
  // own initializer.
  DoorOptions options = this->options();
  options.telnet = true;
  DoorProcess door(bbs, options);
  TelnetCaller caller(door, true);
  // Enter comes once as CR LF and once as CR NUL, and a telnet NOP (0xFF 0xF1) falls between two
  // keys; the door must take none of these extra bytes for input. The literal is split because the
  // hex escape would otherwise swallow the letters AFF, and the s suffix keeps the text from
  // ending at its NUL.
  door.send(
      "ZBIG.ZIP\r\nY\xff\xf1"
      "AFF.BIN\r\0YS"s);
  await(door, start_marker);
  // lrzsz knows nothing of telnet, so it runs on the descriptor that start returns and not on the
  // door's own, which is why transfer is not used here.
  EXPECT_EQ(run_caller_side(caller.start(), bbs.path("CALLER"), {"rz", "-q"}), 0);
  EXPECT_EQ(door.wait(), 0);
  caller.relay.finish(nullptr);

  EXPECT_TRUE(bbs.read("CALLER/BIG.ZIP") == data);
  EXPECT_TRUE(bbs.read("CALLER/FF.BIN") == all_ff);
  EXPECT_NE(bbs.listing("FILES\\A").find("BIG.ZIP [001] A file"), std::string::npos);
  EXPECT_NE(bbs.listing("FILES\\A").find("FF.BIN [001] A file"), std::string::npos);
  // BIG.ZIP costs 3 and FF.BIN nothing: 20 - 3 - 0.
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 17);
  EXPECT_NE(bbs.read("DOWN.LOG").value_or("").find("  ZMODEM  JOHN SMITH  FF.BIN 70000 bytes\r\n"),
            std::string::npos);
}

TEST_F(Zmodem, UploadOverTelnet) {
  const std::string data = with_iac_runs(200000);
  const std::string all_ff(50000, '\xff');
  bbs.proto.blind = 0;
  bbs.write("CALLER/hello.zip", data);
  bbs.write("CALLER/ff.bin", all_ff);
  bbs.write_setup();
  DoorOptions options = this->options({"-u"});
  options.telnet = true;
  DoorProcess door(bbs, options);
  TelnetCaller caller(door, false);  // the network virtual terminal's CR NUL both ways
  // The NUL after each CR belongs to Enter and must not show up in the next name or description;
  // the listing below would reveal it. The s suffix is what carries these NULs into the string.
  door.send("ZHELLO.ZIP\r\0A file sent with ZMODEM\r\0AFF.BIN\r\0All bytes 0xFF here\r\0S"s);
  await(door, start_marker);
  EXPECT_EQ(
      run_caller_side(caller.start(), bbs.path("CALLER"), {"sz", "-q", "hello.zip", "ff.bin"}), 0);
  EXPECT_EQ(door.wait(), 0);
  caller.relay.finish(nullptr);

  // Equal contents show that each doubled 0xFF was reduced to one again, and that no byte of the
  // file was taken for a telnet command.
  EXPECT_TRUE(bbs.read("UPLOAD/hello.zip") == data);
  EXPECT_TRUE(bbs.read("UPLOAD/ff.bin") == all_ff);
  EXPECT_NE(bbs.listing("UPLOAD").find("HELLO.ZIP A file sent with ZMODEM\r\n"), std::string::npos);
  EXPECT_NE(bbs.listing("UPLOAD").find("FF.BIN All bytes 0xFF here\r\n"), std::string::npos);
  EXPECT_NE(bbs.read("UP.LOG").value_or("").find("  ZMODEM  JOHN SMITH  FF.BIN 50000 bytes\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vk::testing
