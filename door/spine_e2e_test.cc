// The real program from its start to the protocol menu and out again: the
// caller on a socketpair, the local screen as the plain transcript.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "formats/file_rec.h"
#include "testing/bbs_fixture.h"

namespace vk::testing {
namespace {

// Breaks the clock down into local time. localtime_r fills the caller's own struct, so two
// results, such as a "before" and an "after", never share a buffer.
struct tm local_now() {
  time_t now = ::time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  return t;
}

// Pads both parts to two digits, so 9:07 becomes "09:07": five characters and the terminator,
// which fit the eight-byte buffer. The same form serves as the logon time in the drop file and
// inside log_stamp.
std::string hhmm(const struct tm& t) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour, t.tm_min);
  return buf;
}

// The date and time of a log line written now: "5-Mar-26 09:07".
std::string log_stamp(const struct tm& t) {
  // Indexed by tm_mon, which counts from 0, so January must stay first.
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Neither the day nor the year is padded. tm_year counts from 1900, so 126 gives 2026 and then
  // 26, while 2005 would give a single "5". The stamp's length therefore varies with the date.
  return std::to_string(t.tm_mday) + "-" + months[t.tm_mon] + "-" +
         std::to_string((t.tm_year + 1900) % 100) + " " + hhmm(t);
}

// Compared byte for byte with the end of what the caller got, and searched for in the local
// transcript, so the line ends must stay in the order \n\r.
const std::string goodbye = "\n\rReturning you to the BBS......\n\r";
// The last text of the protocol menu. Tests read up to it before they send a key or hang up, so
// that the door is known to be waiting at the menu.
const std::string menu_end = "<!> to QUIT\n\r";

// A BBS with one protocol and an EXITINFO caller on COM1 who logged on now
// with an hour to go.
struct Bbs : TempBbs {
  // Writes a complete setup at once. A test that needs something else overwrites or removes single
  // files afterwards, which must happen before its DoorProcess starts.
  explicit Bbs(config_rec config = caller_config(), ExitInfo info = now_caller()) {
    write_config(config);
    write_protocols({protocol('Z', "ZMODEM", "Batch")});
    write("EXITINFO.BBS", exitinfo_bytes(info));
    make_dir("UPLOAD");
  }
  // Takes the logon from the clock at the moment of the call, because the door works out the
  // minutes left from it. A fixed time would make the result depend on when the test runs.
  static ExitInfo now_caller() {
    ExitInfo i;
    i.logon = hhmm(local_now());
    return i;
  }
};

// Compares the caller's whole output for one visit, so an added colour change or blank fails it.
// The local screen and the log are checked from the same run.
TEST(E2eStatusScreen, BannerStatusTimeLineAndMenuByteForByte) {
  struct Case {
    const char* what;
    bool ansi;
    int exempt;
  };
  // The exempt setting is a threshold for the caller's level, which is 10 here: 0 exempts this
  // caller and 100 does not. The third case repeats the first without colours.
  const Case cases[] = {{"ANSI, every caller exempt", true, 0},
                        {"ANSI, not exempt", true, 100},
                        {"no ANSI", false, 0}};
  for (const Case& c : cases) {
    // The minutes left follow the clock: a run during which the minute
    // turned is run again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      config_rec config = caller_config();
      config.exempt = static_cast<std::int16_t>(c.exempt);
      // Taken before the door starts and used for the logon, the check after the run and the
      // expected log stamps, so all of them speak of the same minute.
      struct tm before = local_now();
      ExitInfo info;
      info.logon = hhmm(before);
      // With the logon in the current minute the full 60 minutes are left. The screen turns them
      // into 720K, that is 12K for each minute.
      info.tmlimit = 60;
      info.ansi = c.ansi;
      info.up_f = 3, info.up_k = 120, info.down_f = 4, info.down_k = 250;
      Bbs bbs(config, info);
      // Each entry tries one rule of the menu: a zero key is not listed, a lower-case key is shown
      // as it is, "ZMODEM-BATCH" is cut to the ten characters "ZMODEM-BAT", and two entries with
      // the same key are both listed.
      bbs.write_protocols({protocol('\0', "EMPTY", "not listed"),
                           protocol('z', "lower", "lower-case"),
                           protocol('Z', "ZMODEM-BATCH", "Batch"), protocol('X', "XMODEM", "first"),
                           protocol('X', "XMODEM-1K", "second")});
      // The first record is the empty placeholder. The caller's own has 42 credit points and 5
      // earned points, the two numbers expected on the status screen.
      bbs.write_users({person("", 0), person("JOHN SMITH", 42, 5)}, 0);
      DoorProcess door(bbs);
      door.read_until(menu_end);
      door.send("!");
      ASSERT_EQ(door.wait(), 0);
      // If the minute turned, the door may have shown 59 minutes or stamped its log differently,
      // so this run is dropped before anything is compared.
      if (hhmm(local_now()) != info.logon) continue;

      // Gives the colour sequence for an ANSI caller and nothing otherwise, so one expected text
      // serves all the cases.
      auto P = [&](int fg) { return c.ansi ? prefix(fg) : std::string(); };
      std::string expected =
          P(31) + "\n\r                             VESKALIN Version 1.5\n\r" + P(37) +
          "                        BETA Version February 13, 1994\n\r" + P(34) +
          "                    Linux edition by the VESKALIN developers\n\r" +
          (c.exempt == 0 ? P(33) + "                             ** EXEMPT ACCOUNT **\n\r"
                         : P(34) + "\n\r") +
          P(37) + "Your Status:\n\r\n\r" + P(36) + "Files Uploaded   - 3         " + P(35) +
          "'K' Uploaded   - 120 K     " + P(31) + "Credit Points - 42\n\r" + P(36) +
          "Files Downloaded - 4         " + P(35) + "'K' Downloaded - 250 K     " + P(31) +
          "Earned Points - 5\n\r\n\r" + P(33) +
          "                (You have 60 Minutes Left with 720K Available)\n\r\n\r" + P(37) +
          "     z.  lower   lower-case\n\r" + P(37) + "     Z.  ZMODEM-BAT   Batch\n\r" + P(37) +
          "     X.  XMODEM   first\n\r" + P(37) + "     X.  XMODEM-1K   second\n\r" + P(37) +
          "\n\r    Select Your Protocol?           <!> to QUIT\n\r" + P(37) + goodbye;
      EXPECT_EQ(door.caller_bytes(), expected) << c.what;

      // The local screen: the same lines without escapes, and the status bar.
      const std::string& screen = door.transcript();
      EXPECT_NE(screen.find("\n\r                             VESKALIN Version 1.5\n\r"),
                std::string::npos);
      // The caller's colours must not leak into the local transcript, even when the caller has
      // ANSI.
      EXPECT_EQ(screen.find('\x1b'), std::string::npos);
      // The pieces of the status bar are looked up one by one, so the test does not fix their
      // order or the spacing between them.
      for (const char* bar : {"JOHN SMITH", "Level 10", "SPRINGFIELD", "Pts: 42", "UP : 3",
                              "DN : 4", "UP K : 120", "DN K : 250", "TIME : 60", "BAUD : 2400"}) {
        EXPECT_NE(screen.find(bar), std::string::npos) << bar;
      }
      // The whole log is compared: one line for the entry and one for the exit. Both can carry the
      // stamp taken before the start, since the minute is known not to have turned.
      EXPECT_EQ(bbs.log_lines(),
                (std::vector<std::string>{log_stamp(before) + "  VESKALIN entered by JOHN SMITH",
                                          log_stamp(before) + "  VESKALIN Exited"}));
      // One run within a single minute settles the case, and the remaining attempts are not
      // needed.
      break;
    }
  }
}

// Without its configuration the door still exits with 0, but only after at least three seconds,
// and it stops before the user file would be created.
TEST(E2eStartUp, NoConfigurationFile) {
  TempBbs bbs;
  bbs.write_protocols({protocol('Z', "ZMODEM", "Batch")});
  bbs.write("EXITINFO.BBS", exitinfo_bytes(ExitInfo{}));
  auto start = std::chrono::steady_clock::now();
  DoorProcess door(bbs);
  EXPECT_EQ(door.wait(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(door.caller_bytes(), "") << "no port is known: nothing to the caller";
  EXPECT_NE(door.transcript().find("\n\r\n\rNO CONFIGURATION FILE !!!!!!\n\r"), std::string::npos);
  EXPECT_FALSE(bbs.exists("USERS.DIL"));
}

TEST(E2eStartUp, NoProtocolFile) {
  Bbs bbs;
  // The constructor has already written this file, so it is taken away again before the door
  // starts.
  std::remove(bbs.path("VESKALIN.PRO").c_str());
  struct tm before = local_now();
  DoorProcess door(bbs);
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(door.transcript().find("\n\r\n\r ERROR !!!  No PROTOCOL FILE !!!! \n\r"),
            std::string::npos);
  EXPECT_EQ(door.caller_bytes(), goodbye);
  std::vector<std::string> log = bbs.log_lines();
  ASSERT_EQ(log.size(), 1u);
  std::string stamp = log_stamp(before);
  // Only the length of the stamp is used, not its text, so a minute that turns during the run does
  // no harm. The single line also shows that no entry was logged for this visit.
  EXPECT_EQ(log[0].substr(stamp.size()), "  VESKALIN Exited");
}

// Two option rules in one run: the node number is cut to four characters, so 12345 uses
// VESKALIN.1234, and the later -c wins, since MISSING.CFG would have ended the visit before the
// menu.
TEST(E2eStartUp, NodeNumberAndLaterOptions) {
  Bbs bbs;
  bbs.write("VESKALIN.1234", "C:\\FILES\\OLD.ZIP\r\n");
  bbs.write("VESKALIN.000", "another node's\r\n");
  DoorProcess door(bbs, {.args = {"-n12345", "-cMISSING.CFG", "-cVESKALIN.CFG"}});
  door.read_until(menu_end);
  door.send("!");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_FALSE(bbs.exists("VESKALIN.1234"));
  // The file of another node must outlive this visit; only the door's own node file is removed.
  EXPECT_TRUE(bbs.exists("VESKALIN.000"));
}

// Runs two visits on the same directory for each board type. The first creates the user file and
// adds the caller, the second must find that record and add no other.
TEST(E2eStartUp, UserFileIsCreatedAndTheNewCallerAdded) {
  for (int bbs_type : {0, 1}) {
    config_rec config = caller_config();
    config.bbs_type = static_cast<std::int16_t>(bbs_type);
    config.new_point = 25;
    Bbs bbs(config);
    // The constructor has written EXITINFO.BBS already, so with this file both drop files are
    // there and the loop only has to change bbs_type.
    bbs.write("DORINFO1.DEF", dorinfo_text(DorInfo{}));
    for (int visit = 0; visit < 2; ++visit) {
      DoorProcess door(bbs);
      door.read_until(menu_end);
      door.send("!");
      EXPECT_EQ(door.wait(), 0);
      EXPECT_EQ(door.transcript().find("Creating VESKALIN User File....") != std::string::npos,
                visit == 0);
      std::string users = bbs.read("USERS.DIL").value_or("");
      // A record is 52 bytes long with board type 1 and 44 with type 0, so the file must hold 104
      // or 88 bytes after either visit.
      std::size_t size = bbs_type == 1 ? 52 : 44;
      ASSERT_EQ(users.size(), 2 * size) << "one placeholder, one caller, on either visit";
      EXPECT_EQ(users.substr(0, size), std::string(size, '\0'));
      EXPECT_EQ(bbs.users(bbs_type)[1], person("JOHN SMITH", 25));
      EXPECT_NE(door.caller_bytes().find("Credit Points - 25\n\r"), std::string::npos);
    }
  }
}

// The stored credit is 1. A download visit shows 3 and an upload visit shows 1, and the file must
// stay the same in both, so the top-up exists only during the visit.
TEST(E2eAccount, LookupIgnoresCaseAndTheExemptTopUpIsForDownloads) {
  struct Case {
    std::string args;
    int credit_shown;
  };
  for (const Case& c : {Case{"-d", 3}, Case{"-u", 1}}) {
    config_rec config = caller_config();
    config.exempt = 50;
    ExitInfo info = Bbs::now_caller();
    info.name = "john smith";
    // The level equals the exempt setting of 50, which checks that the threshold itself already
    // counts as exempt.
    info.secure = 50;
    Bbs bbs(config, info);
    bbs.write_users({person("", 0), person("JOHN SMITH", 1)}, 0);
    std::string before = *bbs.read("USERS.DIL");
    DoorProcess door(bbs, {.args = {c.args}});
    door.read_until(menu_end);
    door.send("!");
    EXPECT_EQ(door.wait(), 0);
    EXPECT_NE(
        door.caller_bytes().find("Credit Points - " + std::to_string(c.credit_shown) + "\n\r"),
        std::string::npos)
        << c.args;
    EXPECT_EQ(bbs.read("USERS.DIL"), before) << "found, and nothing written";
    ASSERT_FALSE(bbs.log_lines().empty());
    EXPECT_NE(bbs.log_lines()[0].find("VESKALIN entered by JOHN SMITH"), std::string::npos)
        << "the record's spelling";
  }
}

TEST(E2eAccount, DorInfoCallers) {
  struct Case {
    const char* what;
    DorInfo info;
    std::string name;
    bool known;
  };
  DorInfo no_last;
  no_last.last = "";
  const Case cases[] = {{"JOHN / SMITH is JOHN SMITH", DorInfo{}, "JOHN SMITH", true},
                        {"an empty last name leaves a trailing blank", no_last, "JOHN ", false}};
  for (const Case& c : cases) {
    config_rec config = caller_config();
    config.bbs_type = 1;
    config.new_point = 9;
    Bbs bbs(config);
    bbs.write("DORINFO1.DEF", dorinfo_text(c.info));
    // The four totals are all different, so a mix-up shows on the screen: 11 K up, 12 K down, 13
    // files up and 14 files down.
    bbs.write_users({person("", 0), person("JOHN SMITH", 42, 2, user_totals{11, 12, 13, 14})}, 1);
    DoorProcess door(bbs);
    door.read_until(menu_end);
    door.send("!");
    EXPECT_EQ(door.wait(), 0);
    const std::string& got = door.caller_bytes();
    if (c.known) {
      // The totals come from USERS.DIL with a DORINFO1.DEF bulletin board.
      for (const char* piece :
           {"Files Uploaded   - 13", "'K' Uploaded   - 11 K", "Credit Points - 42",
            "Files Downloaded - 14", "'K' Downloaded - 12 K", "Earned Points - 2",
            "(You have 30 Minutes Left with 360K Available)"}) {
        EXPECT_NE(got.find(piece), std::string::npos) << piece;
      }
    } else {
      std::vector<user_entry> users = bbs.users(1);
      // The placeholder, JOHN SMITH and the new "JOHN ": the trailing blank makes it another name,
      // so a record with the 9 starting points is appended.
      ASSERT_EQ(users.size(), 3u);
      EXPECT_EQ(users[2], person("JOHN ", 9));
    }
    ASSERT_FALSE(bbs.log_lines().empty());
    // The stamp holds single blanks only, so the first double blank marks where the message
    // begins, whatever the length of the date.
    EXPECT_EQ(bbs.log_lines()[0].substr(bbs.log_lines()[0].find("  ") + 2),
              "VESKALIN entered by " + c.name)
        << c.what;
  }
}

// COM0 stops the door from taking keys from the line, yet its output still goes there: the menu
// and the goodbye are both read from the caller's side.
TEST(E2eAccount, Com0IsALocalCaller) {
  config_rec config = caller_config();
  config.bbs_type = 1;
  Bbs bbs(config);
  DorInfo local;
  local.port = "COM0";
  bbs.write("DORINFO1.DEF", dorinfo_text(local));
  DoorProcess door(bbs);
  door.read_until(menu_end);
  door.send("!");  // a local caller's keys come from the keyboard only
  // The line's "!" ends nothing: no goodbye comes in 300 ms, and the door
  // goes on.
  EXPECT_FALSE(door.wait_until(
      [](const std::string& got) { return got.find(goodbye) != std::string::npos; }, 300));
  EXPECT_TRUE(door.running());
  door.local_keys("!");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(door.transcript().find("BAUD : 0"), std::string::npos);
  EXPECT_NE(door.caller_bytes().find(goodbye), std::string::npos);
}

// The log must have exactly three lines: the entry, the lost carrier and the exit. A lost caller
// still counts as a normal end, with exit code 0.
TEST(E2eConsole, CarrierLostAtTheMenu) {
  Bbs bbs;
  DoorProcess door(bbs);
  door.read_until(menu_end);
  door.hang_up();
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(door.transcript().find("CARRIER LOST\n\r"), std::string::npos);
  ASSERT_EQ(bbs.log_lines().size(), 3u);
  EXPECT_NE(bbs.log_lines()[1].find("  Carrier lost, the visit ends"), std::string::npos);
  EXPECT_NE(bbs.log_lines()[2].find("  VESKALIN Exited"), std::string::npos);
}

// Wherever the caller hangs up outside a transfer, the system log says so
// in a line of its own, just before the door's exit.
TEST(E2eConsole, CarrierLostAtAnyPromptIsLogged) {
  struct Case {
    const char* what;
    std::string keys;    // typed first
    std::string prompt;  // the caller hangs up once it has come
  } cases[] = {
      {"at the menu", "", "<!> to QUIT\n\r"},
      {"at the file name", "Z", "Enter Filename for transfer\n\r"},
      {"half-way through a name", "ZFOO", "Enter Filename for transfer\n\r"},
      {"at the offer", "ZFOO.ZIP\r", "Download this file? (Y/n)  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    // These four files make FOO.ZIP a listed file that is really there, so the last case gets as
    // far as the download offer.
    bbs.write("DF.CTL", "C:\\FILES\r\n");
    bbs.write("FILES\\FOO.ZIP", std::string(1500, 'x'));
    bbs.write("FILES\\FILES.BBS", "FOO.ZIP A file\r\n");
    bbs.write("FILES\\FILES.DIL", encode(file_rec{"FOO", "ANN UPLOADER", 0}));
    DoorProcess door(bbs);
    door.send(c.keys);
    door.read_until(c.prompt);
    door.hang_up();
    EXPECT_EQ(door.wait(), 0);
    std::vector<std::string> log = bbs.log_lines();
    // The number of lines before the hang-up is left open, so the last two are checked from the
    // end and the carrier line is then counted over the whole log.
    ASSERT_GE(log.size(), 3u);
    EXPECT_NE(log[log.size() - 2].find("  Carrier lost, the visit ends"), std::string::npos)
        << log[log.size() - 2];
    EXPECT_NE(log.back().find("  VESKALIN Exited"), std::string::npos);
    int carrier_lines = 0;
    for (const std::string& l : log) carrier_lines += l.find("Carrier lost") != std::string::npos;
    EXPECT_EQ(carrier_lines, 1);
  }
}

TEST(E2eConsole, EscOnTheLocalKeyboardEndsTheVisit) {
  Bbs bbs;
  DoorProcess door(bbs);
  door.read_until(menu_end);
  door.local_keys("\x1b");
  EXPECT_EQ(door.wait(), 0);
  const std::string& got = door.caller_bytes();
  EXPECT_EQ(got.substr(got.size() - goodbye.size()), goodbye);
  EXPECT_EQ(got.find("Enter Filename"), std::string::npos) << "no protocol was chosen";
}

// Sends every byte value except the quit key and both cases of the protocol's letter. Escape is
// among them: from the line it does nothing, while on the local keyboard it ends the visit.
TEST(E2eConsole, EveryByteAtTheMenuThenTheExclamationMark) {
  Bbs bbs;
  DoorProcess door(bbs);
  std::string menu = door.read_until(menu_end);
  std::string junk = "\x1b[A\x1b[2J\x1bOP";
  for (int b = 0; b < 256; ++b) {
    if (b != '!' && b != 'Z' && b != 'z') junk += static_cast<char>(b);
  }
  door.send(junk);
  door.send("!");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(door.caller_bytes(), menu + prefix(37) + goodbye) << "no key is answered";
}

// With no caller's line and the keyboard at its end, no key can ever come. The door must then
// leave by the ordinary way, goodbye included, instead of waiting for ever.
TEST(E2eConsole, LocalCallerWhoseKeyboardEnds) {
  config_rec config = caller_config();
  config.port = 0;
  ExitInfo info = Bbs::now_caller();
  info.baud = 0;
  Bbs bbs(config, info);
  DoorProcess door(bbs, {.caller = false});
  door.close_keyboard();
  EXPECT_EQ(door.wait(), 0);
  const std::string& screen = door.transcript();
  EXPECT_NE(screen.find("(You have 35 Minutes Left with 420K Available)"), std::string::npos);
  EXPECT_NE(screen.find(goodbye), std::string::npos);
}

TEST(E2eStartUp, FullPartitionStop) {
  config_rec config = caller_config();
  config.min_k = 0x7FFFFFFF;  // some 2 TB: more than is free
  Bbs bbs(config);
  DoorProcess door(bbs, {.args = {"-u"}});
  door.read_until(menu_end);
  door.send("Z");
  const std::string stop = prefix(31) +
                           "\n\r   Not Enough Space Is Left In The Upload Partition \n\r" +
                           prefix(31) + "             Please Try Again Another Day\n\r";
  // The caller has the message while the door still waits its 3 seconds:
  // a line is not held back behind the pause that follows it.
  const auto asked = std::chrono::steady_clock::now();
  door.read_until("Please Try Again Another Day\n\r");
  // The limit lies below the three-second pause, so the test fails if the text is only sent once
  // the pause is over.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2500));
  EXPECT_EQ(door.wait(), 0);
  const std::string& got = door.caller_bytes();
  ASSERT_GE(got.size(), stop.size());
  // The refusal is the last thing the caller gets, with no goodbye after it. In the log, too, the
  // abort line stands where the usual exit line would be.
  EXPECT_EQ(got.substr(got.size() - stop.size()), stop);
  EXPECT_NE(got.find("K Available in the UPLOAD Directory)"), std::string::npos);
  std::vector<std::string> log = bbs.log_lines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[1].find("  UPLOAD aborted due to FULL upload partition"), std::string::npos);
}

// Without its upload directory the protocol would receive into the door's
// own directory: the upload visit is refused as for a full drive.
TEST(E2eStartUp, NoUploadAreaNoUploadVisit) {
  const char* dirs[] = {"C:\\NOSUCH", "Q:\\UPLOAD", ""};  // missing, unmapped, not set
  for (const char* up_dir : dirs) {
    SCOPED_TRACE(up_dir);
    config_rec config = caller_config();
    config.up_dir = up_dir;
    Bbs bbs(config);
    protocol_rec rz = protocol('Z', "ZMODEM", "Batch");
    // The receiving program would leave RECEIVED.ZIP in the door's directory, so the absence of
    // that file at the end proves that the program was never started.
    rz.p[1][0] = "touch";
    rz.p[1][1] = "RECEIVED.ZIP";
    bbs.write_protocols({rz});
    DoorProcess door(bbs, {.args = {"-u"}});
    door.read_until(menu_end);
    // The S is sent along with the choice of protocol, so a door that failed to refuse would go
    // straight on into the transfer and be caught.
    door.send("ZS");
    EXPECT_EQ(door.wait(), 0);
    const std::string stop = prefix(31) + "\n\r   The Upload Area Is Not Available \n\r" +
                             prefix(31) + "             Please Try Again Another Day\n\r";
    const std::string& got = door.caller_bytes();
    ASSERT_GE(got.size(), stop.size());
    EXPECT_EQ(got.substr(got.size() - stop.size()), stop);
    std::vector<std::string> log = bbs.log_lines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].substr(17),
              "UPLOAD aborted, upload directory " + std::string(up_dir) + " not found");
    EXPECT_FALSE(bbs.exists("RECEIVED.ZIP"));
  }
}

TEST(E2eStartUp, LogLinesCarryTheDateAndTime) {
  Bbs bbs;
  DoorProcess door(bbs);
  door.read_until(menu_end);
  door.send("!");
  EXPECT_EQ(door.wait(), 0);
  // regex_match must cover the whole line, so stray text before the stamp or after the message
  // fails. Day and year are accepted without a leading zero, hours and minutes only with two
  // digits.
  std::regex line(
      R"(([1-9]|[12][0-9]|3[01])-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-([0-9]|[1-9][0-9]) ([01][0-9]|2[0-3]):[0-5][0-9]  VESKALIN (entered by JOHN SMITH|Exited))");
  std::vector<std::string> log = bbs.log_lines();
  ASSERT_EQ(log.size(), 2u);
  for (const std::string& l : log) EXPECT_TRUE(std::regex_match(l, line)) << l;
  // The last line must be closed too, so that whatever is appended next starts on a line of its
  // own.
  EXPECT_EQ(bbs.read("SYSTEM.LOG")->back(), '\n');
}

// Start and Logoff at the upload prompt: after the transfer the door says
// so, drops DTR, which on a socket ends the connection while the door still
// runs (it waits for the modem before it exits), and logs the hang-up.
TEST(E2eVisitEnd, LogoffShutsTheSocketDown) {
  Bbs bbs;
  protocol_rec p = protocol('Z', "ZMODEM", "Batch");
  p.blind = 1;
  p.p[1][0] = "true";  // the upload program: does nothing, at once
  bbs.write_protocols({p});
  DoorProcess door(bbs, {.args = {"-u"}});
  door.read_until(menu_end);
  door.send("Z");
  door.read_until("[!] Abort?");
  door.send("L");
  door.read_until("Disconnecting in 5 seconds");
  // The end of the connection comes before the door's exit.
  ASSERT_TRUE(door.wait_peer_closed(5000));
  // Checked before wait(), which lasts until the door has exited. Together with the closed
  // connection it proves that the door hung up itself and that the socket did not just close with
  // the process.
  EXPECT_TRUE(door.running());
  EXPECT_EQ(door.wait(), 0);
  const std::string& got = door.caller_bytes();
  std::string tail = prefix(31) + "\n\rDisconnecting in 5 seconds";
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << "no +++ once the line is down";
  std::vector<std::string> log = bbs.log_lines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_NE(log[log.size() - 2].find("  Auto Logoff Function Enabled"), std::string::npos);
  EXPECT_NE(log.back().find("  VESKALIN Exited"), std::string::npos);
  // The messages about DTR appear on the local screen only; the caller's bytes have just been
  // shown to end at the disconnect notice.
  EXPECT_NE(door.transcript().find("\n\rDropping DTR\n\rDropped\n\r"), std::string::npos);
}

}  // namespace
}  // namespace vk::testing
