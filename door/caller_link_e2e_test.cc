// The caller's link and node as a board's drop file gives them, with the
// real door: a DOOR32.SYS or DOOR.SYS that names a caller on the line makes
// the visit remote whatever COM port the configuration has (the sysop told
// of the disagreement on standard error), DOOR32.SYS handle -1 is the door's
// standard input and output, each drop file's node keeps its own batch list
// file, and a relative --dropfile is a path from the working directory.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

// A DOOR32.SYS: comm type, handle, then John Smith with 42 minutes, ANSI,
// on `node`.
std::string door32(const std::string& type, const std::string& handle, int node = 1) {
  return crlf_lines({type, handle, "0", "THE TEST BBS", "2", "JOHN SMITH", "JOHNNY", "10", "42",
                     "1", std::to_string(node)});
}

// A DOOR.SYS (31 lines) for Mary Jones on `port` ("COM1:"), node `node`.
std::string door_sys(const std::string& port, int node) {
  std::vector<std::string> l(31, "");
  l[0] = port;
  l[1] = "38400";
  l[3] = std::to_string(node);
  l[9] = "MARY JONES";
  l[10] = "SHELBYVILLE";
  l[14] = "10";
  l[18] = "42";
  l[19] = "GR";
  return crlf_lines(l);
}

const std::string menu_end = "<!> to QUIT\n\r";
const std::string telnet_offer = "\xff\xfb\x01";  // IAC WILL ECHO, the door's first bytes

// A board of BBS type 1 (the door keeps the callers' totals) with FOO.ZIP
// in C:\FILES\A and BAR.ZIP in C:\FILES\B, the configuration on `port`.
struct DropBoard {
  explicit DropBoard(int port) {
    bbs.config.port = static_cast<std::int16_t>(port);
    bbs.config.bbs_type = 1;
    bbs.users = {{user_rec{"", 0, 0}, {}},
                 {user_rec{"JOHN SMITH", 20, 0}, {}},
                 {user_rec{"MARY JONES", 20, 0}, {}}};
    bbs.add_file("FILES\\A", "FOO.ZIP", 2048, {"FOO", "ANN UPLOADER", 3});
    bbs.add_file("FILES\\B", "BAR.ZIP", 1024, {"BAR", "ANN UPLOADER", 1});
    bbs.protocol_log({log_line("z", 2048, bbs.path("FILES/A/FOO.ZIP"))});
    bbs.write_setup();
  }
  TransferBbs bbs;
};

// The caller downloads FOO.ZIP, which is booked.
void downloads_foo(DropBoard& b, DoorProcess& door) {
  std::size_t at = await(door, menu_end);
  door.send("Z");
  at = await(door, "Enter Filename for transfer", at);
  door.send("FOO.ZIP\r");
  at = await(door, "Download this file? (Y/n)", at);
  door.send("YS");
  await(door, "Returning you to the BBS......", at);
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(b.bbs.args_seen(), std::vector<std::string>{b.bbs.path("FILES/A/FOO.ZIP")});
  EXPECT_NE(b.bbs.listing("FILES\\A").find("FOO.ZIP [001]"), std::string::npos);
}

TEST(E2eCallerLink, ADropFileCallerOnTheLineIsServedWhateverPortIsConfigured) {
  struct Case {
    const char* what;
    int port;  // in VESKALIN.CFG
    std::string file, text;
    bool telnet;       // the drop file's link speaks telnet
    bool com1_env;     // VESKALIN_COM1=fd:N, the caller's socketpair
    std::string told;  // the one line on standard error
  };
  const Case cases[] = {
      {"DOOR32.SYS telnet caller, COM port 0", 0, "NODE1/DOOR32.SYS", door32("2", "10"), true,
       false,
       "veskalin: VESKALIN.CFG: COM port 0, but --dropfile=C:\\NODE1\\DOOR32.SYS names a telnet "
       "caller on descriptor 10; the visit goes on over the drop file's link\n"},
      {"DOOR32.SYS serial caller, COM port 0", 0, "NODE1/DOOR32.SYS", door32("1", "10"), false,
       false,
       "veskalin: VESKALIN.CFG: COM port 0, but --dropfile=C:\\NODE1\\DOOR32.SYS names a serial "
       "caller on descriptor 10; the visit goes on over the drop file's link\n"},
      {"DOOR32.SYS telnet caller, COM port 1 as the file wants", 1, "NODE1/DOOR32.SYS",
       door32("2", "10"), true, false, ""},
      {"DOOR.SYS COM1:, COM port 2", 2, "NODE1/DOOR.SYS", door_sys("COM1:", 1), false, true,
       "veskalin: VESKALIN.CFG: COM port 2, but --dropfile=C:\\NODE1\\DOOR.SYS names COM1:; the "
       "visit goes on over COM1 (VESKALIN_COM1=fd:10)\n"},
      {"DOOR.SYS COM1:, COM port 0", 0, "NODE1/DOOR.SYS", door_sys("COM1:", 1), false, true,
       "veskalin: VESKALIN.CFG: COM port 0, but --dropfile=C:\\NODE1\\DOOR.SYS names COM1:; the "
       "visit goes on over COM1 (VESKALIN_COM1=fd:10)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DropBoard b(c.port);
    b.bbs.write(c.file, c.text);
    std::string option = "--dropfile=C:\\" + c.file;
    std::replace(option.begin(), option.end(), '/', '\\');
    DoorOptions options = b.bbs.options({option});
    options.caller_at = 10;
    options.link_env = c.com1_env;
    DoorProcess door(b.bbs, options);
    std::string seen = door.read_until(menu_end);
    EXPECT_EQ(seen.substr(0, 3) == telnet_offer, c.telnet);
    // The minutes come from the drop file and count down as for any
    // caller on the line (with no port the door would say 35).
    EXPECT_NE(plain(seen).find("You have 42 Minutes Left"), std::string::npos) << plain(seen);
    downloads_foo(b, door);
    EXPECT_EQ(door.errors(), c.told);
  }
}

TEST(E2eCallerLink, HandleMinusOneIsTheDoorsStandardInputAndOutput) {
  struct Case {
    const char* what;
    bool com1_env;  // VESKALIN_COM1=stdio, which wins over the file
    bool telnet;    // the door speaks telnet on the link
  };
  const Case cases[] = {
      {"the drop file alone: a socket on standard input, telnet", false, true},
      {"VESKALIN_COM1=stdio: plain bytes, as the variable says", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DropBoard b(1);
    b.bbs.write("NODE1/DOOR32.SYS", door32("2", "-1"));
    DoorOptions options = b.bbs.options({"--dropfile=C:\\NODE1\\DOOR32.SYS"});
    options.stdio = true;
    options.link_env = c.com1_env;
    DoorProcess door(b.bbs, options);
    std::string seen = door.read_until(menu_end);
    EXPECT_EQ(seen.substr(0, 3) == telnet_offer, c.telnet);
    downloads_foo(b, door);
    EXPECT_EQ(door.errors(), "");
  }
}

TEST(E2eCallerLink, TwoNodesAtOnceEachKeepTheirOwnBatchList) {
  DropBoard b(1);
  b.bbs.write("NODE3/DOOR32.SYS", door32("2", "10", 3));
  b.bbs.write("NODE4/DOOR.SYS", door_sys("COM1:", 4));
  // The batch lists of visits that were stopped: each node clears its own.
  b.bbs.write("VESKALIN.3", "left over\r\n");
  b.bbs.write("VESKALIN.4", "left over\r\n");
  DoorOptions john = b.bbs.options({"--dropfile=C:\\NODE3\\DOOR32.SYS"});
  john.caller_at = 10;
  john.link_env = false;
  DoorProcess node3(b.bbs, john);
  DoorProcess node4(b.bbs, b.bbs.options({"--dropfile=C:\\NODE4\\DOOR.SYS"}));
  std::size_t at3 = await(node3, menu_end);
  std::size_t at4 = await(node4, menu_end);
  node3.send("ZFOO.ZIP\r");
  node4.send("ZBAR.ZIP\r");
  at3 = await(node3, "Download this file? (Y/n)", at3);
  at4 = await(node4, "Download this file? (Y/n)", at4);
  node3.send("Y");
  node4.send("Y");
  // Both visits hold their selection at once, each in its node's list.
  await(node3, "[S]tart Transfer", at3);
  await(node4, "[S]tart Transfer", at4);
  EXPECT_EQ(b.bbs.read("VESKALIN.3").value_or(""), b.bbs.path("FILES/A/FOO.ZIP") + "\r\n");
  EXPECT_EQ(b.bbs.read("VESKALIN.4").value_or(""), b.bbs.path("FILES/B/BAR.ZIP") + "\r\n");
  EXPECT_FALSE(b.bbs.exists("VESKALIN.000"));
  node3.send("!");
  node4.send("!");
  EXPECT_EQ(node3.wait(), 0);
  EXPECT_EQ(node4.wait(), 0);

  // -n wins over the file's node.
  DoorOptions named = b.bbs.options({"--dropfile=C:\\NODE4\\DOOR.SYS", "-n7"});
  DoorProcess node7(b.bbs, named);
  std::size_t at7 = await(node7, menu_end);
  node7.send("ZBAR.ZIP\r");
  at7 = await(node7, "Download this file? (Y/n)", at7);
  node7.send("Y");
  await(node7, "[S]tart Transfer", at7);
  EXPECT_EQ(b.bbs.read("VESKALIN.7").value_or(""), b.bbs.path("FILES/B/BAR.ZIP") + "\r\n");
  node7.send("!");
  EXPECT_EQ(node7.wait(), 0);
}

TEST(E2eCallerLink, ARelativeDropFileIsFoundFromTheWorkingDirectory) {
  DropBoard b(1);
  // The node's directory beside the board's, outside drive C:.
  TempDir node;
  write_file(node / "door32.sys", door32("2", "10"));
  std::string relative =
      std::filesystem::relative(node.path(), b.bbs.dir()).string() + "/door32.sys";
  ASSERT_EQ(relative.rfind("../", 0), 0u) << relative;
  DoorOptions options = b.bbs.options({"--dropfile=" + relative});
  options.caller_at = 10;
  options.link_env = false;
  DoorProcess door(b.bbs, options);
  downloads_foo(b, door);
  EXPECT_EQ(door.errors(), "");
  EXPECT_EQ(b.bbs.user("JOHN SMITH").totals.f_down, 1);
}

}  // namespace
}  // namespace vk::testing
