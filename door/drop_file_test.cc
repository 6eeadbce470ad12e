// The drop file named with --dropfile: DOOR32.SYS and DOOR.SYS callers,
// the older drop files under other names, and the visits that cannot go on.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/arrival_fixture.h"
#include "formats/bytes.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

std::string door32(const std::string& type, const std::string& handle, const std::string& name) {
  return crlf_lines({type, handle, "0", "THE TEST BBS", "3", name, "ALIAS", "20", "42", "1", "1"});
}

std::string door_sys(const std::string& port, const std::string& name) {
  std::vector<std::string> l(31, "");
  l[0] = port;
  l[1] = "19200";
  l[9] = name;
  l[10] = "SHELBYVILLE";
  l[14] = "25";
  l[18] = "50";
  l[19] = "NG";
  return crlf_lines(l);
}

// The caller and their record as start-up's arrival takes them: the drop
// file `file` holding `bytes`, named by the command line `args`, read under
// the configuration `config`, and the caller looked up in (or added to)
// USERS.DIL.
struct Arrived {
  Caller caller;
  std::string record_name;
};
Arrived arrive(const std::vector<std::string>& args, const config_rec& config,
               const std::string& file, const std::string& bytes) {
  Arriving a;
  a.command_line(args);
  a.configure([&](config_rec& c) { c = with_default_names(config); });
  a.fs.put(file, bytes);
  a.arrival.read_drop_ahead();
  a.arrival.read_drop_file();
  a.arrival.get_user();
  return {a.parts.account.caller(), a.parts.account.record().name};
}

// What the status bar at the foot of the local screen shows of the caller
// once the visit is over: the name and "Level n" in column 2, the city in
// column 21, "BAUD : n" in column 68, each as far as the next item.
struct OnTheBar {
  std::string name, level, city, baud;
};
OnTheBar on_the_bar(const MemConsole& screen) {
  auto item = [&](int x, int y, int width) {
    std::string text = screen.text_at(x, y, width);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  return {item(2, 25, 19), item(2, 24, 19), item(21, 25, 20), item(68, 24, 13)};
}

// Whether the caller was sent the door's colour prefix (ANSI callers only).
bool coloured(const std::string& sent) { return sent.find("\x1b[1m\x1b[") != std::string::npos; }

struct DropVisit : ::testing::Test {
  // A BBS of BBS type `bbs_type` with one protocol; the visit leaves at the
  // protocol menu.
  void SetUp() override {}
  void put(int bbs_type) {
    config_rec c = caller_config();
    c.bbs_type = static_cast<std::int16_t>(bbs_type);
    t.fs.put("VESKALIN.CFG", encode(c));
    t.fs.put("VESKALIN.PRO", protocol_table({protocol('Z', "ZMODEM", "Batch")}));
    t.door.tell_sysop_through(
        [this](const std::string& text) { stderr_text += std::string(text) + "\n"; });
  }
  InProcessDoor t;
  std::string stderr_text;
};

TEST_F(DropVisit, Door32CallerFromItsOwnDirectory) {
  put(1);
  t.fs.put("C:\\NODE3\\DOOR32.SYS", door32("2", "7", "Mary Jones"));
  t.caller.push_input("!");
  EXPECT_EQ(t.run({"--dropfile=C:\\NODE3\\door32.sys"}), 0);
  const OnTheBar bar = on_the_bar(t.screen);
  EXPECT_EQ(bar.name, "Mary Jones");
  EXPECT_EQ(bar.baud, "BAUD : 115200");  // the file says 0: a telnet caller is fast
  EXPECT_EQ(bar.level, "Level 20");
  EXPECT_TRUE(coloured(t.caller.sent())) << t.caller.sent();  // ANSI: the menu in colour
  // Totals kept in USERS.DIL, as for a DORINFO1.DEF caller.
  std::vector<user_entry> users = decode_users(t.fs.get("USERS.DIL").value_or(""), 1);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].user.name, "Mary Jones");
  EXPECT_NE(t.log().find("VESKALIN entered by Mary Jones"), std::string::npos);
  EXPECT_EQ(stderr_text, "");
}

TEST_F(DropVisit, DoorSysCallerAndTheOlderFilesUnderOtherNames) {
  put(1);
  t.fs.put("C:\\NODE1\\DOOR.SYS", door_sys("COM1:", "JOHN SMITH"));
  t.caller.push_input("!");
  t.run({"--dropfile=C:\\NODE1\\DOOR.SYS"});
  const OnTheBar bar = on_the_bar(t.screen);
  EXPECT_EQ(bar.name, "JOHN SMITH");
  EXPECT_EQ(bar.city, "SHELBYVILLE");
  EXPECT_EQ(bar.baud, "BAUD : 19200");
  EXPECT_EQ(bar.level, "Level 25");
  EXPECT_FALSE(coloured(t.caller.sent())) << t.caller.sent();  // NG: no ANSI

  InProcessDoor d;
  config_rec c = caller_config();
  c.bbs_type = 1;
  d.fs.put("VESKALIN.CFG", encode(c));
  d.fs.put("VESKALIN.PRO", protocol_table({protocol('Z', "ZMODEM", "Batch")}));
  DorInfo info;
  info.first = "ANN";
  d.fs.put("C:\\NODE2\\DORINFO2.DEF", dorinfo_text(info));
  d.caller.push_input("!");
  d.run({"--dropfile=C:\\NODE2\\DORINFO2.DEF"});
  EXPECT_EQ(on_the_bar(d.screen).name, "ANN SMITH");

  // EXITINFO.BBS elsewhere is read and written back where it is.
  InProcessDoor e;
  e.put_bbs(caller_config(), {protocol('Z', "ZMODEM", "Batch")}, ExitInfo{});
  e.fs.put("C:\\NODE4\\EXITINFO.BBS", e.fs.get("EXITINFO.BBS").value_or(""));
  e.fs.remove("EXITINFO.BBS");
  e.caller.push_input("!");
  e.run({"--dropfile=C:\\NODE4\\EXITINFO.BBS"});
  EXPECT_EQ(on_the_bar(e.screen).name, "JOHN SMITH");
  EXPECT_FALSE(e.fs.get("EXITINFO.BBS"));
  Arriving a;
  a.command_line({"--dropfile=C:\\NODE4\\EXITINFO.BBS"});
  a.configure([](config_rec& config) { config = with_default_names(caller_config()); });
  a.fs.put("C:\\NODE4\\EXITINFO.BBS", exitinfo_bytes(ExitInfo{}));
  a.arrival.read_drop_file();
  EXPECT_EQ(a.parts.account.caller().name(), "JOHN SMITH");
  a.parts.account.count_download(1);  // a file booked: 1 where the drop file had 0
  a.parts.account.hand_back(a.fs, a.parts.settings.exitinfo_path(), Direction::download);
  EXPECT_EQ(get_u16(a.fs.get("C:\\NODE4\\EXITINFO.BBS").value_or(""), 379), 1);
  EXPECT_FALSE(a.fs.get("EXITINFO.BBS"));
}

// One rule for the caller's name and city from every kind of drop file:
// terminal controls (ESC, BEL, CR, DEL, tab) are taken out before the name
// is looked up, logged, stored or shown.
TEST(DropFileNames, EveryKindIsCleanedTheSameWay) {
  const std::string evil = "EVIL\x1b[2J\x1b[31mRED\x1b]0;pwned\a";
  const std::string town = "\x1b[5mSPRING\tFIELD\a";
  struct Case {
    const char* file;
    int bbs_type;
    std::string bytes;
    std::string city;  // as kept
  };
  ExitInfo exitinfo = at_1405();
  exitinfo.name = evil + " \r\x1bSMITH\x7f";
  exitinfo.city = town;
  DorInfo dorinfo;
  dorinfo.first = evil;
  dorinfo.last = "\x1bSMITH\x7f";
  dorinfo.city = town;
  std::string door_sys_text = door_sys("COM1:", "\t" + evil + " \x1bSMITH\x7f");
  door_sys_text.replace(door_sys_text.find("SHELBYVILLE"), 11, town);
  const Case cases[] = {
      {"EXITINFO.BBS", 0, exitinfo_bytes(exitinfo), "[5mSPRINGFIELD"},
      {"DORINFO1.DEF", 1, dorinfo_text(dorinfo), "[5mSPRINGFIELD"},
      {"DOOR32.SYS", 1, door32("2", "7", evil + " \x1bSMITH\x7f"), ""},
      {"DOOR.SYS", 1, door_sys_text, "[5mSPRINGFIELD"},
  };
  const std::string cleaned = "EVIL[2J[31mRED]0;pwned SMITH";
  for (const Case& c : cases) {
    InProcessDoor t;
    config_rec config = caller_config();
    config.bbs_type = static_cast<std::int16_t>(c.bbs_type);
    t.put_bbs(config, {protocol('Z', "ZMODEM", "Batch")}, at_1405());
    t.fs.put(c.file, c.bytes);
    t.caller.push_input("!");
    EXPECT_EQ(t.run({std::string("--dropfile=") + c.file}), 0) << c.file;
    const Arrived arrived = arrive({std::string("--dropfile=") + c.file}, config, c.file, c.bytes);
    EXPECT_EQ(arrived.caller.name(), cleaned) << c.file;
    EXPECT_EQ(arrived.caller.city(), c.city) << c.file;
    EXPECT_EQ(arrived.record_name, cleaned) << c.file;
    EXPECT_NE(t.log().find("  VESKALIN entered by " + cleaned + "\r\n"), std::string::npos)
        << c.file;
    std::vector<user_entry> users = decode_users(t.fs.get("USERS.DIL").value_or(""), c.bbs_type);
    ASSERT_FALSE(users.empty()) << c.file;
    EXPECT_EQ(users.back().user.name, cleaned) << c.file;
  }
}

// Each visit that cannot go on says why on the local screen, in the system
// log and on standard error, and ends before the caller is served.
TEST_F(DropVisit, AFileTheDoorCannotUseEndsTheVisit) {
  struct Case {
    const char* name;
    int bbs_type;
    std::string file, text, option, why;
  };
  const Case cases[] = {
      {"BBS type 0", 0, "DOOR32.SYS", door32("2", "7", "Mary Jones"), "--dropfile=DOOR32.SYS",
       "The configuration does not fit the drop file: DOOR32.SYS needs BBS type 1"},
      {"EXITINFO.BBS with BBS type 1", 1, "EXITINFO.BBS", exitinfo_bytes(ExitInfo{}),
       "--dropfile=EXITINFO.BBS", "EXITINFO.BBS needs BBS type 0"},
      {"blank name", 1, "DOOR32.SYS", door32("2", "7", " "), "--dropfile=DOOR32.SYS",
       "DOOR32.SYS line 6: the caller's name is blank"},
      {"short DOOR.SYS", 1, "DOOR.SYS", crlf_lines({"COM1:", "2400"}), "--dropfile=DOOR.SYS",
       "DOOR.SYS has 2 lines"},
      {"missing", 1, "OTHER.TXT", "", "--dropfile=C:\\NODE9\\DOOR.SYS",
       "DOOR.SYS file not found, Aborting...."},
      {"unknown kind", 1, "CALLINFO.BBS", "x", "--dropfile=CALLINFO.BBS",
       "not a drop file the door reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessDoor v;
    config_rec cfg = caller_config();
    cfg.bbs_type = static_cast<std::int16_t>(c.bbs_type);
    v.fs.put("VESKALIN.CFG", encode(cfg));
    v.fs.put("VESKALIN.PRO", protocol_table({protocol('Z', "ZMODEM", "Batch")}));
    v.fs.put(c.file, c.text);
    std::string err;
    v.door.tell_sysop_through([&err](const std::string& text) { err += std::string(text); });
    EXPECT_EQ(v.run({c.option}), 0);
    EXPECT_NE(v.screen.transcript().find(c.why), std::string::npos) << v.screen.transcript();
    EXPECT_NE(v.log().find(c.why), std::string::npos) << v.log();
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_EQ(v.log().find("VESKALIN entered by"), std::string::npos);
    EXPECT_NE(v.log().find("VESKALIN Exited"), std::string::npos);
  }
}

TEST_F(DropVisit, AHandleThatIsNotOpenEndsTheVisit) {
  put(1);
  t.real_link = true;
  // The variable takes precedence over the handle in DOOR32.SYS, so a value left in the
  // environment would hide the bad handle.
  unsetenv("VESKALIN_COM1");
  int spare = dup(0);
  close(spare);  // a descriptor number that is surely not open
  t.fs.put("DOOR32.SYS", door32("2", std::to_string(spare), "Mary Jones"));
  t.run({"--dropfile=DOOR32.SYS"});
  EXPECT_NE(stderr_text.find("DOOR32.SYS names a connection the door cannot use"),
            std::string::npos);
  EXPECT_NE(stderr_text.find("descriptor not open"), std::string::npos) << stderr_text;
  EXPECT_NE(t.log().find("descriptor not open"), std::string::npos);
  EXPECT_EQ(t.log().find("VESKALIN entered by"), std::string::npos);
}

TEST_F(DropVisit, TheLinkComesFromDoor32UnlessTheEnvironmentNamesOne) {
  put(1);
  t.real_link = true;
  // pair[0] is the door's end of the connection and pair[1] plays the caller.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  unsetenv("VESKALIN_COM1");
  t.fs.put("DOOR32.SYS", door32("2", std::to_string(pair[0]), "Mary Jones"));
  send(pair[1], "\xff\xfd\x01!", 4, 0);  // DO ECHO, then '!'
  t.run({"--dropfile=DOOR32.SYS"});
  char buf[4096];
  // MSG_DONTWAIT makes a door that sent nothing fail the next assertion instead of blocking the
  // test.
  ssize_t n = recv(pair[1], buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 3);
  EXPECT_EQ(std::string(buf, 3), "\xff\xfb\x01");  // the telnet offer came first
  EXPECT_EQ(t.log().find("VESKALIN entered by Mary Jones") != std::string::npos, true);

  // VESKALIN_COM1 wins over the file.
  InProcessDoor v;
  config_rec c = caller_config();
  c.bbs_type = 1;
  v.fs.put("VESKALIN.CFG", encode(c));
  v.fs.put("VESKALIN.PRO", protocol_table({protocol('Z', "ZMODEM", "Batch")}));
  v.fs.put("DOOR32.SYS", door32("2", "999", "Mary Jones"));
  v.real_link = true;
  // The same socket serves again, while the file names descriptor 999; output arriving at pair[1]
  // shows that the variable was followed.
  setenv("VESKALIN_COM1", ("fd:" + std::to_string(pair[0])).c_str(), 1);
  send(pair[1], "!", 1, 0);
  v.run({"--dropfile=DOOR32.SYS"});
  n = recv(pair[1], buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  // The cast matters where char is signed: a 0xFF byte would compare as -1, and the check would
  // pass even with telnet bytes sent.
  EXPECT_NE(static_cast<unsigned char>(buf[0]), 0xFF);  // no telnet on a plain fd:N
  // The environment belongs to the whole process, so the setting would carry over into later
  // tests.
  unsetenv("VESKALIN_COM1");
  close(pair[0]);
  close(pair[1]);
}

TEST(DoorCommandLine, TheNodeIsTheDropFilesUnlessDashNGivesOne) {
  std::vector<std::string> node_12(31, "");
  node_12[0] = "COM1:";
  node_12[3] = "12";
  node_12[9] = "JOHN SMITH";
  std::vector<std::string> no_node = node_12;
  no_node[3] = "";
  struct Case {
    const char* what;
    std::string file, text;
    std::vector<std::string> args;
    std::string node;
  };
  std::vector<std::string> door32_node3 = {"2", "7",  "0",  "BBS", "3", "JOHN SMITH",
                                           "J", "20", "42", "1",   "3"};
  const Case cases[] = {
      {"DOOR32.SYS line 11",
       "DOOR32.SYS",
       crlf_lines(door32_node3),
       {"--dropfile=DOOR32.SYS"},
       "3"},
      {"DOOR.SYS line 4", "DOOR.SYS", crlf_lines(node_12), {"--dropfile=DOOR.SYS"}, "12"},
      {"-n after", "DOOR32.SYS", crlf_lines(door32_node3), {"--dropfile=DOOR32.SYS", "-n7"}, "7"},
      {"-n before", "DOOR.SYS", crlf_lines(node_12), {"-n7", "--dropfile=DOOR.SYS"}, "7"},
      {"no node in DOOR.SYS", "DOOR.SYS", crlf_lines(no_node), {"--dropfile=DOOR.SYS"}, "000"},
      {"a file that cannot be read", "OTHER.SYS", "", {"--dropfile=DOOR.SYS"}, "000"},
      {"no drop file named", "DOOR.SYS", crlf_lines(node_12), {}, "000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arriving t;
    t.fs.put(c.file, c.text);
    t.command_line(c.args);
    t.arrival.read_drop_ahead();
    EXPECT_EQ(t.parts.settings.node(), c.node);
  }
}

}  // namespace
}  // namespace vk::testing

namespace vk::testing {
namespace {

TEST(DropFileCheck, CheckSaysWhenTheDropFileDoesNotFit) {
  InProcessDoor t;
  config_rec c = caller_config();
  c.port = 0;
  t.fs.put("VESKALIN.CFG", encode(c));
  std::vector<std::string> problems = t.door.check(
      read_command_line({"VESKALIN", "--dropfile=C:\\NODE1\\DOOR32.SYS"}, std::nullopt));
  auto said = [&](const std::string& text) {
    for (const std::string& p : problems) {
      if (p.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(said("DOOR32.SYS needs BBS type 1")) << ::testing::PrintToString(problems);
  problems = t.door.check(read_command_line({"VESKALIN", "--dropfile=NOTES.TXT"}, std::nullopt));
  EXPECT_TRUE(said("not a drop file the door reads"));
}

}  // namespace
}  // namespace vk::testing
