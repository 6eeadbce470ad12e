// Drop files, the caller's account in USERS.DIL and the hand-back to
// EXITINFO.BBS.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "formats/bytes.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

std::string users_file(const std::vector<user_entry>& users, int bbs_type) {
  std::string bytes;
  for (const user_entry& u : users) bytes += encode_user(u, bbs_type);
  return bytes;
}

// `files` and fifty files of random bytes, each shorter than `max_size`,
// made from `seed`. With `lines`, about one byte in four is a line end, so
// that a reader of lines gets past the first.
std::vector<std::string> plus_random_files(std::vector<std::string> files, unsigned seed,
                                           unsigned max_size, bool lines) {
  std::mt19937 random(seed);
  for (int i = 0; i < 50; ++i) {
    std::string junk(random() % max_size, '\0');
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
  InProcessDoor t;
  t.fs.put("EXITINFO.BBS", exitinfo_bytes(info));
  ASSERT_FALSE(t.door.ended_by(&Door::extract_info));
  const Door& d = t.door;
  EXPECT_EQ(d.baud, 38400);
  EXPECT_EQ(d.name, "MARY JONES");
  EXPECT_EQ(d.city, "SHELBYVILLE");
  EXPECT_EQ(d.ansi_mode, 1);
  EXPECT_EQ(d.secure, 250);
  EXPECT_EQ(d.up_f, 1);
  EXPECT_EQ(d.down_f, 2);
  EXPECT_EQ(d.up_k, 65535);
  EXPECT_EQ(d.down_k, 4);
  EXPECT_EQ(d.tmlimit, 90);
  // Logged on at 23:50 with 90 minutes: an hour left at 00:20.
  t.clock.set(LocalTime{1994, 2, 14, 0, 20, 0, 1});
  EXPECT_EQ(t.door.visit_time().update(VisitTime::Count::from_log_on), 60);
  t.clock.set(LocalTime{1994, 2, 13, 23, 50, 0, 0});
  EXPECT_EQ(t.door.visit_time().update(VisitTime::Count::from_log_on), 90);
}

TEST(ExitInfo, AnsiIsBitThreeOfTheAttributes) {
  for (auto [attrib, ansi] : {std::pair{0x08, 1}, {0xFF, 1}, {0xF7, 0}, {0x00, 0}}) {
    std::string bytes = exitinfo_bytes(ExitInfo{});
    bytes[360] = static_cast<char>(attrib);
    InProcessDoor t;
    t.fs.put("EXITINFO.BBS", bytes);
    t.door.extract_info();
    EXPECT_EQ(t.door.ansi_mode, ansi) << attrib;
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
    InProcessDoor t;
    t.fs.put("EXITINFO.BBS", bytes);
    t.door.extract_info();
    EXPECT_EQ(t.door.name, c.name) << c.bytes;
  }
}

TEST(ExitInfo, ShortEmptyAndBinaryFilesNeverCrash) {
  std::vector<std::string> files = plus_random_files(
      {"", std::string(1, '\x20'), exitinfo_bytes(ExitInfo{}).substr(0, 300)}, 7, 600, false);
  for (const std::string& f : files) {
    InProcessDoor t;
    t.fs.put("EXITINFO.BBS", f);
    ASSERT_FALSE(t.door.ended_by(&Door::extract_info));
    EXPECT_LE(t.door.name.size(), 39u);
    EXPECT_LE(t.door.city.size(), 39u);
    EXPECT_EQ(t.door.name.find('\0'), std::string::npos);
    EXPECT_TRUE(without_controls(t.door.name)) << t.door.name;
    EXPECT_TRUE(without_controls(t.door.city)) << t.door.city;
  }
  InProcessDoor t;
  t.fs.put("EXITINFO.BBS", "");
  t.door.extract_info();
  EXPECT_EQ(t.door.baud, 0) << "a missing field reads as zero";
}

TEST(ExitInfo, MissingFileEndsTheVisit) {
  InProcessDoor t;
  t.configure([&](config_rec& config) { config.system_log = "SYSTEM.LOG"; });
  EXPECT_TRUE(t.door.ended_by(&Door::extract_info));
  EXPECT_NE(t.screen.transcript().find("\n\nEXITINFO.BBS file not found, Aborting....\n"),
            std::string::npos);
  EXPECT_NE(t.log().find("VESKALIN Exited"), std::string::npos);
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
    InProcessDoor t;
    t.fs.put("DORINFO1.DEF", dorinfo_text(c.info));
    ASSERT_FALSE(t.door.ended_by(&Door::extract_def)) << c.what;
    EXPECT_EQ(t.door.baud, c.baud) << c.what;
    EXPECT_EQ(t.door.name, c.name) << c.what;
    EXPECT_EQ(t.door.city, "SPRINGFIELD") << c.what;
    EXPECT_EQ(t.door.ansi_mode, 1) << c.what;
    EXPECT_EQ(t.door.secure, 10) << c.what;
    EXPECT_EQ(t.door.visit_time().left(), 30) << c.what;
  }
}

TEST(DorInfo, NumbersStopAtTheFirstNonDigit) {
  InProcessDoor t;
  t.fs.put("DORINFO1.DEF",
           "BBS\r\nA\r\nB\r\nCOM2\r\n9600BPS\r\n0\r\nAL\r\nBO\r\nCITY, ST\r\n0 (no ansi)\r\n"
           "x25\r\n45 minutes\r\n");
  t.door.extract_def();
  EXPECT_EQ(t.door.baud, 9600);
  EXPECT_EQ(t.door.city, "CITY, ST");
  EXPECT_EQ(t.door.ansi_mode, 0);
  EXPECT_EQ(t.door.secure, 0);
  EXPECT_EQ(t.door.visit_time().left(), 45);
}

TEST(DorInfo, ShortAndBinaryFilesNeverCrash) {
  std::vector<std::string> files =
      plus_random_files({"", "BBS\r\n", "\r\n\r\n\r\nCOM", std::string(5000, 'x')}, 11, 400, true);
  for (const std::string& f : files) {
    InProcessDoor t;
    t.fs.put("DORINFO1.DEF", f);
    ASSERT_FALSE(t.door.ended_by(&Door::extract_def));
    EXPECT_LE(t.door.name.size(), 39u);
    EXPECT_LE(t.door.city.size(), 39u);
    EXPECT_GE(t.door.baud, 0);
    EXPECT_TRUE(without_controls(t.door.name)) << t.door.name;
    EXPECT_TRUE(without_controls(t.door.city)) << t.door.city;
  }
}

TEST(DorInfo, MissingFileEndsTheVisitAfterTwoSeconds) {
  InProcessDoor t;
  EXPECT_TRUE(t.door.ended_by(&Door::extract_def));
  EXPECT_NE(t.screen.transcript().find("\n\nDORINFO1.DEF file not found, Aborting....\n"),
            std::string::npos);
  EXPECT_EQ(t.clock.now().second, 2);
}

TEST(UserFile, LookupIgnoresCaseAndTheFirstMatchWins) {
  for (int bbs_type : {0, 1}) {
    InProcessDoor t;
    t.configure([&](config_rec& config) { config.bbs_type = static_cast<std::int16_t>(bbs_type); });
    std::string before = users_file(
        {person("", 0), person("OTHER", 1), person("JOHN SMITH", 7), person("john smith", 9)},
        bbs_type);
    t.fs.put("USERS.DIL", before);
    t.door.name = "john smith";
    t.door.get_user();
    EXPECT_EQ(t.door.user_found, 1);
    EXPECT_EQ(t.door.e_user, 2 * user_record_size(bbs_type));
    EXPECT_EQ(t.door.user.credit, 7);
    EXPECT_EQ(t.fs.get("USERS.DIL"), before) << "a lookup writes nothing";
  }
}

TEST(UserFile, TheWholeNameIsCompared) {
  InProcessDoor t;
  t.fs.put("USERS.DIL", users_file({person("", 0), person("JOHN SMITH", 7)}, 0));
  for (const char* other : {"JOHN", "JOHN SMITHS", "JOHN SMITH ", ""}) {
    t.door.name = other;
    t.door.get_user();
    EXPECT_EQ(t.door.user_found, std::string(other).empty() ? 1 : 0) << '"' << other << '"';
  }
}

TEST(UserFile, TotalsComeFromTheUserFileWithDorInfo) {
  InProcessDoor t;
  t.configure([&](config_rec& config) { config.bbs_type = 1; });
  t.door.up_f = 100;  // as the drop file might have left them
  user_totals totals{5, 6, 7, 8};
  t.fs.put("USERS.DIL", users_file({person("", 0), person("JOHN SMITH", 7, 0, totals)}, 1));
  t.door.name = "JOHN SMITH";
  t.door.get_user();
  EXPECT_EQ(t.door.up_k, 5);
  EXPECT_EQ(t.door.down_k, 6);
  EXPECT_EQ(t.door.up_f, 7);
  EXPECT_EQ(t.door.down_f, 8);
}

TEST(UserFile, ExemptTopUpInADownloadVisitOnly) {
  struct Case {
    int secure, exempt, credit;
    Direction direction;
    int expected;
  };
  constexpr Direction down = Direction::download, up = Direction::upload;
  const Case cases[] = {
      {10, 10, 0, down, 3}, {10, 10, 1, down, 3},  {11, 10, 2, down, 3},  // at or above the level
      {10, 10, 3, down, 3}, {10, 10, -4, down, 3},                        // 3 or more untouched
      {10, 10, 5, down, 5}, {10, 10, 0, up, 0},                           // upload visit
      {10, 0, 0, down, 0},                                                // the rule is off
      {9, 10, 0, down, 0},                                                // below the level
      {10, -1, 0, down, 0},                                               // 65535 unsigned
  };
  for (const Case& c : cases) {
    InProcessDoor t;
    std::string before = users_file({person("", 0), person("JOHN SMITH", c.credit)}, 0);
    t.fs.put("USERS.DIL", before);
    t.door.name = "JOHN SMITH";
    t.door.secure = static_cast<std::uint16_t>(c.secure);
    t.configure([&](config_rec& config) { config.exempt = static_cast<std::int16_t>(c.exempt); });
    t.door.settings().set_direction(c.direction);
    t.door.get_user();
    EXPECT_EQ(t.door.user.credit, c.expected)
        << "secure " << c.secure << " exempt " << c.exempt << " credit " << c.credit;
    EXPECT_EQ(t.fs.get("USERS.DIL"), before) << "in memory only";
  }
}

TEST(UserFile, NewCallerIsAppendedAndFoundAgain) {
  const std::string long_name = "BARTHOLOMEW MONTGOMERY-FITZWILLIAMS";  // 35 characters
  for (int bbs_type : {0, 1}) {
    InProcessDoor t;
    std::size_t size = user_record_size(bbs_type);
    t.configure([&](config_rec& config) {
      config.bbs_type = static_cast<std::int16_t>(bbs_type);
      config.new_point = 25;
    });
    t.fs.put("USERS.DIL", new_user_file(bbs_type));
    t.door.name = long_name;
    t.door.get_user();
    ASSERT_EQ(t.door.user_found, 0);
    t.door.new_user();
    EXPECT_EQ(t.door.e_user, size);
    std::vector<user_entry> users = decode_users(*t.fs.get("USERS.DIL"), bbs_type);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1], person(long_name, 25)) << "the whole name, new_point, zero totals";
    EXPECT_EQ(t.door.user, users[1].user);

    // The next visit finds the record and adds nothing.
    t.door.get_user();
    EXPECT_EQ(t.door.user_found, 1);
    EXPECT_EQ(t.door.e_user, size);
    EXPECT_EQ(t.fs.get("USERS.DIL")->size(), 2 * size);
  }
}

// A user file whose length is not a whole number of records: no reader can
// read the trailing part-record, so the new record takes its place on the
// record boundary, where the next lookup finds it.
TEST(UserFile, PartRecordAtTheEndIsReplacedByTheNewRecord) {
  InProcessDoor t;
  std::string bytes = users_file({person("", 0), person("OTHER", 4)}, 0) + std::string(10, 'Z');
  t.fs.put("USERS.DIL", bytes);
  t.door.name = "JOHN SMITH";
  t.door.get_user();
  ASSERT_EQ(t.door.user_found, 0);
  t.door.new_user();
  EXPECT_EQ(t.door.e_user, 88u);
  std::string after = *t.fs.get("USERS.DIL");
  EXPECT_EQ(after.size(), 132u);
  EXPECT_EQ(after.substr(0, 88), bytes.substr(0, 88)) << "whole records untouched";
  t.door.get_user();
  EXPECT_EQ(t.door.user_found, 1);
  EXPECT_EQ(t.door.e_user, 88u);
}

TEST(ExitInfoHandBack, WritesTheVisitsDirectionAndTheTimeLimitOnly) {
  struct Case {
    Direction direction;
    std::vector<std::size_t> written;  // offsets of the words that change
  };
  const Case cases[] = {{Direction::download, {379, 383, 435}},
                        {Direction::upload, {377, 381, 435}}};
  for (const Case& c : cases) {
    InProcessDoor t;
    ExitInfo info;
    info.up_f = 1, info.down_f = 2, info.up_k = 3, info.down_k = 4, info.tmlimit = 60;
    std::string before = exitinfo_bytes(info);
    t.fs.put("EXITINFO.BBS", before);
    t.door.settings().set_direction(c.direction);
    t.door.up_f = 11, t.door.down_f = 12, t.door.up_k = 13, t.door.down_k = 14;
    t.door.tmlimit = 75;
    t.door.update_external();
    std::string expected = before;
    for (std::size_t at : c.written) {
      std::uint16_t v = at == 377 ? 11 : at == 379 ? 12 : at == 381 ? 13 : at == 383 ? 14 : 75;
      put_u16(expected, at, v);
    }
    EXPECT_EQ(t.fs.get("EXITINFO.BBS"), expected)
        << "upload " << (c.direction == Direction::upload);
  }
  InProcessDoor t;
  t.door.update_external();
  EXPECT_FALSE(t.fs.get("EXITINFO.BBS")) << "nothing is created";
}

}  // namespace
}  // namespace vk::testing
