// veskalin --check over the example BBS and broken copies of it: each
// broken set-up gives its line and exit status 1, the example 0, and the
// directory is left exactly as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/config_rec.h"
#include "formats/protocol_rec.h"
#include "testing/example_bbs.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Passes the configuration through decode, change and encode, so a case names just the fields it
// alters and the others go back as they were read. The file must already be there, and the whole
// of it is replaced.
void change_config(const fs::path& bbs, const std::function<void(config_rec&)>& change) {
  config_rec c = decode_config_rec(read_file(bbs / "VESKALIN.CFG"));
  change(c);
  write_file(bbs / "VESKALIN.CFG", encode(c));
}

// Cuts the program's output at each '\n' for comparison with a case's expected lines. "a\nb\n"
// gives {"a", "b"}, a blank line gives "", and empty text gives no lines. Text after the last '\n'
// is dropped, so "a\nb" gives just {"a"}, and a report whose last line lacks its line end fails
// the comparison.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The example is a telnet board: a visit comes with a node's DOOR32.SYS,
// or the local one for the sysop at the console.
const std::string example_node = "--dropfile=NODE1/DOOR32.SYS";

TEST(SetUpCheck, TheExampleIsSound) {
  // The second name is wrapped in std::string because both elements of the braced list must have
  // one type for the loop to deduce it.
  for (const std::string& drop : {example_node, std::string("--dropfile=LOCAL/DOOR32.SYS")}) {
    SCOPED_TRACE(drop);
    // Built anew on each pass, so the second drop file is not judged on a directory the first run
    // has touched.
    ExampleBbs bbs;
    auto before = snapshot(bbs.dir.path());
    e2e::Result r = bbs.run("veskalin", {"--check", drop});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "veskalin: VESKALIN.CFG, VESKALIN.PRO and DF.CTL: no problem found\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(snapshot(bbs.dir.path()), before);
  }
}

TEST(SetUpCheck, EachBrokenSetUpGivesItsLine) {
  struct Case {
    const char* what;
    // Does the breaking and returns nothing: it may change files under the BBS directory, the
    // environment the program will get, or both. The case that replaces env.back() with a new PATH
    // relies on PATH being the last entry in a fresh ExampleBbs's env.
    std::function<void(const fs::path& bbs, std::vector<std::string>& env)> is_broken;
    // The complete expected output, in order. An empty list makes the loop skip the case.
    std::vector<std::string> lines;
    // Arguments after --check. A case that leaves this out gets the telnet node's drop file; one
    // that gives {} runs without a drop file, so the configured COM port itself is looked at.
    std::vector<std::string> args = {example_node};
  };
  const Case cases[] = {
      {"no configuration",
       [](const fs::path& b, auto&) { fs::remove(b / "VESKALIN.CFG"); },
       {"VESKALIN.CFG: cannot be read; every visit ends at once"}},
      {"configuration named on the command line",
       [](const fs::path&, auto&) {},
       {"OTHER.CFG: cannot be read; every visit ends at once"},
       {"-cOTHER.CFG"}},
      {"short configuration",
       [](const fs::path& b, auto&) { fs::resize_file(b / "VESKALIN.CFG", 200); },
       // What lies beyond reads as zeros: BBS type 0.
       {"VESKALIN.CFG: 200 bytes, not 390",
        "--dropfile=NODE1/DOOR32.SYS: DOOR32.SYS needs BBS type 1, VESKALIN.CFG has 0",
        "USERS.DIL: 104 bytes is not a whole number of 44-byte records (BBS type 0)"}},
      {"no protocol table",
       [](const fs::path& b, auto&) { fs::remove(b / "VESKALIN.PRO"); },
       {"VESKALIN.PRO: cannot be read; every visit ends at once"}},
      {"no control file",
       [](const fs::path& b, auto&) { fs::remove(b / "DF.CTL"); },
       {"DF.CTL: cannot be read; downloads find nothing"}},
      {"unmapped drive in the control file",
       [](const fs::path& b, auto&) {
         write_file(b / "DF.CTL", read_file(b / "DF.CTL") + "D:\\DISCS  Discs\r\n");
       },
       {"DF.CTL line 3: D:\\DISCS: drive D: is not mapped (set VESKALIN_DRIVE_D)"}},
      {"directory missing",
       [](const fs::path& b, auto&) { fs::remove_all(b / "FILES2"); },
       {"DF.CTL line 2: C:\\FILES2: no such directory"}},
      {"listing missing",
       [](const fs::path& b, auto&) { fs::remove(b / "FILES1" / "FILES.BBS"); },
       {"DF.CTL line 1: C:\\FILES1\\FILES.BBS: not found"}},
      {"database missing",
       [](const fs::path& b, auto&) { fs::remove(b / "FILES2" / "FILES.DIL"); },
       {"DF.CTL line 2: C:\\FILES2\\FILES.DIL: not found"}},
      {"no DSZ log for a protocol with one",
       [](const fs::path& b, auto&) {
         // Two conditions have to meet here: the log is gone, and a protocol has a log type that
         // needs it. table[1] is what the reports call entry 2, since they count from 1.
         fs::remove(b / "DSZLOG");
         std::vector<protocol_rec> table = decode_protocol_table(read_file(b / "VESKALIN.PRO"));
         table[1].log_type = 1;
         std::string bytes;
         // The table is one run of records, so all of them are written back, not just the changed
         // one.
         for (const protocol_rec& p : table) bytes += encode(p);
         write_file(b / "VESKALIN.PRO", bytes);
       },
       {"VESKALIN.CFG: DSZ log DSZLOG: does not exist; create it empty, or nothing is booked "
        "after a protocol with a DSZ log"}},
      {"protocol program not on PATH",
       [](const fs::path&, auto& env) { env.back() = "PATH=/usr/bin:/bin"; },
       {"VESKALIN.PRO: entry 1 (DUMMYPRO): download program dummypro is not on PATH",
        "VESKALIN.PRO: entry 1 (DUMMYPRO): upload program dummypro is not on PATH",
        "VESKALIN.PRO: entry 2 (ZMODEM): download program dszlog is not on PATH",
        "VESKALIN.PRO: entry 2 (ZMODEM): upload program dszlog is not on PATH"}},
      {"restore program not on PATH",
       [](const fs::path& b, auto&) {
         // The command is looked up on PATH only with restoring enabled, so both fields are set.
         // The report names the first word, tape-restore, without its %1 and %4.
         change_config(b, [](config_rec& c) {
           c.tape_enable_mode = 1;
           c.tape_command = "tape-restore %1 %4";
         });
       },
       {"VESKALIN.CFG: restore command: tape-restore is not on PATH"}},
      {"upload directory missing",
       [](const fs::path& b, auto&) { fs::remove_all(b / "UPLOAD"); },
       {"VESKALIN.CFG: upload directory C:\\UPLOAD: no such directory; upload visits are refused"}},
      {"system log's directory missing",
       [](const fs::path& b, auto&) {
         // The example has no LOGS directory. The report is about that missing directory, not
         // about the log file itself.
         change_config(b, [](config_rec& c) { c.system_log = "C:\\LOGS\\SYSTEM.LOG"; });
       },
       {"VESKALIN.CFG: system log C:\\LOGS\\SYSTEM.LOG: no directory C:\\LOGS; its lines are "
        "lost"}},
      {"user file of the other BBS type",
       [](const fs::path& b, auto&) { change_config(b, [](config_rec& c) { c.bbs_type = 0; }); },
       {"--dropfile=NODE1/DOOR32.SYS: DOOR32.SYS needs BBS type 1, VESKALIN.CFG has 0",
        "USERS.DIL: 104 bytes is not a whole number of 44-byte records (BBS type 0)"}},
      {"link descriptor not open",
       [](const fs::path& b, auto& env) {
         // The port number picks the variable that is consulted: port 1 goes with VESKALIN_COM1. A
         // port other than 0 also agrees with the telnet drop file, so no second line about a
         // disagreement appears.
         change_config(b, [](config_rec& c) { c.port = 1; });
         ::close(250);  // not open in the test, so not inherited by the program
         env.push_back("VESKALIN_COM1=fd:250");
       },
       {"VESKALIN.CFG: Cannot open COM1 (VESKALIN_COM1=fd:250): descriptor not open"}},
      {"link device not there",
       [](const fs::path& b, auto& env) {
         change_config(b, [](config_rec& c) { c.port = 2; });
         env.push_back("VESKALIN_COM2=/dev/vk-no-such-modem");
       },
       {"VESKALIN.CFG: Cannot open COM2 (VESKALIN_COM2=/dev/vk-no-such-modem): No such file or "
        "directory"}},
      {"character set the door does not know",
       [](const fs::path&, auto& env) { env.push_back("VESKALIN_CHARSET=latin1"); },
       {"VESKALIN_CHARSET=latin1: not a character set (cp437 or utf-8); ignored, the caller gets "
        "cp437"}},
      {"character set on the command line",
       [](const fs::path&, auto& env) { env.push_back("VESKALIN_CHARSET=latin1"); },
       {"--charset=utf-16: not a character set (cp437 or utf-8); ignored, the caller gets cp437"},
       {"--charset=utf-16"}},
      {"link setting unset: the fourth serial port",
       [](const fs::path& b, auto&) { change_config(b, [](config_rec& c) { c.port = 4; }); },
       fs::exists("/dev/ttyS3")
           ? std::vector<std::string>{}
           : std::vector<std::string>{"VESKALIN.CFG: Cannot open COM4 (VESKALIN_COM4 unset: "
                                      "/dev/ttyS3): No such file or directory"},
       {}},
      {"COM port out of range",
       [](const fs::path& b, auto&) { change_config(b, [](config_rec& c) { c.port = 7; }); },
       {"VESKALIN.CFG: COM port 7 is not one of 0 to 4",
        "VESKALIN.CFG: COM port 7, but --dropfile=NODE1/DOOR32.SYS names a telnet caller on "
        "standard input and output; the visit goes on over the drop file's link"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.lines.empty()) continue;  // the machine has the device
    ExampleBbs bbs;
    c.is_broken(bbs.dir.path() / "bbs", bbs.env);
    // Taken after the breaking, so the comparison at the end shows that the check neither repaired
    // nor created anything, such as the missing log.
    auto before = snapshot(bbs.dir.path());
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--check");
    e2e::Result r = bbs.run("veskalin", args);
    EXPECT_EQ(r.exit_code, 1);
    // Compares the whole list, so an extra line, a missing one or a changed order fails as well.
    EXPECT_EQ(lines_of(r.output), c.lines);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(snapshot(bbs.dir.path()), before);
  }
}

// The link a drop file names against the configuration's COM port: a
// disagreement is reported (the visit would go on over the drop file's
// link), a link the door cannot serve too; an agreement is no problem.
TEST(SetUpCheck, TheDropFilesLinkAgainstTheConfiguredPort) {
  std::vector<std::string> door_sys(31, "");
  door_sys[0] = "COM1:";
  door_sys[3] = "2";
  door_sys[9] = "MARY JONES";
  auto text = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
  };
  // Differs from door_sys in its first line alone, so the port is the one thing that can be
  // refused.
  std::vector<std::string> com5 = door_sys;
  com5[0] = "COM5:";
  struct Case {
    const char* what;
    int port;
    std::string door_sys;  // NODE1/DOOR.SYS, when not empty; else the example's NODE1/DOOR32.SYS
    // Unlike in the test above, an empty list is a real expectation here: no problem found and
    // exit status 0.
    std::vector<std::string> lines;
  };
  // A telnet caller conflicts with port 0 but not with port 3, whereas a DOOR.SYS naming COM1:
  // needs exactly port 1, so 0 and 2 are both reported. COM5: gives just the refusal, with no
  // further line about differing from port 1.
  const Case cases[] = {
      {"DOOR32.SYS telnet caller, COM port 0",
       0,
       "",
       {"VESKALIN.CFG: COM port 0, but --dropfile=NODE1/DOOR32.SYS names a telnet caller on "
        "standard input and output; the visit goes on over the drop file's link"}},
      {"DOOR32.SYS telnet caller, COM port 3", 3, "", {}},
      {"DOOR.SYS COM1:, COM port 2",
       2,
       text(door_sys),
       {"VESKALIN.CFG: COM port 2, but --dropfile=NODE1/DOOR.SYS names COM1:; the visit goes "
        "on over COM1 (VESKALIN_COM1=/dev/tty)"}},
      {"DOOR.SYS COM1:, COM port 0",
       0,
       text(door_sys),
       {"VESKALIN.CFG: COM port 0, but --dropfile=NODE1/DOOR.SYS names COM1:; the visit goes "
        "on over COM1 (VESKALIN_COM1=/dev/tty)"}},
      {"DOOR.SYS COM1:, COM port 1", 1, text(door_sys), {}},
      {"DOOR.SYS COM5:",
       1,
       text(com5),
       {"--dropfile=NODE1/DOOR.SYS: DOOR.SYS line 1: COM5: is not one of COM1: to COM4:, the "
        "ports the door serves"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExampleBbs bbs;
    const fs::path b = bbs.dir.path() / "bbs";
    change_config(b, [&](config_rec& r) { r.port = static_cast<std::int16_t>(c.port); });
    std::string drop = example_node;
    if (!c.door_sys.empty()) {
      // The example's DOOR32.SYS stays beside it in NODE1; the --dropfile argument decides which
      // of the two is read.
      write_file(b / "NODE1" / "DOOR.SYS", c.door_sys);
      drop = "--dropfile=NODE1/DOOR.SYS";
    }
    // A link that is there, so that only the ports' agreement is judged.
    bbs.env.push_back("VESKALIN_COM1=/dev/tty");
    e2e::Result r = bbs.run("veskalin", {"--check", drop});
    EXPECT_EQ(r.exit_code, c.lines.empty() ? 0 : 1);
    // A clean run still prints its "no problem found" line, so lines_of would return one line and
    // not match the empty list. The exit status alone decides those cases.
    if (!c.lines.empty()) {
      EXPECT_EQ(lines_of(r.output), c.lines);
    }
    EXPECT_EQ(r.error, "");
  }
}

}  // namespace
}  // namespace vk
