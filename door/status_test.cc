// The protocol menu's choice, the free space and download capacity, the
// full-partition stop and the upload notice.
#include "door/status.h"

#include <gtest/gtest.h>

#include "door/parts_fixture.h"
#include "testing/fault_files.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

// The status on a visit's parts.
struct OnStatus : PartsOnFakes {
  Status status{fs,         screen,        parts.settings, parts.account,
                parts.time, parts.console, parts.end,      parts.protocol};
};

// A download visit at the protocol menu: the caller on COM1, logged on at
// 14:05 with an hour to go, VESKALIN.PRO the table `table` and its keys
// taken as start-up takes them.
struct Menu : OnStatus {
  explicit Menu(const std::string& table) {
    parts.settings.take_config(caller_config());
    fs.put("VESKALIN.PRO", table);
    parts.settings.take_protocol_keys(decode_protocol_table(table));
    const drop_caller from = read_exitinfo(exitinfo_bytes(at_1405()));
    parts.account.take_caller(from);
    parts.time.log_on(from.logon_hour, from.logon_min, from.tmlimit);
    on_the_line();
  }
  // The status screen and the menu, the caller typing `keys`: true when a
  // protocol was chosen, false when the visit ended at the menu.
  bool choose(const std::string& keys) {
    caller.push_input(keys);
    return !ends_visit([this] { status.online(); });
  }
  const protocol_rec& chosen() const { return parts.protocol; }
};

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than its tail.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The operator's bar on screen lines 24 and 25, black on light grey; a later
// item covers what a longer, earlier one left in its columns. It stays when
// the visit ends, and the text window above it is lines 1 to 23.
TEST(StatusBar, ItemsAtTheirColumnsLaterOnesOnTop) {
  InProcessDoor t;
  ExitInfo info = at_1405();
  // From column 2 the name reaches column 26 and loses 21 to 26 to the city; the city reaches 45
  // and loses 41 to 45 to "DN : 4".
  info.name = std::string(25, 'N');
  info.city = std::string(25, 'C');  // the longest the drop file holds
  // 65535 is the top of an unsigned 16-bit count; taken as signed it would show as -1.
  info.up_f = 3, info.down_f = 4, info.up_k = 65535, info.down_k = 250;
  info.baud = 38400;
  t.put_bbs(caller_config(), {protocol('Z', "ZMODEM", "Batch")}, info);
  t.caller.push_input("!");
  t.run();
  // Builds the expected line the way the bar is drawn: items go over 80 blanks in order, so a
  // later one overwrites an earlier one. Columns count from 1, string positions from 0.
  auto row = [](std::vector<std::pair<int, std::string>> items) {
    std::string r(80, ' ');
    for (const auto& [column, text] : items) r.replace(column - 1, text.size(), text);
    return r;
  };
  EXPECT_EQ(t.screen.text_at(1, 24, 80), row({{2, "Level 10"},
                                              {21, "Pts: 10"},
                                              {41, "UP : 3"},
                                              {52, "UP K : 65535"},
                                              {68, "BAUD : 38400"}}));
  EXPECT_EQ(t.screen.text_at(1, 25, 80), row({{2, info.name},
                                              {21, info.city},
                                              {41, "DN : 4"},
                                              {52, "DN K : 250"},
                                              {68, "TIME : 60"}}));
  for (int y : {24, 25}) {
    // The blank margin, the first text cell and the last column together show that the colours
    // fill the line and not just the items.
    for (int x : {1, 2, 80}) {
      EXPECT_EQ(t.screen.cell(x, y).fg, 0) << x << "," << y;
      EXPECT_EQ(t.screen.cell(x, y).bg, 7) << x << "," << y;
    }
  }
  const Screen& s = t.screen.screen();
  EXPECT_EQ(std::vector<int>({s.win_left, s.win_top, s.win_right, s.win_bottom}),
            std::vector<int>({1, 1, 80, 23}));
}

TEST(ProtocolMenu, ChoiceIsTheFirstSlotWithTheUpperCasedKey) {
  protocol_rec empty = protocol('\0', "EMPTY", "never listed");
  const std::vector<protocol_rec> slots = {
      empty, protocol('z', "LOWER", "cannot be chosen"), protocol('X', "FIRST", "the first X"),
      protocol('X', "SECOND", "the second X"), protocol(' ', "BLANK", "never listed")};
  struct Case {
    std::string keys;
    std::string chosen;  // "" when the visit ends without a choice
  };
  const Case cases[] = {
      {"x", "FIRST"},
      {"X", "FIRST"},
      {std::string("z \0\xff\x1b[A\r\n", 9) + "!", ""},  // nothing chooses; ! leaves
      {"Zq#x", "FIRST"},
  };
  for (const Case& c : cases) {
    Menu t(protocol_table(slots));
    EXPECT_EQ(t.choose(c.keys), !c.chosen.empty()) << c.keys;
    if (c.chosen.empty()) {
      EXPECT_EQ(t.chosen().pname, "SECOND") << "the menu's last record: no choice";
    } else {
      EXPECT_EQ(t.chosen().pname, c.chosen) << c.keys;
      EXPECT_EQ(t.chosen().desc, "the first X") << "the chosen record, read in full";
    }
    // Listed: z, X, X; the empty and the blank slot are not.
    const std::string& sent = t.caller.sent();
    EXPECT_NE(sent.find("     z.  LOWER   cannot be chosen\n\r"), std::string::npos);
    EXPECT_NE(sent.find("     X.  SECOND   the second X\n\r"), std::string::npos);
    EXPECT_EQ(sent.find("EMPTY"), std::string::npos);
    EXPECT_EQ(sent.find("BLANK"), std::string::npos);
  }
}

TEST(ProtocolMenu, NamesAreListedAsTenAndKeptAsNine) {
  Menu t(protocol_table({protocol('Z', "ZMODEM-BATCH", "Batch")}));
  EXPECT_TRUE(t.choose("Z"));
  EXPECT_NE(t.caller.sent().find("     Z.  ZMODEM-BAT   Batch\n\r"), std::string::npos);
  EXPECT_EQ(t.chosen().pname, "ZMODEM-BA");
}

TEST(ProtocolMenu, AnEmptyTableLeavesOnlyTheExclamationMark) {
  InProcessDoor t;
  t.put_bbs(caller_config(), {}, at_1405());
  // Each byte value except '!' is tried. Blank and zero matter most: unused slots hold them as
  // keys, so the menu must drop such input before comparing, or it would choose an unused slot.
  std::string every;
  for (int b = 0; b < 256; ++b) {
    if (b != '!') every += static_cast<char>(b);
  }
  t.caller.push_input(every + "!");
  EXPECT_EQ(t.run(), 0);
  const std::string& sent = t.caller.sent();
  // The prompt follows the minutes line at once, in its colour.
  EXPECT_NE(sent.find("K Available)\n\r\n\r" + prefix(33) +
                      "\n\r    Select Your Protocol?           <!> to QUIT\n\r"),
            std::string::npos);
  EXPECT_TRUE(ends_with(sent, prefix(33) + "\n\rReturning you to the BBS......\n\r"));
}

TEST(ProtocolMenu, ShortTableOffersTheRecordsItHolds) {
  InProcessDoor t;
  t.put_bbs(caller_config(), {}, at_1405());
  std::string table = protocol_table({protocol('A', "ALPHA", "one"), protocol('B', "BETA", "two")});
  t.fs.put("VESKALIN.PRO", table.substr(0, protocol_rec_size + 100));  // 1.2 records
  t.caller.push_input("BA");
  EXPECT_EQ(t.run(), 0);
  EXPECT_EQ(t.caller.sent().find("     B.  "), std::string::npos);
  EXPECT_NE(t.caller.sent().find("     A.  ALPHA   one\n\r"), std::string::npos);
  // B is passed over, and A, the one record offered, leads on to the selection.
  EXPECT_NE(t.caller.sent().find("Enter Filename for transfer"), std::string::npos);
}

TEST(FreeCheck, UploadDriveAndSpaceIn64Bits) {
  struct Case {
    std::string up_dir;
    std::optional<std::uint64_t> bytes;
    std::string asked;
    std::uint64_t dest_free;
  };
  const std::uint64_t wraps = (1ull << 32) * 20 + 500000;  // 500K in 32 bits
  const Case cases[] = {
      {"C:\\UPLOAD", 1000ull * 4 * 512, "C:\\", 2048},     // 1000 clusters of 4 x 512
      {"d:\\new", 80'000'000'000ull, "D:\\", 80'000'000},  // lower-case drive letter
      {"C:\\UPLOAD", wraps, "C:\\", wraps / 1000},
      {"UPLOAD", 999, "UPLOAD", 0},         // no drive: the directory
      {"C:\\UP LOAD", 5000, "C:\\", 5},     // a path ends at its blank
      {"Q:\\UP", std::nullopt, "Q:\\", 0},  // unknown: nothing free
  };
  for (const Case& c : cases) {
    OnStatus t;
    t.fs.report_space(c.bytes);
    t.configure([&](config_rec& config) { config.up_dir = c.up_dir; });
    const Status::Space space = t.status.free_check();
    EXPECT_EQ(t.fs.space_asked, c.asked) << c.up_dir;
    EXPECT_EQ(space.dest_free, c.dest_free) << c.up_dir;
    EXPECT_EQ(t.status.space().dest_free, c.dest_free) << "kept for the upload check";
  }
}

TEST(FreeCheck, KilobytesInTheTimeLeft) {
  struct Case {
    std::int32_t baud;
    int time_left;
    std::uint64_t max_k;
  };
  const Case cases[] = {
      {2400, 30, 360},           {0, 30, 360},  // a local caller counts as 2400
      {38400, 10, 1920},         {115200, 60, 34560}, {2400, 0, 0}, {2400, -20, 0},
      {115200, 32767, 18873792},
  };
  for (const Case& c : cases) {
    OnStatus t;
    t.parts.account.take_caller(drop_caller{.comm_type = 1, .baud = c.baud});
    t.parts.time.set_left(c.time_left);
    EXPECT_EQ(t.status.free_check().max_k, c.max_k)
        << c.baud << " bit/s, " << c.time_left << " minutes";
  }
}

// The stop needs free kilobytes strictly below min_k: 999,999 bytes make 999K and stop, 1,000,000
// make 1000K and pass. A min_k of -1 compared unsigned is larger than any figure here, so even
// 80,000,000K is refused.
TEST(FullPartition, StopsUploadsBelowTheMinimum) {
  struct Case {
    const char* what;
    std::int32_t min_k;
    std::uint64_t free_bytes;
    bool upload;
    int log_type;
    bool stops;
  };
  const std::uint64_t wraps = (1ull << 32) * 20 + 500000;
  const Case cases[] = {
      {"999K free, 1000K needed", 1000, 999'999, true, 0, true},
      {"exactly the minimum", 1000, 1'000'000, true, 0, false},
      {"a download visit does not care", 1000, 999'999, false, 0, false},
      {"a full-duplex protocol uploads too", 1000, 999'999, false, 3, true},
      {"a 32-bit product would wrap to 500K", 1000, wraps, true, 0, false},
      {"the minimum compares unsigned", -1, 80'000'000'000ull, true, 0, true},
  };
  for (const Case& c : cases) {
    InProcessDoor t;
    config_rec config = caller_config();
    config.min_k = c.min_k;
    t.put_bbs(config, {protocol('Z', "ZMODEM", "Batch", c.log_type)}, at_1405());
    t.fs.make_directory("C:\\UPLOAD");
    t.fs.set_free_space(c.free_bytes);
    t.caller.push_input("Z");
    EXPECT_EQ(t.run(c.upload ? std::vector<std::string>{"-u"} : std::vector<std::string>{}), 0);
    const std::string stop = prefix(31) +
                             "\n\r   Not Enough Space Is Left In The Upload Partition \n\r" +
                             prefix(31) + "             Please Try Again Another Day\n\r";
    // The tail is compared so that anything sent after the stop message, such as a goodbye, would
    // fail the case.
    EXPECT_EQ(ends_with(t.caller.sent(), stop), c.stops) << c.what;
    EXPECT_EQ(t.log().find("UPLOAD aborted due to FULL upload partition") != std::string::npos,
              c.stops)
        << c.what;
    // The stop bypasses close_out: no goodbye, no exit line, port kept.
    EXPECT_EQ(t.log().find("VESKALIN Exited") == std::string::npos, c.stops) << c.what;
    EXPECT_EQ(t.caller.released(), c.stops ? 0 : 1) << c.what;
    if (c.stops) {
      EXPECT_EQ(t.clock.now().second, 3) << c.what << ": the message stays 3 seconds";
    }
  }
}

// The notice follows blind as it stands after the start-up adjustments, not as the record has it:
// type 1 without its log loses blind and gets the stricter text. Type 3 makes the visit a download
// even with -u, so neither text appears.
TEST(UploadNotice, SaysWhetherUploadsMayBeNamedAfterwards) {
  const std::string may = "\n\r                 (Uploads may be identified after the transfer)\n\r";
  const std::string must =
      "\n\r               (All uploads must be identified prior to transfer)\n\r";
  struct Case {
    const char* what;
    int log_type, blind;
    bool dsz_log;
    std::vector<std::string> args;
    std::string notice;  // "" for none
  };
  const Case cases[] = {
      {"blind uploads", 0, 1, false, {"-u"}, may},
      {"named uploads", 0, 0, false, {"-u"}, must},
      {"DSZ log protocol without the log", 1, 1, false, {"-u"}, must},
      {"DSZ log protocol with the log", 1, 1, true, {"-u"}, may},
      {"a download visit", 0, 1, false, {}, ""},
      {"full duplex turns the visit into a download", 3, 0, false, {"-u"}, ""},
  };
  for (const Case& c : cases) {
    InProcessDoor t;
    protocol_rec p = protocol('Z', "ZMODEM", "Batch", c.log_type);
    p.blind = static_cast<std::int16_t>(c.blind);
    t.put_bbs(caller_config(), {p}, at_1405());
    t.fs.make_directory("C:\\UPLOAD");
    if (c.dsz_log) t.fs.put("DSZLOG", "old line\r\n");
    t.caller.push_input("Z");
    t.run(c.args);
    const std::string& sent = t.caller.sent();
    bool shown_may = sent.find(prefix(31) + may) != std::string::npos;
    bool shown_must = sent.find(prefix(31) + must) != std::string::npos;
    // Both texts are checked in each case, so an empty notice demands that neither was sent and a
    // named one rules out the other.
    EXPECT_EQ(shown_may, c.notice == may) << c.what;
    EXPECT_EQ(shown_must, c.notice == must) << c.what;
  }
}

}  // namespace
}  // namespace vk::testing
