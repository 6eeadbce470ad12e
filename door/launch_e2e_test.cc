// The protocol launch: command words and placeholders, the program on the
// caller's link, the debug log, the current directory and the result line.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/bytes.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

struct Launch : ::testing::Test {
  Launch() {
    bbs.add_file("FILES\\A", "BAR.ZIP", 100, {"BAR", "", 1});
    bbs.add_file("FILES\\B", "FOO.ZIP", 2048, {"FOO", "", 1});
  }
  // A download visit that selects BAR.ZIP and FOO.ZIP and starts.
  DoorProcess* download(std::vector<std::string> args = {}) {
    bbs.write_setup();
    door = std::make_unique<DoorProcess>(bbs, bbs.options(std::move(args)));
    door->send("ZBAR.ZIP\rYAFOO.ZIP\rYS");
    EXPECT_EQ(door->wait(), 0);
    return door.get();
  }
  TransferBbs bbs;
  std::unique_ptr<DoorProcess> door;
};

TEST_F(Launch, CommandWords) {
  std::string bar = bbs.path("FILES/A/BAR.ZIP"), foo = bbs.path("FILES/B/FOO.ZIP");
  struct Case {
    std::vector<std::string> words;  // after the program's own word
    std::vector<std::string> args;
  } cases[] = {
      {{"-b%1"}, {"-b2400"}},
      {{"%1/%2"}, {"2400/1"}},
      {{"-p%2", "%6"}, {"-p1", "120"}},
      // Every confirmed path, each its own argument.
      {{"%3"}, {bar, foo}},
      {{"-f%3"}, {"-f" + bar, foo}},
      {{"%4"}, {"@" + bbs.path("VESKALIN.000")}},
      {{"%5"}, {bbs.path("UPLOAD")}},
      // Empty words are left out; other percent signs stand as they are.
      {{"", "a", "", "x%7y", "100%"}, {"a", "x%7y", "100%"}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 1; i < 12; ++i)
      bbs.proto.p[0][i] = i - 1 < c.words.size() ? c.words[i - 1] : "";
    download();
    std::vector<std::string> seen = bbs.args_seen();
    // %6 is the minutes left, one less if a minute turned meanwhile.
    if (c.args.size() == 2 && c.args[1] == "120" && seen.size() == 2 && seen[1] == "119")
      seen[1] = "120";
    EXPECT_EQ(seen, c.args) << c.words[0];
  }
}

TEST_F(Launch, DebugLogAndTheBatchListFile) {
  bbs.proto.p[0][2] = "-b%1";
  download({"-x"});
  std::string words = "dsz " + bbs.path("FILES/A/BAR.ZIP") + " " + bbs.path("FILES/B/FOO.ZIP") +
                      " -b2400" + std::string(9, ' ');
  EXPECT_EQ(bbs.read("V_K_BUGS.LOG"), words + "\r\n");
  EXPECT_EQ(bbs.read("VESKALIN.000"),
            bbs.path("FILES/A/BAR.ZIP") + "\r\n" + bbs.path("FILES/B/FOO.ZIP") + "\r\n");

  download();  // no -x: no debug line, and the old batch list file is gone
  EXPECT_EQ(bbs.read("V_K_BUGS.LOG"), words + "\r\n");
}

TEST_F(Launch, TheResultLine) {
  struct Case {
    std::string program, exit_code, line;
  } cases[] = {
      {"dsz", "0", "Transmission Complete\n\r"},
      {"dsz", "1", "Error with Transmission ....\n\r"},
      {"no-such-program", "0", "Error with Transmission ....\n\r"},
  };
  for (const Case& c : cases) {
    bbs.proto.p[0][0] = c.program;
    bbs.write("EXIT.CODE", c.exit_code);
    bbs.write("SYSTEM.LOG", "");
    bbs.protocol_log({log_line("z", 100, bbs.path("FILES/A/BAR.ZIP"))});
    download();
    std::string seen = plain(door->caller_bytes());
    EXPECT_NE(seen.find("\n\rStart your transfer now.....\n\r" + c.line), std::string::npos)
        << c.program << " " << c.exit_code << "\n"
        << seen;
    // Either way the log is read: BAR.ZIP's line books it. FOO.ZIP, with no
    // line, counts as sent only when the program ended with exit code 0.
    bool ran = c.program == "dsz", good = ran && c.exit_code == "0";
    EXPECT_EQ(bbs.listing("FILES\\A").find("BAR.ZIP [001]") != std::string::npos, ran) << c.program;
    EXPECT_EQ(bbs.listing("FILES\\B").find("FOO.ZIP [001]") != std::string::npos, good)
        << c.program << " " << c.exit_code;
    std::string log = bbs.read("SYSTEM.LOG").value_or("");
    EXPECT_EQ(log.find("FOO.ZIP not booked: no log line, and the protocol ended with error ") !=
                  std::string::npos,
              !good)
        << log;
  }
}

TEST_F(Launch, TheProgramHasTheCallersLink) {
  bbs.protocol_action("printf 'PROTOCOL-HELLO\\r\\n'; head -c 3 > \"$d/FROM.CALLER\"\n");
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZBAR.ZIP\rYS");
  await(door, "PROTOCOL-HELLO\r\n");
  door.send("abc");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.read("FROM.CALLER"), "abc");
  std::string seen = plain(door.caller_bytes());
  std::size_t hello = seen.find("PROTOCOL-HELLO");
  EXPECT_LT(seen.find("Start your transfer now....."), hello);
  EXPECT_GT(seen.find("Transmission Complete"), hello);
}

TEST_F(Launch, TheProgramIsToldWhereTheTransferLogIs) {
  // An upload runs elsewhere, so the path is the whole host path of the
  // run's own log, beside the configured one. Its line is read, and then
  // stands in the configured log.
  bbs.proto.p[1][1] = "";
  bbs.protocol_action(
      "printf '%s' \"$DSZLOG\" > \"$d/ENV.TXT\"\n"
      "printf 'U 0 2400 bps 240 cps 0 errors 0 1024 C:\\\\UPLOAD\\\\NEW.ZIP -1\\r\\n' >> "
      "\"$DSZLOG\"\n");
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("ZS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.read("ENV.TXT"), bbs.path("DSZLOG.000-1"));
  EXPECT_EQ(bbs.read("DSZLOG"), "U 0 2400 bps 240 cps 0 errors 0 1024 C:\\UPLOAD\\NEW.ZIP -1\r\n");
  EXPECT_FALSE(bbs.exists("DSZLOG.000-1"));
  EXPECT_FALSE(bbs.exists("DSZLOG.000-1.RUN"));
  std::vector<std::string> log = bbs.log_lines();
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& l) {
                           return l.find(
                                      "Transfer of C:\\UPLOAD\\NEW.ZIP ended in error type "
                                      "\"U\"") != std::string::npos;
                         }),
            log.end());
}

TEST_F(Launch, UploadRunsInTheUploadDirectoryAndComesBack) {
  bbs.proto.p[1][1] = "";
  bbs.protocol_action("pwd -P > \"$d/PWD.TXT\"\n");
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("ZS");  // blind uploads: start at once
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.read("PWD.TXT"), std::filesystem::canonical(bbs.path("UPLOAD")).string() + "\n");
  // The exit line went to the system log in the BBS directory.
  EXPECT_EQ(bbs.log_lines().back().substr(17), "VESKALIN Exited");
  EXPECT_FALSE(bbs.exists("UPLOAD/SYSTEM.LOG"));

  download();  // a download runs where the door was started
  EXPECT_EQ(bbs.read("PWD.TXT"), std::filesystem::canonical(bbs.dir()).string() + "\n");
}

// The door in C:\ and its upload directory on drive D: each kind of upload
// is booked in the door's own files, and the visit goes on there.
TEST_F(Launch, UploadsOnAnotherDriveComeBackToTheDoorsDrive) {
  struct Case {
    const char* kind;
    int log_type, blind;
    const char* file;
  } cases[] = {
      {"announced", 1, 0, "NEWA.ZIP"},
      {"unannounced", 1, 1, "NEWB.ZIP"},
      {"full duplex", 3, 0, "NEWC.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TransferBbs bbs;
    TempBbs drive_d;
    drive_d.make_dir("NEW");
    const std::string up = drive_d.path("NEW");
    bbs.config.up_dir = "D:\\NEW";
    bbs.proto.log_type = static_cast<std::int16_t>(c.log_type);
    bbs.proto.blind = static_cast<std::int16_t>(c.blind);
    bbs.proto.p[1][1] = "";
    // The upload protocol runs in the upload directory; the full-duplex
    // one where the door is, told where uploads go.
    bbs.protocol_action(std::string("printf abc > \"$VK_UP/") + c.file + "\"\n");
    bbs.protocol_log({log_line("Z", 3, up + "/" + c.file)});
    bbs.write_setup();
    DoorOptions o = bbs.options({"-u"});
    o.env["VESKALIN_DRIVE_D"] = drive_d.dir();
    o.env["VK_UP"] = up;
    DoorProcess door(bbs, o);
    door.send("Z");
    if (c.log_type == 3) {
      await(door, "(y/N)\n\r");
      door.send("N");
    } else if (c.blind == 0) {
      await(door, "(All uploads must be identified prior to transfer)\n\r");
      door.send(std::string(c.file) + "\rSent ahead of time\rS");
    } else {
      await(door, "(Uploads may be identified after the transfer)\n\r");
      door.send("S");
    }
    if (c.blind == 1 || c.log_type == 3) {
      await(door, "Please describe " + std::string(c.file) + "\n\r");
      door.send("Described afterwards\r");
    }
    EXPECT_EQ(door.wait(), 0);

    EXPECT_EQ(plain(door.transcript()).find("LIST file not found"), std::string::npos);
    EXPECT_NE(drive_d.read("NEW/FILES.BBS").value_or("").find(std::string(c.file) + " "),
              std::string::npos);
    EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 20 + 4);
    EXPECT_EQ(get_u16(bbs.read("EXITINFO.BBS").value_or(""), 377), 1);  // files uploaded
    std::vector<std::string> log = bbs.log_lines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(17), "VESKALIN Exited");
    EXPECT_FALSE(drive_d.exists("NEW/SYSTEM.LOG"));
    EXPECT_FALSE(drive_d.exists("NEW/USERS.DIL"));
  }
}

}  // namespace
}  // namespace vk::testing
