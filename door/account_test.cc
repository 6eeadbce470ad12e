// The caller from the older drop files (EXITINFO.BBS, DORINFO1.DEF), the
// caller's account in USERS.DIL and the hand-back to EXITINFO.BBS.
#include "door/account.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "door/arrival_fixture.h"
#include "formats/bytes.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

// The records are joined with no header or gap, so entry i starts at i times
// user_record_size(bbs_type); the offsets expected in e_user rest on that.
std::string users_file(const std::vector<user_entry>& users, int bbs_type) {
  std::string bytes;
  for (const user_entry& u : users) bytes += encode_user(u, bbs_type);
  return bytes;
}

// An account for the caller `name` of security level `secure`, with the
// totals and time limit `from` gives.
Account account_of(std::string name, std::uint16_t secure = 10, drop_caller from = {}) {
  from.name = std::move(name);
  from.secure = secure;
  Account a;
  a.take_caller(from);
  return a;
}

// `files` and fifty files of random bytes, each shorter than `max_size`,
// made from `seed`. With `lines`, about one byte in four is a line end, so
// that a reader of lines gets past the first.
std::vector<std::string> plus_random_files(std::vector<std::string> files, unsigned seed,
                                           unsigned max_size, bool lines) {
  std::mt19937 random(seed);
  for (int i = 0; i < 50; ++i) {
    std::string junk(random() % max_size, '\0');
    // With `lines` off the && stops early and each byte costs one draw; with it on, a byte that is
    // not a line end costs two. The cast keeps the low eight bits.
    for (char& c : junk) c = static_cast<char>(lines && random() % 4 == 0 ? '\n' : random());
    files.push_back(junk);
  }
  return files;
}

// No byte of a name or city may be a terminal control: it would reach the
// logs, the user file and the screens as it is.
bool without_controls(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

TEST(ExitInfo, FieldsAtTheirOffsets) {
  ExitInfo info;
  info.baud = 38400;  // above 32767: must not turn negative
  info.name = "MARY JONES";
  info.city = "SHELBYVILLE";
  info.secure = 250;
  info.up_f = 1, info.down_f = 2, info.up_k = 65535, info.down_k = 4;
  info.logon = "23:50";
  info.tmlimit = 90;
  const drop_caller c = read_exitinfo(exitinfo_bytes(info));
  EXPECT_EQ(c.logon_hour, 23);
  EXPECT_EQ(c.logon_min, 50);
  Account a;
  a.take_caller(c);
  EXPECT_EQ(a.caller().baud(), 38400);
  EXPECT_EQ(a.caller().name(), "MARY JONES");
  EXPECT_EQ(a.caller().city(), "SHELBYVILLE");
  EXPECT_TRUE(a.caller().ansi());
  EXPECT_EQ(a.caller().secure(), 250);
  EXPECT_EQ(a.totals(), (user_totals{65535, 4, 1, 2}));  // K up, K down, files up, down
  EXPECT_EQ(a.time_limit(), 90);

  // The visit takes its log-on time and time limit from the file.
  Arriving t;
  t.fs.put("EXITINFO.BBS", exitinfo_bytes(info));
  ASSERT_FALSE(ends_visit([&] { t.arrival.read_drop_file(); }));
  EXPECT_EQ(t.parts.account.caller().name(), "MARY JONES");
  EXPECT_EQ(t.parts.account.time_limit(), 90);
  // Logged on at 23:50 with 90 minutes: an hour left at 00:20.
  t.clock.set(LocalTime{1994, 2, 14, 0, 20, 0, 1});
  EXPECT_EQ(t.parts.time.update(VisitTime::Count::from_log_on), 60);
  t.clock.set(LocalTime{1994, 2, 13, 23, 50, 0, 0});
  EXPECT_EQ(t.parts.time.update(VisitTime::Count::from_log_on), 90);
}

TEST(ExitInfo, AnsiIsBitThreeOfTheAttributes) {
  for (auto [attrib, ansi] : {std::pair{0x08, 1}, {0xFF, 1}, {0xF7, 0}, {0x00, 0}}) {
    std::string bytes = exitinfo_bytes(ExitInfo{});
    bytes[360] = static_cast<char>(attrib);
    EXPECT_EQ(read_exitinfo(bytes).ansi_mode, ansi) << attrib;
    EXPECT_EQ(Caller(read_exitinfo(bytes)).ansi(), ansi == 1) << attrib;
  }
}

TEST(ExitInfo, CountedTextsAreCutAtTheirLength) {
  struct Case {
    int length_byte;
    std::string bytes;  // what follows the length byte
    std::string name;
  };
  const Case cases[] = {
      {4, "JOHNXXXX", "JOHN"},
      {0, "JOHN", ""},
      {200, std::string(60, 'A'), std::string(39, 'A')},  // at most 39 kept
      {10, "JOHN\nSMITH", "JOHN"},                        // a line feed stops it
  };
  for (const Case& c : cases) {
    std::string bytes = exitinfo_bytes(ExitInfo{});
    bytes[241] = static_cast<char>(c.length_byte);
    bytes.replace(242, c.bytes.size(), c.bytes);
    EXPECT_EQ(read_exitinfo(bytes).name, c.name) << c.bytes;
  }
}

TEST(ExitInfo, ShortEmptyAndBinaryFilesNeverCrash) {
  std::vector<std::string> files = plus_random_files(
      {"", std::string(1, '\x20'), exitinfo_bytes(ExitInfo{}).substr(0, 300)}, 7, 600, false);
  for (const std::string& f : files) {
    const Caller c(read_exitinfo(f));
    EXPECT_LE(c.name().size(), 39u);
    EXPECT_LE(c.city().size(), 39u);
    EXPECT_EQ(c.name().find('\0'), std::string::npos);
    EXPECT_TRUE(without_controls(c.name())) << c.name();
    EXPECT_TRUE(without_controls(c.city())) << c.city();
  }
  Arriving t;
  t.fs.put("EXITINFO.BBS", "");
  ASSERT_FALSE(ends_visit([&] { t.arrival.read_drop_file(); }))
      << "an empty file is read, as zeros";
  EXPECT_EQ(t.parts.account.caller().baud(), 0) << "a missing field reads as zero";
  EXPECT_EQ(read_exitinfo("").tmlimit, 0);
}

TEST(ExitInfo, MissingFileEndsTheVisit) {
  Arriving t;
  t.configure([](config_rec& config) { config.system_log = "SYSTEM.LOG"; });
  t.parts.settings.take_date(t.clock.now());  // as start-up takes it first
  EXPECT_TRUE(ends_visit([&] { t.arrival.read_drop_file(); }));
  EXPECT_NE(t.screen.transcript().find("\n\nEXITINFO.BBS file not found, Aborting....\n"),
            std::string::npos);
  const std::string why = "EXITINFO.BBS: no drop file (BBS type 0); the visit ends";
  EXPECT_EQ(t.told, (std::vector<std::string>{"log " + why, "sysop " + why, "close_out"}));
  EXPECT_NE(t.log().find(why + "\r\n13-Feb-94 14:05  VESKALIN Exited"), std::string::npos)
      << t.log();
}

TEST(DorInfo, Lines) {
  struct Case {
    const char* what;
    DorInfo info;
    std::int32_t baud;
    std::string name;
  };
  auto with = [](auto change) {
    DorInfo d;
    change(d);
    return d;
  };
  const Case cases[] = {
      {"a caller on COM1", DorInfo{}, 2400, "JOHN SMITH"},
      {"COM0 is local whatever the speed says", with([](DorInfo& d) { d.port = "COM0"; }), 0,
       "JOHN SMITH"},
      {"a telnet speed", with([](DorInfo& d) { d.speed = "115200 BAUD,N,8,1"; }), 115200,
       "JOHN SMITH"},
      {"an empty last name leaves a trailing blank", with([](DorInfo& d) { d.last = ""; }), 2400,
       "JOHN "},
      {"names end at their first blank", with([](DorInfo& d) {
         d.first = "JOHN PAUL";
         d.last = "SMITH JR";
       }),
       2400, "JOHN SMITH"},
      {"an over-long first name is cut and shifts nothing",
       with([](DorInfo& d) { d.first = std::string(60, 'J'); }), 2400, std::string(39, 'J')},
      {"a port line too short to name a port", with([](DorInfo& d) { d.port = "CO"; }), 2400,
       "JOHN SMITH"},
  };
  for (const Case& c : cases) {
    const drop_caller d = read_dorinfo(dorinfo_text(c.info));
    const Caller caller(d);
    EXPECT_EQ(caller.baud(), c.baud) << c.what;
    EXPECT_EQ(caller.name(), c.name) << c.what;
    EXPECT_EQ(caller.city(), "SPRINGFIELD") << c.what;
    EXPECT_TRUE(caller.ansi()) << c.what;
    EXPECT_EQ(caller.secure(), 10) << c.what;
    EXPECT_EQ(d.time_left, 30) << c.what;
  }
  // The visit takes its time left from the file.
  Arriving t;
  t.configure([](config_rec& config) { config.bbs_type = 1; });
  t.fs.put("DORINFO1.DEF", dorinfo_text(DorInfo{}));
  ASSERT_FALSE(ends_visit([&] { t.arrival.read_drop_file(); }));
  EXPECT_EQ(t.parts.account.caller().name(), "JOHN SMITH");
  EXPECT_EQ(t.parts.time.left(), 30);
}

TEST(DorInfo, NumbersStopAtTheFirstNonDigit) {
  const drop_caller d = read_dorinfo(
      "BBS\r\nA\r\nB\r\nCOM2\r\n9600BPS\r\n0\r\nAL\r\nBO\r\nCITY, ST\r\n0 (no ansi)\r\n"
      "x25\r\n45 minutes\r\n");
  EXPECT_EQ(d.baud, 9600);
  EXPECT_EQ(d.city, "CITY, ST");
  EXPECT_EQ(d.ansi_mode, 0);
  EXPECT_EQ(d.secure, 0);
  EXPECT_EQ(d.time_left, 45);
}

// Only graphics 1 is ANSI: a 2 (or any other value) in line 10 gets plain text.
TEST(DorInfo, OnlyGraphicsOneIsAnsi) {
  for (auto [graphics, ansi] : {std::pair{1, true}, {0, false}, {2, false}, {11, false}}) {
    DorInfo info;
    info.graphics = graphics;
    EXPECT_EQ(Caller(read_dorinfo(dorinfo_text(info))).ansi(), ansi) << graphics;
  }
}

TEST(DorInfo, ShortAndBinaryFilesNeverCrash) {
  std::vector<std::string> files =
      plus_random_files({"", "BBS\r\n", "\r\n\r\n\r\nCOM", std::string(5000, 'x')}, 11, 400, true);
  for (const std::string& f : files) {
    const Caller c(read_dorinfo(f));
    EXPECT_LE(c.name().size(), 39u);
    EXPECT_LE(c.city().size(), 39u);
    EXPECT_GE(c.baud(), 0);
    EXPECT_TRUE(without_controls(c.name())) << c.name();
    EXPECT_TRUE(without_controls(c.city())) << c.city();
  }
}

TEST(DorInfo, MissingFileEndsTheVisitAfterTwoSeconds) {
  Arriving t;
  t.configure([](config_rec& config) { config.bbs_type = 1; });
  EXPECT_TRUE(ends_visit([&] { t.arrival.read_drop_file(); }));
  EXPECT_NE(t.screen.transcript().find("\n\nDORINFO1.DEF file not found, Aborting....\n"),
            std::string::npos);
  EXPECT_EQ(t.clock.now().second, 2);
  const std::string why = "DORINFO1.DEF: no drop file (BBS type 1); the visit ends";
  EXPECT_EQ(t.told, (std::vector<std::string>{"log " + why, "sysop " + why, "close_out"}));
}

TEST(UserFile, LookupIgnoresCaseAndTheFirstMatchWins) {
  for (int bbs_type : {0, 1}) {
    FaultFileSystem fs;
    std::string before = users_file(
        {person("", 0), person("OTHER", 1), person("JOHN SMITH", 7), person("john smith", 9)},
        bbs_type);
    fs.put("USERS.DIL", before);
    Account a = account_of("john smith");
    EXPECT_EQ(a.found(), UserFound::not_looked_up);
    EXPECT_EQ(a.find(fs, AccountRules{.bbs_type = bbs_type}), UserFound::found);
    EXPECT_EQ(a.found(), UserFound::found);
    EXPECT_EQ(a.offset(), 2 * user_record_size(bbs_type));
    EXPECT_EQ(a.record().credit, 7);
    EXPECT_EQ(fs.get("USERS.DIL"), before) << "a lookup writes nothing";
  }
}

TEST(UserFile, TheWholeNameIsCompared) {
  FaultFileSystem fs;
  fs.put("USERS.DIL", users_file({person("", 0), person("JOHN SMITH", 7)}, 0));
  for (const char* other : {"JOHN", "JOHN SMITHS", "JOHN SMITH ", ""}) {
    Account a = account_of(other);
    EXPECT_EQ(a.find(fs, AccountRules{}),
              std::string(other).empty() ? UserFound::found : UserFound::not_found)
        << '"' << other << '"';
  }
}

TEST(UserFile, TotalsComeFromTheUserFileWithDorInfo) {
  FaultFileSystem fs;
  drop_caller from;
  from.up_f = 100;  // as the drop file might have left them
  Account a = account_of("JOHN SMITH", 10, from);
  user_totals totals{5, 6, 7, 8};
  fs.put("USERS.DIL", users_file({person("", 0), person("JOHN SMITH", 7, 0, totals)}, 1));
  a.find(fs, AccountRules{.bbs_type = 1});
  EXPECT_EQ(a.totals(), totals);
  EXPECT_EQ(a.this_visit(), user_totals{}) << "the visit counts from the record's totals";
}

TEST(UserFile, ExemptTopUpInADownloadVisitOnly) {
  struct Case {
    int secure, exempt, credit;
    bool download;
    int expected;
  };
  const Case cases[] = {
      {10, 10, 0, true, 3}, {10, 10, 1, true, 3},  {11, 10, 2, true, 3},  // at or above the level
      {10, 10, 3, true, 3}, {10, 10, -4, true, 3},                        // 3 or more untouched
      {10, 10, 5, true, 5}, {10, 10, 0, false, 0},                        // upload visit
      {10, 0, 0, true, 0},                                                // the rule is off
      {9, 10, 0, true, 0},                                                // below the level
      {10, -1, 0, true, 0},                                               // 65535 unsigned
  };
  for (const Case& c : cases) {
    FaultFileSystem fs;
    std::string before = users_file({person("", 0), person("JOHN SMITH", c.credit)}, 0);
    fs.put("USERS.DIL", before);
    Account a = account_of("JOHN SMITH", static_cast<std::uint16_t>(c.secure));
    a.find(fs, AccountRules{.exempt = static_cast<std::int16_t>(c.exempt),
                            .download_visit = c.download});
    EXPECT_EQ(a.record().credit, c.expected)
        << "secure " << c.secure << " exempt " << c.exempt << " credit " << c.credit;
    EXPECT_EQ(fs.get("USERS.DIL"), before) << "in memory only";
  }
}

TEST(UserFile, NewCallerIsAppendedAndFoundAgain) {
  const std::string long_name = "BARTHOLOMEW MONTGOMERY-FITZWILLIAMS";  // 35 characters
  for (int bbs_type : {0, 1}) {
    FaultFileSystem fs;
    std::size_t size = user_record_size(bbs_type);
    const AccountRules rules{.bbs_type = bbs_type, .new_point = 25};
    fs.put("USERS.DIL", new_user_file(bbs_type));
    Account a = account_of(long_name);
    ASSERT_EQ(a.find(fs, rules), UserFound::not_found);
    const AddOutcome added = a.add(fs, rules);
    EXPECT_EQ(added.result, UserAdded::added);
    EXPECT_EQ(a.found(), UserFound::added);
    EXPECT_FALSE(added.replaced_part_record);
    EXPECT_EQ(a.offset(), size);
    std::vector<user_entry> users = decode_users(*fs.get("USERS.DIL"), bbs_type);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1], person(long_name, 25)) << "the whole name, new_point, zero totals";
    EXPECT_EQ(a.record(), users[1].user);

    // The next visit finds the record and adds nothing.
    Account next = account_of(long_name);
    EXPECT_EQ(next.find(fs, rules), UserFound::found);
    EXPECT_EQ(next.offset(), size);
    EXPECT_EQ(fs.get("USERS.DIL")->size(), 2 * size);
  }
}

// The same caller on two nodes at once: the record the other node added
// after this one's lookup is taken, not added a second time.
TEST(UserFile, ARecordAddedMeanwhileIsTaken) {
  FaultFileSystem fs;
  fs.put("USERS.DIL", new_user_file(0));
  Account a = account_of("JOHN SMITH");
  ASSERT_EQ(a.find(fs, AccountRules{}), UserFound::not_found);
  fs.put("USERS.DIL", users_file({person("", 0), person("OTHER", 4), person("john smith", 9)}, 0));
  EXPECT_EQ(a.add(fs, AccountRules{}).result, UserAdded::found_meanwhile);
  EXPECT_EQ(a.found(), UserFound::found);
  EXPECT_EQ(a.offset(), 2 * user_rec_size);
  EXPECT_EQ(a.record().credit, 9);
  EXPECT_EQ(fs.get("USERS.DIL")->size(), 3 * user_rec_size);
}

// A user file whose length is not a whole number of records: no reader can
// read the trailing part-record, so the new record takes its place on the
// record boundary, where the next lookup finds it.
TEST(UserFile, PartRecordAtTheEndIsReplacedByTheNewRecord) {
  FaultFileSystem fs;
  std::string bytes = users_file({person("", 0), person("OTHER", 4)}, 0) + std::string(10, 'Z');
  fs.put("USERS.DIL", bytes);
  Account a = account_of("JOHN SMITH");
  ASSERT_EQ(a.find(fs, AccountRules{}), UserFound::not_found);
  EXPECT_TRUE(a.add(fs, AccountRules{}).replaced_part_record);
  EXPECT_EQ(a.offset(), 88u);
  std::string after = *fs.get("USERS.DIL");
  EXPECT_EQ(after.size(), 132u);
  EXPECT_EQ(after.substr(0, 88), bytes.substr(0, 88)) << "whole records untouched";
  EXPECT_EQ(a.find(fs, AccountRules{}), UserFound::found);
  EXPECT_EQ(a.offset(), 88u);

  // The visit says so on the local screen.
  Arriving t;
  t.fs.put("USERS.DIL", bytes);
  ExitInfo info;
  t.fs.put("EXITINFO.BBS", exitinfo_bytes(info));
  ASSERT_FALSE(ends_visit([&] { t.arrival.read_drop_file(); }));
  t.arrival.get_user();
  EXPECT_EQ(t.parts.account.found(), UserFound::added);
  EXPECT_NE(
      t.screen.transcript().find("USERS.DIL ends in a part-record; the new record replaces it."),
      std::string::npos);
  EXPECT_EQ(t.parts.account.offset(), 88u);
}

TEST(ExitInfoHandBack, WritesTheVisitsDirectionAndTheTimeLimitOnly) {
  struct Case {
    Direction which;
    std::vector<std::size_t> written;  // offsets of the words that change
  };
  const Case cases[] = {{Direction::download, {379, 383, 435}},
                        {Direction::upload, {377, 381, 435}}};
  for (const Case& c : cases) {
    FaultFileSystem fs;
    ExitInfo info;
    info.up_f = 1, info.down_f = 2, info.up_k = 3, info.down_k = 4, info.tmlimit = 60;
    std::string before = exitinfo_bytes(info);
    fs.put("EXITINFO.BBS", before);
    drop_caller visit;  // the visit's totals and time limit
    visit.up_f = 11, visit.down_f = 12, visit.up_k = 13, visit.down_k = 14, visit.tmlimit = 75;
    Account a = account_of("JOHN SMITH", 10, visit);
    a.hand_back(fs, "EXITINFO.BBS", c.which);
    std::string expected = before;
    for (std::size_t at : c.written) {
      std::uint16_t v = at == 377 ? 11 : at == 379 ? 12 : at == 381 ? 13 : at == 383 ? 14 : 75;
      put_u16(expected, at, v);
    }
    EXPECT_EQ(fs.get("EXITINFO.BBS"), expected) << static_cast<int>(c.which);
  }
  FaultFileSystem fs;
  account_of("JOHN SMITH").hand_back(fs, "EXITINFO.BBS", Direction::download);
  EXPECT_FALSE(fs.get("EXITINFO.BBS")) << "nothing is created";
}

// The visit hands back the totals of its own direction.
TEST(ExitInfoHandBack, TheVisitsDirection) {
  struct Case {
    Direction direction;
    std::vector<std::size_t> written;
  };
  const Case cases[] = {{Direction::download, {379, 383}}, {Direction::upload, {377, 381}}};
  for (const Case& c : cases) {
    Arriving t;
    ExitInfo info;
    info.up_f = 1, info.down_f = 2, info.up_k = 3, info.down_k = 4;
    t.fs.put("EXITINFO.BBS", exitinfo_bytes(info));
    ASSERT_FALSE(ends_visit([&] { t.arrival.read_drop_file(); }));
    t.parts.account.count_download(10);
    t.parts.account.count_upload(20);
    t.parts.settings.set_direction(c.direction);
    t.parts.account.hand_back(t.fs, t.parts.settings.exitinfo_path(), t.parts.settings.direction());
    std::string expected = exitinfo_bytes(info);
    for (std::size_t at : c.written) {
      std::uint16_t v = at == 377 ? 2 : at == 379 ? 3 : at == 381 ? 23 : 14;
      put_u16(expected, at, v);
    }
    EXPECT_EQ(t.fs.get("EXITINFO.BBS"), expected)
        << "upload " << (c.direction == Direction::upload);
  }
}

// A booking writes the caller's own record only. One a tool has moved
// since the lookup is found again by name; a caller who has no record
// (USERS.DIL could not take it) books nothing, least of all the record of
// another caller at the offset the lookup left.
TEST(Account, ABookingWritesTheCallersOwnRecordOnly) {
  for (int bbs_type : {0, 1}) {
    const AccountRules rules{.bbs_type = bbs_type};
    FaultFileSystem fs;
    fs.put("USERS.DIL", users_file({person("OTHER", 1), person("JOHN SMITH", 7)}, bbs_type));
    Account a = account_of("JOHN SMITH");
    ASSERT_EQ(a.find(fs, rules), UserFound::found);
    fs.put("USERS.DIL",
           users_file({person("JOHN SMITH", 7), person("THIRD", 2), person("OTHER", 1)}, bbs_type));
    EXPECT_TRUE(a.book(fs, rules, -2, 0)) << bbs_type;
    const std::vector<user_entry> now = decode_users(*fs.get("USERS.DIL"), bbs_type);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0].user.credit, 5) << bbs_type;
    EXPECT_EQ(now[1].user, person("THIRD", 2).user) << bbs_type;
    EXPECT_EQ(now[2].user, person("OTHER", 1).user) << bbs_type;
    EXPECT_EQ(a.offset(), 0u);
  }

  FaultFileSystem fs;
  fs.put("USERS.DIL", users_file({person("OTHER", 4)}, 0));
  const std::string before = *fs.get("USERS.DIL");
  Account a = account_of("JOHN SMITH");
  ASSERT_EQ(a.find(fs, AccountRules{}), UserFound::not_found);
  EXPECT_FALSE(a.book(fs, AccountRules{}, -2, 0));
  EXPECT_EQ(fs.get("USERS.DIL"), before);
}

// The visit's totals stop at their largest value, and so does the time
// limit; this_visit counts from the totals the record was found with.
TEST(Account, CountsStopAtTheirLargestValue) {
  drop_caller from;
  from.up_f = 65535, from.down_k = 65000, from.tmlimit = 65530;
  Account a = account_of("JOHN SMITH", 10, from);
  a.count_upload(1);
  a.count_download(1000);
  a.add_minutes(10);
  EXPECT_EQ(a.totals(), (user_totals{1, 65535, 65535, 1}));
  EXPECT_EQ(a.time_limit(), 65535);
  EXPECT_EQ(a.this_visit(), (user_totals{1, 535, 0, 1}));
}

}  // namespace
}  // namespace vk::testing
