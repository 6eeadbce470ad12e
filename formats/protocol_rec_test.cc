/*
 * Checks the 567-byte protocol record and the table of up to 16 of them against offsets worked out
 * by hand. One filled-in record, zmodem_fixture, serves for decoding, the round trip, the empty
 * slot and the table's length; the default file is compared with bytes built separately, so a
 * mistake shared by encode and decode would still show.
 */
#include "formats/protocol_rec.h"

#include <gtest/gtest.h>

#include "formats/test_bytes.h"

namespace vk {
namespace {

using testing::Bytes;

// One record: words at 81 + 20 * w (download) and 321 + 20 * w (upload).
std::string zmodem_fixture() {
  // Word 11 is the last of each command: the download one starts at 81 + 220 = 301 and ends right
  // before the upload words at 321, the upload one starts at 541 and ends right before batch at
  // 561. Its 19 characters and NUL fill the field to the last byte.
  return Bytes(567)
      .u8(0, 'Z')
      .cstr(1, "ZMODEM")
      .cstr(41, "Zmodem batch, fast")
      .cstr(81, "DSZ")
      .cstr(101, "port")
      .cstr(121, "%2")
      .cstr(141, "sz")
      .cstr(161, "%4")
      .cstr(81 + 20 * 11, "LASTWORD")
      .cstr(321, "DSZ")
      .cstr(341, "rz")
      .cstr(361, "%5")
      .cstr(321 + 20 * 11, std::string(19, 'W'))
      .le16(561, 10)
      .le16(563, 1)
      .le16(565, 1)
      .b;
}

TEST(ProtocolRec, DecodesEveryFieldAtItsOffsetAndEncodesTheSameBytes) {
  const std::string bytes = zmodem_fixture();
  protocol_rec p = decode_protocol_rec(bytes);
  EXPECT_EQ(p.pro_key, 'Z');
  EXPECT_EQ(p.pname, "ZMODEM");
  EXPECT_EQ(p.desc, "Zmodem batch, fast");
  EXPECT_EQ(p.p[0][0], "DSZ");
  EXPECT_EQ(p.p[0][1], "port");
  EXPECT_EQ(p.p[0][2], "%2");
  EXPECT_EQ(p.p[0][3], "sz");
  EXPECT_EQ(p.p[0][4], "%4");
  EXPECT_EQ(p.p[0][5], "");
  EXPECT_EQ(p.p[0][11], "LASTWORD");
  EXPECT_EQ(p.p[1][0], "DSZ");
  EXPECT_EQ(p.p[1][1], "rz");
  EXPECT_EQ(p.p[1][2], "%5");
  EXPECT_EQ(p.p[1][11], std::string(19, 'W'));
  EXPECT_EQ(p.batch, 10);
  EXPECT_EQ(p.log_type, 1);
  EXPECT_EQ(p.blind, 1);
  EXPECT_EQ(encode(p), bytes);
}

TEST(ProtocolRec, CommandWordsAreCutToNineteenWithoutTouchingTheNext) {
  protocol_rec p;
  // Each over-long text has a filled field right behind it, the word "B" at 101 and batch at 561,
  // so a cut made too late would overwrite a value checked below.
  p.p[0][0] = std::string(25, 'A');
  p.p[0][1] = "B";
  p.p[1][11] = std::string(30, 'C');  // the last word, right before batch
  p.pname = std::string(50, 'N');
  p.batch = 3;
  std::string bytes = encode(p);
  ASSERT_EQ(bytes.size(), 567u);
  EXPECT_EQ(bytes.substr(81, 20), std::string(19, 'A') + '\0');
  EXPECT_EQ(bytes.substr(101, 2), std::string("B\0", 2));
  EXPECT_EQ(bytes.substr(541, 20), std::string(19, 'C') + '\0');
  EXPECT_EQ(bytes.substr(1, 40), std::string(39, 'N') + '\0');
  EXPECT_EQ(bytes.substr(561, 2), std::string("\x03\x00", 2));
}

TEST(ProtocolRec, EmptySlotKeepsItsFields) {
  // pro_key 0 marks the slot empty; the rest of the entry survives a round
  // trip, so setting a key again brings the entry back unchanged.
  std::string bytes = zmodem_fixture();
  bytes[0] = '\0';
  protocol_rec p = decode_protocol_rec(bytes);
  EXPECT_EQ(p.pro_key, '\0');
  EXPECT_EQ(p.pname, "ZMODEM");
  EXPECT_EQ(encode(p), bytes);
  p.pro_key = 'Z';
  EXPECT_EQ(encode(p), zmodem_fixture());
}

TEST(ProtocolRec, NewFileIsSixteenBlankRecordsLaidOutByHand) {
  Bytes one(567);
  one.u8(0, 0);
  one.raw(1, std::string(38, ' ')).u8(39, 0).u8(40, 0);
  one.raw(41, std::string(38, ' ')).u8(79, 0).u8(80, 0);
  // Both commands are laid out in one run, as the 12 upload words follow the 12 download words
  // without a gap: w = 12 gives 81 + 240 = 321.
  for (int w = 0; w < 24; ++w) one.raw(81 + 20 * w, std::string(19, ' ')).u8(81 + 20 * w + 19, 0);
  one.le16(561, 1).le16(563, 0).le16(565, 0);
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += one.b;

  ASSERT_EQ(new_protocol_file().size(), 16u * 567u);
  EXPECT_EQ(new_protocol_file(), expected);
  EXPECT_EQ(encode(new_protocol_rec()), one.b);

  std::vector<protocol_rec> table = decode_protocol_table(expected);
  ASSERT_EQ(table.size(), 16u);
  EXPECT_EQ(table[15].pname, std::string(38, ' '));
  EXPECT_EQ(table[15].p[1][11], std::string(19, ' '));
  EXPECT_EQ(table[15].batch, 1);
}

TEST(ProtocolRec, TableReadsWholeRecordsOnlyAndAtMostSixteen) {
  const std::string rec = zmodem_fixture();
  // Whole records, then a part-record of 300 bytes when `part` is set.
  auto file = [&](int whole, bool part) {
    std::string s;
    for (int i = 0; i < whole; ++i) s += rec;
    return part ? s + rec.substr(0, 300) : s;
  };
  // A part-record adds nothing, whether it is the whole file or follows 15 or 16 records, and a
  // 17th whole record is left out.
  struct Case {
    int whole;
    bool part;
    std::size_t read;
  } cases[] = {{0, false, 0},   {0, true, 0},   {1, false, 1},  {15, true, 15},
               {16, false, 16}, {16, true, 16}, {17, false, 16}};
  for (const Case& c : cases) {
    std::vector<protocol_rec> table = decode_protocol_table(file(c.whole, c.part));
    EXPECT_EQ(table.size(), c.read) << c.whole << " records, part " << c.part;
    for (const protocol_rec& p : table) EXPECT_EQ(p.pname, "ZMODEM");
  }
}

TEST(ProtocolRec, SecondRecordStartsAt567) {
  protocol_rec a = decode_protocol_rec(zmodem_fixture());
  protocol_rec b = a;
  b.pro_key = 'X';
  b.pname = "XMODEM";
  std::string file = encode(a) + encode(b);
  EXPECT_EQ(file[567], 'X');
  EXPECT_EQ(file.substr(568, 7), std::string("XMODEM\0", 7));
  std::vector<protocol_rec> table = decode_protocol_table(file);
  // A file of fewer than 16 records gives just those it has; the table is not filled up with empty
  // slots.
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0], a);
  EXPECT_EQ(table[1], b);
}

}  // namespace
}  // namespace vk
