// The transfer outcome: what the protocol's log lines of this visit make of
// the selections and announcements, files that came or went unasked, the
// unwanted-name list and the duplicate rules, and bad logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

std::vector<std::string> texts(const std::vector<std::string>& log_lines) {
  std::vector<std::string> out;
  // Each line is the date, the time, two blanks and the text.
  for (const std::string& l : log_lines) {
    std::size_t at = l.find("  ");
    out.push_back(at == std::string::npos ? l : l.substr(at + 2));
  }
  return out;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct Outcome : ::testing::Test {
  Outcome() {
    bbs.add_file("FILES\\A", "BAR.ZIP", 100, {"BAR", "ANN UPLOADER", 1});
    bbs.add_file("FILES\\A", "ZAP.ZIP", 300, {"ZAP", "ANN UPLOADER", 1});
    bbs.add_file("FILES\\A", "OLD.ZIP", 50, {"OLD", "", 1});
    bbs.add_file("FILES\\B", "FOO.ZIP", 2048, {"FOO", "", 1});
    bbs.add_file("FILES\\B", "QUX.ZIP", 10, {"QUX", "", 1});
  }
  std::string up(std::string_view name) const { return bbs.path("UPLOAD/" + std::string(name)); }
  std::string in_a(std::string_view name) const { return bbs.path("FILES/A/" + std::string(name)); }
  std::string in_b(std::string_view name) const { return bbs.path("FILES/B/" + std::string(name)); }
  TransferBbs bbs;
};

TEST_F(Outcome, KindsOfADownloadVisit) {
  // A line left by an earlier visit is not this visit's.
  bbs.write("DSZLOG", log_line("z", 50, in_a("OLD.ZIP")));
  bbs.write("UPLOAD/NEW.ZIP", std::string(2500, 'n'));
  bbs.protocol_log({
      log_line("z", 100, in_a("BAR.ZIP")),       // selected and sent
      log_line("E", 2048, in_b("FOO.ZIP")),      // selected, failed: received direction
      log_line("l", 10, in_b("QUX.ZIP")),        // selected, failed: sent direction
      log_line("z", 300, in_a("ZAP.ZIP")),       // sent without being selected
      log_line("z", 77, "/elsewhere/NOPE.ZIP"),  // sent, listed nowhere
      log_line("Z", 2500, up("NEW.ZIP")),        // received without being announced
      log_line("U", 5, "/x/LOST.ZIP"),           // a failure nobody selected
      "abcde\r\n",                               // too short to be a line
  });
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZBAR.ZIP\rYAFOO.ZIP\rYAQUX.ZIP\rYS");
  std::size_t at = await(door, "Please describe NEW.ZIP\n\r");
  door.send("A new file from the caller\r");
  EXPECT_EQ(door.wait(), 0);

  std::vector<std::string> log = texts(bbs.log_lines());
  std::vector<std::string> expected = {
      "VESKALIN entered by JOHN SMITH",
      "VESKALIN Transfer Started",
      "Transfer of " + to_upper(in_b("FOO.ZIP")) + " ended in error type \"E\"",
      "Transfer of " + to_upper(in_b("QUX.ZIP")) + " ended in error type \"l\"",
      "Transfer of /X/LOST.ZIP ended in error type \"U\"",
      "ZMODEM BAR.ZIP DOWNLOADED for 100 bytes",
      "Unknown DOWNLOAD identified - ZAP.ZIP",
      "ZMODEM ZAP.ZIP DOWNLOADED for 300 bytes",
      "Unknown DOWNLOAD identified - NOPE.ZIP",
      "Unknown UPLOAD received - NEW.ZIP",
      "DONTWANT.DIL file not found",
      "ZMODEM NEW.ZIP UPLOADED for 2500 bytes",
      "VESKALIN Exited",
  };
  EXPECT_EQ(log, expected);
  EXPECT_NE(bbs.listing("FILES\\A").find("BAR.ZIP [001]"), std::string::npos);
  EXPECT_NE(bbs.listing("FILES\\A").find("ZAP.ZIP [001]"), std::string::npos);
  EXPECT_NE(bbs.listing("FILES\\A").find("OLD.ZIP [000]"), std::string::npos);
  EXPECT_NE(bbs.listing("FILES\\B").find("FOO.ZIP [000]"), std::string::npos);
  EXPECT_NE(bbs.listing("FILES\\B").find("QUX.ZIP [000]"), std::string::npos);
  EXPECT_EQ(bbs.listing("UPLOAD"), "NEW.ZIP A new file from the caller\r\n");
  EXPECT_EQ(bbs.records("UPLOAD"), (std::vector<file_rec>{{"NEW", "JOHN SMITH", 3}}));
  // BAR and ZAP charged 1 each, NEW rewarded 4; the uploader paid twice.
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 20 - 2 + 4);
  EXPECT_EQ(bbs.user("ANN UPLOADER").user.credit, 10 + 2 * 2);
  std::string seen = plain(door.caller_bytes().substr(0, at));
  EXPECT_NE(seen.find("\n\rUpdating NOPE.ZIP\n\r"), std::string::npos);
  EXPECT_NE(seen.find("\n\rAdding NEW.ZIP to the system.\n\r"), std::string::npos);
}

TEST_F(Outcome, AnnouncedUploads) {
  bbs.proto.blind = 0;
  bbs.proto.p[1][1] = "";
  bbs.write("DONTWANT.DIL", "GIF\r\n");
  // UPL.ARJ arrives for UPL.ZIP, EMPTY.ZIP arrives empty, BAZ.ZIP never.
  bbs.protocol_action("printf '%0123d' 0 > UPL.ARJ; : > EMPTY.ZIP\n");
  bbs.protocol_log({log_line("Z", 123, up("UPL.ARJ")), log_line("Z", 0, up("EMPTY.ZIP"))});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("Z");
  std::size_t at = await(door, "(All uploads must be identified prior to transfer)\n\r");
  // Keys that could make a path or a pattern are taken back.
  door.send(std::string("U*P/L:.Z?I\x01P\r"));
  at = await(door, "Description? ", at);
  std::string typed = door.caller_bytes().substr(at - 200);
  EXPECT_NE(typed.find("U*\bP/\bL:\b.Z?\bIP\r"), std::string::npos) << typed;
  door.send("123456789\r");
  at = await(door, "Please enter a londer description.\n\r", at);
  door.send("Ten chars!\r");
  at = await(door, "[A]nother File  [!] Abort? \r\n", at);
  door.send("AEMPTY.ZIP\rAn empty one\rABAZ.ZIP\rNever comes\r");
  // Refused names make no entry: already on the system, and unwanted.
  door.send("ABAR.ZIP\r");
  at = await(door, "FILE FOUND ON SYSTEM", at);
  door.send("APIC.GIF\r");
  at = await(door, "File not desired.  Please consult upload rules.\n\r", at);
  door.send("S");
  EXPECT_EQ(door.wait(), 0);

  EXPECT_EQ(bbs.listing("UPLOAD"), "UPL.ZIP Ten chars!\r\n");
  EXPECT_EQ(bbs.records("UPLOAD"), (std::vector<file_rec>{{"UPL", "JOHN SMITH", 3}}));
  EXPECT_NE(bbs.read("UP.LOG").value_or("").find("  ZMODEM  JOHN SMITH  UPL.ZIP 123 bytes\r\n"),
            std::string::npos);
  EXPECT_FALSE(bbs.exists("UPLOAD/EMPTY.ZIP"));  // the empty file is removed
  std::vector<std::string> log = texts(bbs.log_lines());
  EXPECT_TRUE(has(log, "BAR Upload Rejected"));
  EXPECT_TRUE(has(log, "PIC.GIF on \"DON'T WANT\" list, UPLOAD rejected"));
  EXPECT_TRUE(has(log, "Unknown UPLOAD received - UPL.ARJ"));
  EXPECT_TRUE(has(log, "Blind uploading disabled this protocol"));
  EXPECT_TRUE(has(log, "BAZ.ZIP NOT RECEIVED using ZMODEM protocol"));
  EXPECT_NE(plain(door.caller_bytes()).find("\n\r BAZ.ZIP not received !!!\n\r"),
            std::string::npos);
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 24);
}

TEST_F(Outcome, FailedUploadsAreNotBookedAndWhatCameOfThemIsRemoved) {
  bbs.proto.blind = 0;
  bbs.proto.p[1][1] = "";
  bbs.write("UPLOAD/AGAIN.ZIP", std::string(700, 'a'));  // from before this visit
  bbs.protocol_action(
      "printf '%01000d' 0 > ONE.ZIP; printf '%0500d' 0 > TWO.ZIP; printf '%0300d' 0 > THREE.ZIP\n"
      "printf '%0200d' 0 > BLIND.ZIP\n");
  bbs.protocol_log({
      log_line("Z", 1000, up("ONE.ZIP")), log_line("E", 500, up("TWO.ZIP")),  // broke off: partial
      log_line("U", 0, up("AGAIN.ZIP")),            // skipped: nothing came
      log_line("L", 200, up("BLIND.ZIP")),          // unannounced, broke off
      log_line("E", 10, up("../FILES/B/QUX.ZIP")),  // not in the upload directory
  });
  bbs.write("EXIT.CODE", "1");
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("Z");
  std::size_t at = await(door, "(All uploads must be identified prior to transfer)\n\r");
  door.send("ONE.ZIP\rThe first file\r");
  at = await(door, "[A]nother File  [!] Abort? \r\n", at);
  door.send("ATWO.ZIP\rThe second file\rATHREE.ZIP\rThe third file\rAAGAIN.ZIP\rOnce more now\rS");
  EXPECT_EQ(door.wait(), 0);

  EXPECT_EQ(bbs.listing("UPLOAD"), "ONE.ZIP The first file\r\n");
  EXPECT_EQ(bbs.records("UPLOAD"), (std::vector<file_rec>{{"ONE", "JOHN SMITH", 3}}));
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 24);
  EXPECT_FALSE(bbs.exists("UPLOAD/TWO.ZIP"));
  EXPECT_FALSE(bbs.exists("UPLOAD/BLIND.ZIP"));
  // Kept: a file the log says nothing about (the program failed, so it is
  // not booked either), one that was skipped, and one outside the directory.
  EXPECT_EQ(bbs.read("UPLOAD/THREE.ZIP").value_or("").size(), 300u);
  EXPECT_EQ(bbs.read("UPLOAD/AGAIN.ZIP"), std::string(700, 'a'));
  EXPECT_EQ(bbs.read("FILES/B/QUX.ZIP").value_or("").size(), 10u);
  std::vector<std::string> log = texts(bbs.log_lines());
  EXPECT_TRUE(has(log, "Partial upload TWO.ZIP removed"));
  EXPECT_TRUE(has(log, "Partial upload BLIND.ZIP removed"));
  EXPECT_TRUE(has(log, "THREE.ZIP not booked: no log line, and the protocol ended with error 1"));
  EXPECT_TRUE(has(log, "Transfer of " + to_upper(up("TWO.ZIP")) + " ended in error type \"E\""));
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(),
                    [](const std::string& l) { return l.find("removed") != std::string::npos; }),
      2);
}

TEST_F(Outcome, UnannouncedUploadsAndTheDuplicateRules) {
  bbs.dirs.push_back("UPLOAD");  // the upload directory is searched too
  bbs.add_file("UPLOAD", "MINE.ZIP", 40, {"MINE", "JOHN SMITH", 3});
  bbs.write("DONTWANT.DIL", "gif\r\n");
  bbs.write("UPLOAD/OLD.ZIP", "again");
  bbs.write("UPLOAD/PIC.GIF", "picture");
  bbs.write("UPLOAD/NEW.ZIP", "new");
  bbs.protocol_log({
      log_line("Z", 5, up("OLD.ZIP")),    // listed in FILES\A: the copy goes
      log_line("Z", 40, up("MINE.ZIP")),  // listed in the upload directory: it stays
      log_line("Z", 7, up("PIC.GIF")),    // unwanted: stays, unlisted
      log_line("Z", 3, up("NEW.ZIP")),
  });
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("ZS");
  await(door, "Please describe NEW.ZIP\n\r");
  door.send("short\r");
  await(door, "\n\r\n\rPlease enter a longer description.\n\r\n\r");
  door.send("Long enough now\r");
  EXPECT_EQ(door.wait(), 0);

  EXPECT_FALSE(bbs.exists("UPLOAD/OLD.ZIP"));
  EXPECT_TRUE(bbs.exists("UPLOAD/MINE.ZIP"));
  EXPECT_TRUE(bbs.exists("UPLOAD/PIC.GIF"));
  EXPECT_EQ(bbs.listing("UPLOAD"), "MINE.ZIP [000] A file\r\nNEW.ZIP Long enough now\r\n");
  std::vector<std::string> log = texts(bbs.log_lines());
  EXPECT_TRUE(has(log, "OLD Upload Rejected"));
  EXPECT_TRUE(has(log, "MINE Upload Rejected"));
  EXPECT_TRUE(has(log, "PIC.GIF on \"DON'T WANT\" list, UPLOAD rejected"));
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 24);  // NEW.ZIP only
}

TEST_F(Outcome, ReceivedNamesThatCouldLeaveTheUploadDirectoryAreNotBooked) {
  bbs.write("UPLOAD/GOOD.ZIP", "good");
  bbs.write("OUTSIDE/BAR.ZIP", "must stay");
  bbs.protocol_log({
      // Listed in FILES\A: the duplicate rule removes the copy in the upload
      // directory, never the file the log names elsewhere.
      log_line("Z", 9, bbs.path("OUTSIDE/BAR.ZIP")),
      log_line("Z", 10, bbs.dir() + "/UPLOAD/.."),
      log_line("Z", 10, "C:\\UPLOAD\\."),
      log_line("Z", 10, "A:B.ZIP"),
      log_line("Z", 10, up("A_NAME_LONGER_THAN_14.ZIP")),
      log_line("Z", 10, up("TAB\tNAME.ZIP")),
      log_line("Z", 4, up("GOOD.ZIP")),
  });
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("ZS");
  await(door, "Please describe GOOD.ZIP\n\r");
  door.send("A good file indeed\r");
  EXPECT_EQ(door.wait(), 0);
  std::vector<std::string> log = texts(bbs.log_lines());
  EXPECT_TRUE(has(log, "Unknown UPLOAD not booked, not a file name - .."));
  EXPECT_TRUE(has(log, "Unknown UPLOAD not booked, not a file name - ."));
  EXPECT_TRUE(has(log, "Unknown UPLOAD not booked, a path in the name - A:B.ZIP"));
  EXPECT_TRUE(has(log,
                  "Unknown UPLOAD not booked, a name longer than 14 characters - "
                  "A_NAME_LONGER_THAN_14.ZIP"));
  EXPECT_TRUE(
      has(log, "Unknown UPLOAD not booked, a control character in the name - TAB\tNAME.ZIP"));
  EXPECT_EQ(bbs.listing("UPLOAD"), "GOOD.ZIP A good file indeed\r\n");
  EXPECT_EQ(bbs.read("OUTSIDE/BAR.ZIP"), "must stay");
  EXPECT_TRUE(bbs.exists("FILES/A/BAR.ZIP"));
  EXPECT_TRUE(bbs.exists("UPLOAD"));
}

TEST_F(Outcome, AReceivedFileThatNeedsADescriptionCancelsTheLogoff) {
  bbs.write("UPLOAD/NEW.ZIP", "new");
  bbs.protocol_log({log_line("Z", 3, up("NEW.ZIP"))});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("ZL");  // Start and Logoff
  std::size_t at = await(door, "Please describe NEW.ZIP\n\r");
  door.send("Described at last\r");
  EXPECT_EQ(door.wait(), 0);
  std::string seen = door.caller_bytes();
  EXPECT_NE(plain(seen.substr(0, at)).find("\a\a\a\a\a\a"), std::string::npos);
  EXPECT_NE(plain(seen).find("\n\rReturning you to the BBS......"), std::string::npos);
  EXPECT_EQ(plain(seen).find("Disconnecting"), std::string::npos);
}

// A file listed in lower case is matched against the upper-cased log path
// in any letter case: its line settles the selection, and it is never taken
// for a second, unselected download of the same file.
TEST_F(Outcome, ALowerCaseListingMatchesItsLogLine) {
  struct Case {
    std::string status;
    std::string counter;
    int credit;
    std::size_t booked;
  } cases[] = {
      {"z", "[001]", 20 - 1, 1},  // sent: booked once
      {"l", "[000]", 20, 0},      // failed: not booked at all
  };
  bbs.add_file("FILES\\A", "low.zip", 100, {"low", "ANN UPLOADER", 1});
  for (const Case& c : cases) {
    bbs.protocol_log({log_line(c.status, 100, in_a("low.zip"))});
    bbs.write_setup();
    bbs.write("DOWN.LOG", "");
    bbs.write("SYSTEM.LOG", "");
    DoorProcess door(bbs, bbs.options());
    door.send("ZLOW.ZIP\rYS");
    EXPECT_EQ(door.wait(), 0);
    EXPECT_NE(bbs.listing("FILES\\A").find("low.zip " + c.counter), std::string::npos)
        << c.status << "\n"
        << bbs.listing("FILES\\A");
    EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, c.credit) << c.status;
    EXPECT_EQ(bbs.log_lines("DOWN.LOG").size(), c.booked) << c.status;
    EXPECT_FALSE(has(texts(bbs.log_lines()), "Unknown DOWNLOAD identified - LOW.ZIP")) << c.status;
  }
}

TEST_F(Outcome, BlindUploadsOffInADownloadVisit) {
  bbs.proto.blind = 0;
  bbs.write("UPLOAD/NEW.ZIP", "new");
  bbs.protocol_log({log_line("Z", 3, up("NEW.ZIP"))});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZBAR.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  std::vector<std::string> log = texts(bbs.log_lines());
  EXPECT_TRUE(has(log, "Unknown UPLOAD received - NEW.ZIP"));
  EXPECT_TRUE(has(log, "Blind uploading disabled this protocol"));
  EXPECT_EQ(bbs.listing("UPLOAD"), "");
  EXPECT_TRUE(bbs.exists("UPLOAD/NEW.ZIP"));
}

TEST_F(Outcome, BadLogsNeverStopTheBooking) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i == '\n' ? 'x' : i);
  bbs.protocol_log({
      binary + "\r\n",
      std::string(100000, 'z') + "\r\n",  // one long line
      "z 1 2 3 4 5 6 7 8 9 " + std::string(300, 'P') +
          " 11 12 13 14 15\r\n",  // long word, 15 words
      log_line("z", 300, in_a("ZAP.ZIP")),
      "z 1 2 3 no line end",
  });
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZBAR.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(bbs.listing("FILES\\A").find("BAR.ZIP [001]"), std::string::npos);
  EXPECT_NE(bbs.listing("FILES\\A").find("ZAP.ZIP [001]"), std::string::npos);
}

TEST_F(Outcome, ALogTheProtocolTruncatedOrReplacedIsReadFromItsStart) {
  const std::string zap = log_line("z", 300, in_a("ZAP.ZIP"));
  struct Case {
    const char* what;
    std::string new_log;  // what the protocol leaves as the log
    const char* action;
  } cases[] = {
      {"opened afresh, shorter", zap, "cat \"$d/NEW.LOG\" > \"$d/DSZLOG\"\n"},
      {"opened afresh, longer than before", std::string(600, '#') + "\r\n" + zap,
       "cat \"$d/NEW.LOG\" > \"$d/DSZLOG\"\n"},
      {"another file put in its place", std::string(600, '#') + "\r\n" + zap,
       "mv \"$d/NEW.LOG\" \"$d/DSZLOG\"\n"},
  };
  for (const Case& c : cases) {
    bbs.write("DSZLOG", std::string(500, '#') + "\r\n");
    bbs.write("NEW.LOG", c.new_log);
    bbs.protocol_action(c.action);
    bbs.write_setup();
    DoorProcess door(bbs, bbs.options());
    door.send("ZBAR.ZIP\rYS");
    EXPECT_EQ(door.wait(), 0);
    // The protocol's line for ZAP.ZIP is read; BAR.ZIP, without one, went
    // with a program that ended well.
    EXPECT_NE(bbs.listing("FILES\\A").find("ZAP.ZIP [001]"), std::string::npos) << c.what;
    EXPECT_NE(bbs.listing("FILES\\A").find("BAR.ZIP [001]"), std::string::npos) << c.what;
    EXPECT_TRUE(has(texts(bbs.log_lines()), "Unknown DOWNLOAD identified - ZAP.ZIP")) << c.what;
    bbs.write("SYSTEM.LOG", "");
  }
}

TEST_F(Outcome, NoMoreThanFiftyEntries) {
  std::vector<std::string> lines;
  for (int i = 0; i < 55; ++i)
    lines.push_back(log_line("z", 1, "/x/F" + std::to_string(i) + ".ZIP"));
  bbs.protocol_log(lines);
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZBAR.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  std::vector<std::string> log = texts(bbs.log_lines());
  // BAR and F0 to F48 fill the 50 entries; F49 to F54 are only logged.
  EXPECT_TRUE(has(log, "Unknown DOWNLOAD identified - F48.ZIP"));
  EXPECT_FALSE(has(log, "Unknown DOWNLOAD identified - F49.ZIP"));
  for (int i = 49; i < 55; ++i) {
    EXPECT_TRUE(has(log, "F" + std::to_string(i) + ".ZIP not booked: the transfer list is full"));
  }
}

TEST_F(Outcome, ListingLinesWithCounterAndMark) {
  bbs.config.count_mode = 1;
  bbs.config.date_mode = 1;
  bbs.proto.p[1][1] = "";
  bbs.protocol_action("echo one > ONE.ZIP; echo two > TWO.ZIP\n");
  bbs.protocol_log({log_line("Z", 4, up("ONE.ZIP")), log_line("Z", 4, up("TWO.ZIP"))});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("ZAONE.ZIP\rThe announced one\rS");
  await(door, "Please describe TWO.ZIP\n\r");
  door.send("The one that came unasked\r");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.listing("UPLOAD"),
            "ONE.ZIP [000] +++++ The announced one\r\n"
            "TWO.ZIP [000] +++++ The one that came unasked\r\n");
}

// Links planted in the upload directory, and log lines for files that never
// came: none of them is an upload, and no file elsewhere is touched.
TEST_F(Outcome, OnlyWhatReallyCameIsBooked) {
  namespace fs = std::filesystem;
  bbs.add_file("FILES\\A", "NIL.ZIP", 0, {"NIL", "", 1});
  bbs.write("UPLOAD/GOOD.ZIP", "good");
  bbs.write("UPLOAD/EMPTY.ZIP", "");
  bbs.make_dir("UPLOAD/DIR.ZIP");
  bbs.protocol_log({
      log_line("Z", 10, up("QUX.ZIP")),    // a link to a listed file
      log_line("Z", 10, up("SNEAK.ZIP")),  // a link to an unlisted file
      log_line("Z", 10, up("GHOST.ZIP")),  // never came
      log_line("Z", 10, up("PHANTOM.ZIP")),
      log_line("Z", 10, up("EMPTY.ZIP")),
      log_line("Z", 10, up("DIR.ZIP")),
      log_line("Z", 4, up("GOOD.ZIP")),
  });
  bbs.write_setup();
  fs::create_symlink(in_b("QUX.ZIP"), up("QUX.ZIP"));
  fs::create_symlink(bbs.path("DF.CTL"), up("SNEAK.ZIP"));
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("ZS");
  await(door, "Please describe GOOD.ZIP\n\r");
  door.send("The one that came\r");
  EXPECT_EQ(door.wait(), 0);

  EXPECT_EQ(bbs.listing("UPLOAD"), "GOOD.ZIP The one that came\r\n");
  EXPECT_EQ(bbs.records("UPLOAD"), (std::vector<file_rec>{{"GOOD", "JOHN SMITH", 3}}));
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 20 + 4);
  EXPECT_EQ(bbs.read("FILES/B/QUX.ZIP"), std::string(10, 'x'));
  EXPECT_TRUE(bbs.exists("DF.CTL"));
  for (const char* gone : {"QUX.ZIP", "SNEAK.ZIP", "EMPTY.ZIP"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(up(gone)))) << gone;
  }
  std::vector<std::string> log = texts(bbs.log_lines());
  EXPECT_TRUE(has(log, "QUX.ZIP is a link, not an upload: removed"));
  EXPECT_TRUE(has(log, "SNEAK.ZIP is a link, not an upload: removed"));
  EXPECT_TRUE(has(log, "GHOST.ZIP is not in C:\\UPLOAD, not booked"));
  EXPECT_TRUE(has(log, "PHANTOM.ZIP is not in C:\\UPLOAD, not booked"));
  EXPECT_TRUE(has(log, "EMPTY.ZIP is empty, not booked: removed"));
  EXPECT_TRUE(has(log, "DIR.ZIP is not an ordinary file, not booked"));
}

TEST_F(Outcome, AnAnnouncedNameThatIsALinkIsNoUpload) {
  namespace fs = std::filesystem;
  bbs.proto.blind = 0;
  bbs.add_file("FILES\\A", "NIL.ZIP", 0, {"NIL", "", 1});
  bbs.write_setup();
  fs::create_symlink(in_a("NIL.ZIP"), up("ANN.ZIP"));  // an empty listed file
  fs::create_symlink(in_b("FOO.ZIP"), up("BIG.ZIP"));  // a listed file
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("ZANN.ZIP\rAnnounced, a link\rABIG.ZIP\rAnnounced, a link too\rS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_TRUE(bbs.exists("FILES/A/NIL.ZIP"));
  EXPECT_EQ(bbs.read("FILES/B/FOO.ZIP"), std::string(2048, 'x'));
  EXPECT_FALSE(fs::exists(fs::symlink_status(up("ANN.ZIP"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(up("BIG.ZIP"))));
  EXPECT_EQ(bbs.listing("UPLOAD"), "");
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 20);
  std::vector<std::string> log = texts(bbs.log_lines());
  EXPECT_TRUE(has(log, "ANN.ZIP is a link, not an upload: removed"));
  EXPECT_TRUE(has(log, "ANN.ZIP NOT RECEIVED using ZMODEM protocol"));
  EXPECT_TRUE(has(log, "BIG.ZIP NOT RECEIVED using ZMODEM protocol"));
}

// The upload directory's own listing, database and back-ups are never a
// caller's upload: not when an announced name shares their base name, not
// when the transfer log names them.
TEST_F(Outcome, TheDirectorysOwnFilesAreNoUpload) {
  const std::string listing = "OLD.ZIP [000] listed before\r\n";
  bbs.write("UPLOAD/FILES.BBS", listing);
  bbs.write("UPLOAD/DIL.BAK", std::string(51, 'b'));
  bbs.write("UPLOAD/FILES.DIL", "");
  // An upload visit on these keys, after which the directory and the
  // caller's points are as they were; the system log's texts.
  auto upload_visit = [&](const std::string& keys) {
    bbs.write_setup();
    DoorProcess door(bbs, bbs.options({"-u"}));
    door.send(keys);
    EXPECT_EQ(door.wait(), 0);
    EXPECT_EQ(bbs.listing("UPLOAD"), listing);
    EXPECT_EQ(bbs.read("UPLOAD/FILES.DIL"), "");
    EXPECT_EQ(bbs.read("UPLOAD/DIL.BAK"), std::string(51, 'b'));
    EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 20);
    return texts(bbs.log_lines());
  };
  {
    SCOPED_TRACE("announced, never sent");
    bbs.proto.blind = 0;
    std::vector<std::string> log =
        upload_visit("ZFILES.ZIP\rAnnounced, never sent\rADIL.ZIP\rAnnounced, never sent\rS");
    EXPECT_TRUE(has(log, "FILES.ZIP NOT RECEIVED using ZMODEM protocol"));
    EXPECT_TRUE(has(log, "DIL.ZIP NOT RECEIVED using ZMODEM protocol"));
  }
  {
    SCOPED_TRACE("named by the transfer log");
    bbs.proto.blind = 1;
    bbs.protocol_log({log_line("Z", 20, up("FILES.BBS")), log_line("Z", 51, up("DIL.BAK")),
                      log_line("Z", 0, up("FILES.DIL"))});
    std::vector<std::string> log = upload_visit("ZS");
    EXPECT_TRUE(has(log, "FILES.BBS is the directory's own file, not an upload"));
    EXPECT_TRUE(has(log, "DIL.BAK is the directory's own file, not an upload"));
    EXPECT_TRUE(has(log, "FILES.DIL is the directory's own file, not an upload"));
  }
}

}  // namespace
}  // namespace vk::testing
