// The caller's arrival alone: the link the configuration and the drop file
// choose, what opening it does when the two disagree or the link is not
// there, and what the sysop is told of a new caller USERS.DIL cannot take.
// (The drop files' fields: account_test.cc and drop_file_test.cc; the
// link as a board hands it over, with the real door:
// caller_link_e2e_test.cc.)
#include "door/arrival.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "door/arrival_fixture.h"
#include "testing/bbs_fixture.h"

namespace vk::testing {
namespace {

// A DOOR32.SYS for JOHN SMITH: comm type (0 local, 1 serial, 2 telnet)
// and handle.
std::string door32(const std::string& type, const std::string& handle) {
  return crlf_lines(
      {type, handle, "0", "THE TEST BBS", "2", "JOHN SMITH", "JOHNNY", "10", "42", "1", "1"});
}

// A DOOR.SYS for JOHN SMITH on `port` ("COM2:").
std::string door_sys(const std::string& port) {
  std::vector<std::string> l(31, "");
  l[0] = port;
  l[1] = "38400";
  l[9] = "JOHN SMITH";
  l[14] = "10";
  l[18] = "42";
  return crlf_lines(l);
}

// No VESKALIN_COM<n> is set while a test runs, unless it sets one itself.
struct NoLinkVariables {
  NoLinkVariables() {
    for (const char* name : {"VESKALIN_COM1", "VESKALIN_COM2", "VESKALIN_COM3", "VESKALIN_COM4"})
      unsetenv(name);
  }
  ~NoLinkVariables() { unsetenv("VESKALIN_COM1"); }
};

TEST(Arrival, TheLinkFromThePortTheDropFileAndTheEnvironment) {
  NoLinkVariables clean;
  const std::string serial =
      "VESKALIN.CFG: COM port 0, but --dropfile=DOOR32.SYS names a serial "
      "caller on descriptor 7; the visit goes on over the drop file's link";
  struct Case {
    const char* what;
    int port;
    std::string file, text;  // the drop file --dropfile names, and what it holds
    const char* com1;        // VESKALIN_COM1, when set
    int link_port;
    std::string value, source;
    bool local = false, handed_over = false;
    std::string mismatch = "", failure = "";
  };
  const Case cases[] = {
      {"no drop file", 2, "", "", nullptr, 2, "/dev/ttyS1", "VESKALIN_COM2 unset: /dev/ttyS1"},
      {"no drop file, no port", 0, "", "", nullptr, 0, "", ""},
      {"a port the door does not serve", 7, "", "", nullptr, 7, "", ""},
      {"DOOR32.SYS at the console", 1, "DOOR32.SYS", door32("0", "7"), nullptr, 1, "", "", true},
      {"DOOR32.SYS telnet on a descriptor", 1, "DOOR32.SYS", door32("2", "7"), nullptr, 1,
       "telnet:fd:7", "DOOR32.SYS line 2: telnet:fd:7", false, true},
      {"DOOR32.SYS serial on standard input and output", 3, "DOOR32.SYS", door32("1", "-1"),
       nullptr, 3, "stdio", "DOOR32.SYS line 2: -1, standard input and output", false, true},
      {"DOOR32.SYS with no port configured", 0, "DOOR32.SYS", door32("1", "7"), nullptr, 1, "fd:7",
       "DOOR32.SYS line 2: fd:7", false, true, serial},
      {"VESKALIN_COM1 wins over DOOR32.SYS", 1, "DOOR32.SYS", door32("2", "7"), "fd:9", 1, "fd:9",
       "VESKALIN_COM1=fd:9"},
      {"DOOR32.SYS that cannot be used", 1, "DOOR32.SYS", door32("2", "7").substr(0, 4), nullptr, 1,
       "/dev/ttyS0", "VESKALIN_COM1 unset: /dev/ttyS0"},
      {"DOOR.SYS on the configured port", 2, "DOOR.SYS", door_sys("COM2:"), nullptr, 2,
       "/dev/ttyS1", "VESKALIN_COM2 unset: /dev/ttyS1"},
      {"DOOR.SYS on another port", 1, "DOOR.SYS", door_sys("COM2:"), nullptr, 2, "/dev/ttyS1",
       "VESKALIN_COM2 unset: /dev/ttyS1", false, false,
       "VESKALIN.CFG: COM port 1, but --dropfile=DOOR.SYS names COM2:; the visit goes on over "
       "COM2 (VESKALIN_COM2 unset: /dev/ttyS1)"},
      {"DOOR.SYS at the console", 1, "DOOR.SYS", door_sys("COM0:"), nullptr, 1, "", "", true},
      {"DOOR.SYS on a port the door does not serve", 1, "DOOR.SYS", door_sys("COM5:"), nullptr, 1,
       "/dev/ttyS0", "VESKALIN_COM1 unset: /dev/ttyS0", false, false, "",
       "DOOR.SYS line 1: COM5: is not one of COM1: to COM4:, the ports the door serves"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arriving t;
    if (c.com1) setenv("VESKALIN_COM1", c.com1, 1);
    if (!c.file.empty()) {
      t.command_line({"--dropfile=" + c.file});
      t.fs.put(c.file, c.text);
    }
    t.configure([&](config_rec& config) { config.port = static_cast<std::int16_t>(c.port); });
    t.arrival.read_drop_ahead();
    const Arrival::CallerLink link = t.arrival.choose_link();
    unsetenv("VESKALIN_COM1");
    EXPECT_EQ(link.port, c.link_port);
    EXPECT_EQ(link.setting.value, c.value);
    EXPECT_EQ(link.setting.source, c.source);
    EXPECT_EQ(link.local, c.local);
    EXPECT_EQ(link.handed_over, c.handed_over);
    EXPECT_EQ(link.mismatch, c.mismatch);
    EXPECT_EQ(link.failure, c.failure);
    EXPECT_TRUE(t.told.empty()) << "choosing tells nothing";
  }
}

// What open_port does with the link chosen: the visit goes on over the
// drop file's link when the port disagrees, ends when the drop file's link
// cannot be served, and goes on without a link the configuration's port
// cannot open (its first key wait finds no carrier).
TEST(Arrival, OpeningTheLink) {
  NoLinkVariables clean;
  const std::string not_served =
      "DOOR.SYS line 1: COM5: is not one of COM1: to COM4:, the ports the door serves";
  const std::string gone = "DOOR32.SYS names a connection the door cannot use: no such descriptor";
  const std::string mismatch =
      "VESKALIN.CFG: COM port 1, but --dropfile=DOOR.SYS names COM2:; the visit goes on over COM2 "
      "(VESKALIN_COM2 unset: /dev/ttyS1)";
  struct Case {
    const char* what;
    std::string file, text, open_error;
    bool ends, opened;
    int port;  // the visit's port after
    std::vector<std::string> told;
    std::string screen;  // on the local screen
  };
  const Case cases[] = {
      {"the configured port", "", "", "", false, true, 1, {"console told"}, ""},
      {"a drop file on another port",
       "DOOR.SYS",
       door_sys("COM2:"),
       "",
       false,
       true,
       2,
       {"sysop " + mismatch, "console told"},
       ""},
      {"a caller at the console",
       "DOOR.SYS",
       door_sys("COM0:"),
       "",
       false,
       false,
       1,
       {"console told"},
       ""},
      {"a drop file port the door does not serve",
       "DOOR.SYS",
       door_sys("COM5:"),
       "",
       true,
       false,
       0,
       {"log " + not_served, "sysop " + not_served, "close_out"},
       "\n\r" + not_served + "\n\r"},
      {"a handed-over link that is not there",
       "DOOR32.SYS",
       door32("2", "7"),
       "no such descriptor",
       true,
       false,
       1,
       {"log " + gone, "sysop " + gone, "close_out"},
       "\n\r" + gone + "\n\r"},
      {"the configured port cannot be opened",
       "",
       "",
       "COM1: /dev/ttyS0: no such device",
       false,
       false,
       1,
       {"sysop VESKALIN.CFG: COM1: /dev/ttyS0: no such device; the visit ends", "console told"},
       "\n\rCOM1: /dev/ttyS0: no such device\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arriving t;
    if (!c.file.empty()) {
      t.command_line({"--dropfile=" + c.file});
      t.fs.put(c.file, c.text);
    }
    t.configure([](config_rec& config) {
      config.port = 1;
      config.system_log = "SYSTEM.LOG";
    });
    t.open_error = c.open_error;
    t.arrival.read_drop_ahead();
    EXPECT_EQ(ends_visit([&] { t.arrival.open_port(); }), c.ends);
    EXPECT_EQ(t.told, c.told);
    EXPECT_EQ(t.parts.link != nullptr, c.opened);
    EXPECT_EQ(t.caller.initialised(), c.opened ? 1 : 0);
    if (!c.ends) {
      EXPECT_EQ(t.parts.settings.config().port, c.port);
    }
    if (!c.screen.empty()) {
      EXPECT_NE(t.screen.transcript().find(c.screen), std::string::npos) << t.screen.transcript();
    }
  }
}

// A new caller USERS.DIL cannot take is told to the sysop, and the visit
// goes on without a record.
TEST(Arrival, ANewCallerUsersDilCannotTakeIsToldToTheSysop) {
  struct Case {
    const char* what;
    std::function<void(FaultFileSystem&)> fault;
    std::string alert;
  };
  const Case cases[] = {
      {"not opened", [](FaultFileSystem& fs) { fs.refuse_open("USERS.DIL", OpenMode::update); },
       "alert USERS.DIL cannot be written; JOHN SMITH is not recorded"},
      {"read only", [](FaultFileSystem& fs) { fs.open_read_only("USERS.DIL"); },
       "alert USERS.DIL cannot be written (the drive is read-only); JOHN SMITH is not recorded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arriving t;
    t.fs.put("EXITINFO.BBS", exitinfo_bytes(ExitInfo{}));
    const std::string before = new_user_file(0);
    t.fs.put("USERS.DIL", before);
    ASSERT_FALSE(ends_visit([&] { t.arrival.read_drop_file(); }));
    c.fault(t.fs);
    ASSERT_FALSE(ends_visit([&] { t.arrival.get_user(); }));
    EXPECT_EQ(t.told, std::vector<std::string>{c.alert});
    EXPECT_NE(t.parts.account.found(), UserFound::found);
    EXPECT_NE(t.parts.account.found(), UserFound::added);
    EXPECT_EQ(t.fs.get("USERS.DIL"), before);
  }
}

}  // namespace
}  // namespace vk::testing
