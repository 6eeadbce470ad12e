/*
 * Builds DOOR32.SYS and DOOR.SYS texts in memory, reads them, and compares the caller filled in,
 * or a part of the refusal, with what is expected; a last test tells kinds apart by name. Apart
 * from the empty and the binary text, a case starts from one complete good file, which with and
 * first alter and joined turns into text. The expected callers are likewise copies of john with
 * the touched fields changed.
 */
#include "formats/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk {
namespace {

std::string joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

const std::vector<std::string> door32 = {
    "2", "5", "38400", "The Test BBS", "17", "John Smith", "Johnny", "10", "45", "1", "3"};

std::vector<std::string> with(std::vector<std::string> lines, std::size_t line, std::string text) {
  lines.at(line - 1) = std::move(text);
  return lines;
}
std::vector<std::string> first(std::vector<std::string> lines, std::size_t n) {
  lines.resize(n);
  return lines;
}

struct Case {
  const char* name;
  std::string text;
  bool ok;
  drop_caller want;      // when ok
  const char* why = "";  // a part of the refusal, when not ok
};

// ASSERT_EQ returns from the function it stands in, so a wrong verdict ends this case alone and
// the caller's loop goes on to the next.
void check(const Case& c, bool ok, const drop_caller& got, const std::string& why) {
  SCOPED_TRACE(c.name);
  ASSERT_EQ(ok, c.ok) << why;
  if (!ok) {
    // An empty c.why would be found in any message, so a refused case has to give a telling piece
    // of the text.
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    return;
  }
  EXPECT_EQ(got.comm_type, c.want.comm_type);
  EXPECT_EQ(got.handle, c.want.handle);
  EXPECT_EQ(got.baud, c.want.baud);
  EXPECT_EQ(got.name, c.want.name);
  EXPECT_EQ(got.city, c.want.city);
  EXPECT_EQ(got.secure, c.want.secure);
  EXPECT_EQ(got.time_left, c.want.time_left);
  EXPECT_EQ(got.ansi_mode, c.want.ansi_mode);
  EXPECT_EQ(got.node, c.want.node);
  EXPECT_EQ(got.com_port, c.want.com_port);
}

TEST(DropFile, Door32Files) {
  // Filled by position, so the order of drop_caller's fields counts: 10 is the security level, 45
  // the minutes left, 1 ANSI and 3 the node.
  const drop_caller john{2, 5, 38400, "John Smith", "", 10, 45, 1, 3};
  drop_caller local = john;
  local.comm_type = 0;
  local.handle = -1;
  local.baud = 0;
  drop_caller short_one = john;
  short_one.ansi_mode = 0;
  short_one.node = 1;
  drop_caller no_speed = john;
  no_speed.baud = drop_default_baud;
  drop_caller serial = john;
  serial.comm_type = 1;
  drop_caller long_name = john;
  long_name.name = std::string(39, 'N');
  drop_caller on_stdio = john;
  on_stdio.handle = -1;
  // Limits are tried from both sides: 9 lines pass and 8 do not, handle -1 passes and -7 does not.
  // The garbage text gives its length, 5, because a plain C string would end at its NUL.
  const Case cases[] = {
      {"a telnet caller", joined(door32), true, john},
      {"LF ends", joined(door32, "\n"), true, john},
      {"CR ends", joined(door32, "\r"), true, john},
      {"no end after the last line", joined(door32).substr(0, joined(door32).size() - 2), true,
       john},
      {"blanks around the values", joined(with(with(door32, 6, "  John Smith  "), 1, " 2 ")), true,
       john},
      {"a caller at the console", joined(with(door32, 1, "0")), true, local},
      {"a serial caller", joined(with(door32, 1, "1")), true, serial},
      {"only the first 9 lines", joined(first(door32, 9)), true, short_one},
      {"no speed given", joined(with(door32, 3, "0")), true, no_speed},
      {"over-long name cut to 39", joined(with(door32, 6, std::string(60, 'N'))), true, long_name},
      {"more lines than 11", joined(door32) + "extra\r\n", true, john},
      {"8 lines", joined(first(door32, 8)), false, {}, "has 8 lines"},
      {"empty file", "", false, {}, "has 0 lines"},
      {"blank name", joined(with(door32, 6, "   ")), false, {}, "name is blank"},
      {"comm type 3", joined(with(door32, 1, "3")), false, {}, "comm type"},
      {"comm type not a number", joined(with(door32, 1, "telnet")), false, {}, "comm type"},
      {"handle -1: standard input and output", joined(with(door32, 2, " -1 ")), true, on_stdio},
      {"no handle", joined(with(door32, 2, "")), false, {}, "handle"},
      {"a negative handle other than -1", joined(with(door32, 2, "-7")), false, {}, "handle"},
      {"binary garbage", std::string("\xff\x00\x01\r\n", 5), false, {}, "lines"},
  };
  for (const Case& c : cases) {
    drop_caller got;
    std::string why;
    bool ok = read_door32(c.text, &got, &why);
    check(c, ok, got, why);
  }
}

std::vector<std::string> door_sys() {
  std::vector<std::string> l(52, "");
  l[0] = "COM1:";
  l[1] = "19200";
  l[2] = "8";
  l[3] = "2";
  l[4] = "19200";
  l[5] = l[6] = l[7] = l[8] = "Y";
  l[9] = "JOHN SMITH";
  l[10] = "SPRINGFIELD, IL";
  l[11] = "555-1212";
  l[12] = "555-1313";
  l[13] = "SECRET";
  l[14] = "30";
  l[15] = "12";
  l[16] = "01/15/94";
  l[17] = "3600";
  l[18] = "60";
  l[19] = "GR";
  l[20] = "24";
  l[21] = "N";
  l[22] = "1,2,3";
  l[23] = "1";
  l[24] = "12/31/99";
  l[25] = "17";
  l[26] = "Z";
  l[27] = "4";
  l[28] = "9";
  l[29] = "100";
  l[30] = "9999";
  l[38] = "N";
  return l;
}

TEST(DropFile, DoorSysFiles) {
  const drop_caller john{1, -1, 19200, "JOHN SMITH", "SPRINGFIELD, IL", 30, 60, 1, 2, 1};
  drop_caller local = john;
  local.comm_type = 0;
  local.baud = 0;
  local.com_port = 0;
  drop_caller on_com3 = john;
  on_com3.com_port = 3;
  drop_caller plain = john;
  plain.ansi_mode = 0;
  const Case cases[] = {
      {"52 lines", joined(door_sys()), true, john},
      {"31 lines", joined(first(door_sys(), 31)), true, john},
      {"LF ends", joined(door_sys(), "\n"), true, john},
      {"CR ends", joined(first(door_sys(), 31), "\r"), true, john},
      {"a caller at the console", joined(with(door_sys(), 1, "COM0:")), true, local},
      {"no graphics", joined(with(door_sys(), 20, "NG")), true, plain},
      {"seven bits", joined(with(door_sys(), 20, "7E")), true, plain},
      {"ANSI in NG", joined(with(with(door_sys(), 20, "NG"), 39, "Y")), true, john},
      {"no graphics line", joined(first(door_sys(), 19)), true, plain},
      {"lower-case port", joined(with(door_sys(), 1, "com1:")), true, john},
      {"the third port", joined(with(door_sys(), 1, "COM3:")), true, on_com3},
      {"18 lines", joined(first(door_sys(), 18)), false, {}, "has 18 lines"},
      {"blank name", joined(with(door_sys(), 10, "")), false, {}, "name is blank"},
      {"no port", joined(with(door_sys(), 1, "LOCAL")), false, {}, "line 1"},
  };
  for (const Case& c : cases) {
    drop_caller got;
    std::string why;
    bool ok = read_door_sys(c.text, &got, &why);
    check(c, ok, got, why);
  }
}

TEST(DropFile, KindByName) {
  // The name must match as a whole once the path is dropped, so a .BAK ending gives none. DORINFO
  // needs at least one character before .DEF.
  const std::pair<const char*, drop_kind> names[] = {
      {"DOOR32.SYS", drop_kind::door32},
      {"/srv/bbs/node3/door32.sys", drop_kind::door32},
      {"C:\\BBS\\NODE1\\Door.Sys", drop_kind::door_sys},
      {"EXITINFO.BBS", drop_kind::exitinfo},
      {"dorinfo1.def", drop_kind::dorinfo},
      {"D:\\DORINFO12.DEF", drop_kind::dorinfo},
      {"DORINFOA.DEF", drop_kind::dorinfo},
      {"DORINFO.DEF", drop_kind::none},
      {"DOOR32.SYS.BAK", drop_kind::none},
      {"CALLINFO.BBS", drop_kind::none},
      {"", drop_kind::none},
  };
  for (const auto& [name, kind] : names) EXPECT_EQ(drop_kind_of(name), kind) << name;
}

}  // namespace
}  // namespace vk
