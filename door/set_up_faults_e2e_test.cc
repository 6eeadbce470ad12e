// A visit that ends because of the door's set-up tells the sysop why in one
// line on standard error, naming the file or setting, besides what the
// screens show; the exit status stays 0. A visit that goes well writes
// nothing there.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "testing/bbs_fixture.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

// Checks the door's standard error against a table of set-ups, most of them broken in one way. The
// test first builds a working BBS for each row, lets the row change it, and starts a door on it.
// It then plays the callers' parts in turn, and at the end waits for each door and compares its
// errors. The rows share no files, so the doors can run side by side.
const std::string menu_end = "<!> to QUIT\n\r";

// set_up is called unconditionally and must be given; a null caller means that nothing is typed.
// An empty line expects silence, except in the full upload drive row, which is picked out by its
// what text.
struct Case {
  const char* what;
  std::function<void(TempBbs&, DoorOptions&)> set_up;  // breaks the BBS
  std::function<void(DoorProcess&)> caller;            // the caller's part
  std::string line;                                    // on standard error
};

// A caller who logged on now with an hour to go.
ExitInfo now_caller() {
  time_t now = ::time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  char hhmm[8];
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", t.tm_hour, t.tm_min);
  ExitInfo info;
  info.logon = hhmm;
  return info;
}

// Z is the key of the one protocol in the table the test writes. Reading up to the menu's end
// first keeps the key from being sent before the menu is shown.
void picks_protocol(DoorProcess& door) {
  door.read_until(menu_end);
  door.send("Z");
}

TEST(E2eSetUpFaults, EachEndOfAVisitForItsSetUpSaysWhyOnStandardError) {
  const Case cases[] = {
      {"no configuration",
       [](TempBbs& b, DoorOptions&) { std::remove(b.path("VESKALIN.CFG").c_str()); }, nullptr,
       "veskalin: VESKALIN.CFG: no configuration file; the visit ends\n"},
      {"the configuration named on the command line",
       [](TempBbs&, DoorOptions& o) { o.args = {"-cNODE2.CFG"}; }, nullptr,
       "veskalin: NODE2.CFG: no configuration file; the visit ends\n"},
      {"no protocol table",
       [](TempBbs& b, DoorOptions&) { std::remove(b.path("VESKALIN.PRO").c_str()); }, nullptr,
       "veskalin: VESKALIN.PRO: no protocol table; the visit ends\n"},
      {"no drop file",
       [](TempBbs& b, DoorOptions&) { std::remove(b.path("EXITINFO.BBS").c_str()); }, nullptr,
       "veskalin: EXITINFO.BBS: no drop file (BBS type 0); the visit ends\n"},
      {"no DORINFO1.DEF",
       [](TempBbs& b, DoorOptions&) {
         // The working EXITINFO.BBS stays in place: the BBS type alone decides which drop file is
         // missed.
         config_rec c = caller_config();
         c.bbs_type = 1;
         b.write_config(c);
       },
       nullptr, "veskalin: DORINFO1.DEF: no drop file (BBS type 1); the visit ends\n"},
      {"the drop file named on the command line",
       [](TempBbs&, DoorOptions& o) {
         // EXITINFO.BBS still exists in the main directory, so this row also shows that the door
         // does not fall back to it.
         o.args = {"--dropfile", "NODE2/EXITINFO.BBS"};
       },
       nullptr, "veskalin: NODE2/EXITINFO.BBS: no drop file (BBS type 0); the visit ends\n"},
      {"no link",
       [](TempBbs&, DoorOptions& o) {
         o.caller = false;
         o.env["VESKALIN_COM1"] = "/dev/vk-no-such-modem";
       },
       nullptr,
       "veskalin: VESKALIN.CFG: Cannot open COM1 (VESKALIN_COM1=/dev/vk-no-such-modem): No such "
       "file or directory; the visit ends\n"},
      {"full upload drive",
       [](TempBbs& b, DoorOptions& o) {
         config_rec c = caller_config();
         c.min_k = 2000000000;  // 2 TB
         b.write_config(c);
         o.args = {"-u"};
       },
       picks_protocol, ""},  // the free space is the machine's: checked below
      {"upload directory missing",
       [](TempBbs& b, DoorOptions& o) {
         // This removes a directory only when it is empty, as UPLOAD is here.
         std::filesystem::remove(b.path("UPLOAD"));
         o.args = {"-u"};
       },
       picks_protocol,
       "veskalin: VESKALIN.CFG: upload directory C:\\UPLOAD: not found; the visit ends\n"},
      {"no control file", [](TempBbs& b, DoorOptions&) { std::remove(b.path("DF.CTL").c_str()); },
       [](DoorProcess& door) {
         // The control file is missed only after a name is entered, so the caller has to get that
         // far.
         picks_protocol(door);
         door.read_until("Enter Filename for transfer");
         door.send("FOO.ZIP\r");
       },
       "veskalin: DF.CTL: no control file of the file directories; the visit ends\n"},
      {"a visit that goes well", [](TempBbs&, DoorOptions&) {},
       [](DoorProcess& door) {
         door.read_until(menu_end);
         door.send("!");
       },
       ""},
  };
  // Every door at once: their pauses overlap.
  std::vector<std::unique_ptr<TempBbs>> bbses;
  // Declared after bbses and so destroyed before it: the doors go before the directories they run
  // in.
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (const Case& c : cases) {
    auto bbs = std::make_unique<TempBbs>();
    bbs->write_config(caller_config());
    bbs->write_protocols({protocol('Z', "ZMODEM", "Batch")});
    bbs->write("EXITINFO.BBS", exitinfo_bytes(now_caller()));
    bbs->write("DF.CTL", "C:\\FILES\r\n");
    bbs->make_dir("FILES");
    bbs->make_dir("UPLOAD");
    DoorOptions options;
    // The change comes after the working files are written, or they would undo it, and before the
    // door starts.
    c.set_up(*bbs, options);
    doors.push_back(std::make_unique<DoorProcess>(*bbs, options));
    bbses.push_back(std::move(bbs));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (cases[i].caller) cases[i].caller(*doors[i]);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // The errors are read only after the exit, when no more can be written.
    EXPECT_EQ(doors[i]->wait(), 0);
    std::string errors = doors[i]->errors();
    if (std::string(c.what) == "full upload drive") {
      // rfind from position 0 can match only at the start, so this tests the prefix; the free
      // space that follows is left unchecked.
      EXPECT_EQ(errors.rfind("veskalin: VESKALIN.CFG: upload directory C:\\UPLOAD: ", 0), 0u)
          << errors;
      std::string tail = " kB free, 2000000000 kB needed; the visit ends\n";
      // A shorter text would make the unsigned subtraction below wrap round and substr throw, so
      // the test stops here.
      ASSERT_GE(errors.size(), tail.size());
      EXPECT_EQ(errors.substr(errors.size() - tail.size()), tail) << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    } else {
      EXPECT_EQ(errors, c.line);
    }
  }
}

// What the file system tells the sysop (a drive not mapped) reaches the
// local screen once, though the choice of the screen looks at the files
// before the screen is there.
TEST(E2eSetUpFaults, AnUnmappedDriveIsToldOnTheLocalScreenOnce) {
  TransferBbs bbs;
  bbs.write_setup();
  DoorOptions options = bbs.options();
  options.args = {"-cQ:\\VESKALIN.CFG"};
  DoorProcess door(bbs, options);
  EXPECT_EQ(door.wait(), 0);
  const std::string told = "Drive Q: is not mapped (set VESKALIN_DRIVE_Q to a directory)";
  const std::string screen = door.transcript();
  const std::size_t at = screen.find(told);
  EXPECT_NE(at, std::string::npos) << screen;
  EXPECT_EQ(screen.find(told, at + 1), std::string::npos) << screen;
  EXPECT_NE(door.errors().find("Q:\\VESKALIN.CFG: no configuration file"), std::string::npos)
      << door.errors();
}

// The door's limit on open files (ulimit -n 10) leaves a protocol program too
// few for its own: the transfer fails, and the sysop is told that it is the
// limit, not only that the transfer went wrong.
TEST(E2eSetUpFaults, AProtocolShortOfOpenFilesIsToldAsSuch) {
  TransferBbs bbs;
  bbs.add_file("FILES\\A", "FOO.ZIP", 2048, {"FOO", "ANN UPLOADER", 3});
  // What a program wanting a few files of its own meets: the shell ends.
  bbs.protocol_action("exec 7</dev/null 8</dev/null 9</dev/null\n");
  bbs.write_setup();
  DoorOptions options = bbs.options();
  options.open_files_limit = 10;
  DoorProcess door(bbs, options);
  door.read_until(menu_end);
  door.send("ZFOO.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(door.transcript().find("Error with Transmission ...."), std::string::npos);
  EXPECT_NE(door.errors().find("veskalin: Error with Transmission: too many open files ("),
            std::string::npos)
      << door.errors();
  EXPECT_EQ(bbs.listing("FILES\\A"), "FOO.ZIP [000] A file\r\n");  // nothing was sent
}

}  // namespace
}  // namespace vk::testing
