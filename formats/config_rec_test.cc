#include "formats/config_rec.h"

#include <gtest/gtest.h>

#include "formats/test_bytes.h"

namespace vk {
namespace {

using testing::Bytes;

// Every field set to a value whose bytes tell it apart from its neighbours.
std::string full_fixture() {
  return Bytes(390)
      .le16(0, 25)          // new_point
      .le16(2, 0xfffe)      // file_point -2
      .le16(4, 3)           // pay_down
      .le16(6, 2)           // port
      .le32(8, 0x01020304)  // min_k
      .cstr(12, "D:\\NEW")
      .cstr(52, "C:\\BBS\\UPLOADS.LOG")
      .cstr(92, "C:\\BBS\\DOWN.LOG")
      .cstr(132, "C:\\BBS\\SYSTEM.LOG")
      .le16(172, 0x1234)  // update_type
      .le16(174, 7)       // pay_up
      .le16(176, 100)     // exempt
      .le16(178, 1)       // date_mode
      .le16(180, 1)       // count_mode
      .cstr(182, "RESTORE %1 %2 %3")
      .le16(302, 2)  // tape_enable_mode
      .cstr(304, "C:\\BBS\\DSZ.LOG")
      .le16(344, 1)  // bbs_type
      .cstr(346, "NOPE.DIL")
      .le16(386, 2)       // pay_time
      .le16(388, 0x8000)  // max_time -32768
      .b;
}

TEST(ConfigRec, DecodesEveryFieldAtItsOffsetAndEncodesTheSameBytes) {
  const std::string bytes = full_fixture();
  const config_rec expected{.new_point = 25,
                            .file_point = -2,
                            .pay_down = 3,
                            .port = 2,
                            .min_k = 0x01020304,
                            .up_dir = "D:\\NEW",
                            .upload_log = "C:\\BBS\\UPLOADS.LOG",
                            .down_log = "C:\\BBS\\DOWN.LOG",
                            .system_log = "C:\\BBS\\SYSTEM.LOG",
                            .update_type = 0x1234,
                            .pay_up = 7,
                            .exempt = 100,
                            .date_mode = 1,
                            .count_mode = 1,
                            .tape_command = "RESTORE %1 %2 %3",
                            .tape_enable_mode = 2,
                            .dlog = "C:\\BBS\\DSZ.LOG",
                            .bbs_type = 1,
                            .dontwant = "NOPE.DIL",
                            .pay_time = 2,
                            .max_time = -32768};
  EXPECT_EQ(decode_config_rec(bytes), expected);
  EXPECT_EQ(encode(expected), bytes);
}

TEST(ConfigRec, NegativeLongReadsSigned) {
  EXPECT_EQ(decode_config_rec(Bytes(390).le32(8, 0xffffffff).b).min_k, -1);
}

TEST(ConfigRec, ShortFileReadsZeroForTheMissingBytes) {
  // 9 bytes: new_point to port whole, only the low byte of min_k.
  std::string bytes = Bytes(9).le16(0, 5).le16(2, 6).le16(4, 7).le16(6, 1).u8(8, 0x44).b;
  config_rec c = decode_config_rec(bytes);
  config_rec read;  // zero but for what the 9 bytes hold
  read.new_point = 5, read.file_point = 6, read.pay_down = 7, read.port = 1, read.min_k = 0x44;
  EXPECT_EQ(c, read);

  // Written back whole: the 9 bytes read, then zeros to 390.
  std::string expected = bytes + std::string(390 - 9, '\0');
  EXPECT_EQ(encode(c), expected);

  // A file that ends inside a text field keeps what it has of the text.
  EXPECT_EQ(decode_config_rec(Bytes(15).raw(12, "D:\\").b).up_dir, "D:\\");
  EXPECT_EQ(decode_config_rec("").port, 0);
}

TEST(ConfigRec, TextFieldsAreCutToTheirWidthAndEndAtTheTerminator) {
  config_rec c;
  c.up_dir = std::string(39, 'U');         // fills the field
  c.upload_log = std::string(60, 'L');     // too long: cut to 39
  c.tape_command = std::string(119, 'T');  // fills the 120-byte field
  c.dontwant = std::string(45, 'D');       // last text field, before pay_time
  c.pay_time = 0x0102;
  std::string bytes = encode(c);
  ASSERT_EQ(bytes.size(), 390u);
  EXPECT_EQ(bytes.substr(12, 40), std::string(39, 'U') + '\0');
  EXPECT_EQ(bytes.substr(52, 40), std::string(39, 'L') + '\0');
  EXPECT_EQ(bytes.substr(92, 1), std::string(1, '\0'));
  EXPECT_EQ(bytes.substr(182, 120), std::string(119, 'T') + '\0');
  EXPECT_EQ(bytes.substr(346, 40), std::string(39, 'D') + '\0');
  EXPECT_EQ(bytes.substr(386, 2), std::string("\x02\x01", 2));

  config_rec back = decode_config_rec(bytes);
  EXPECT_EQ(back.up_dir, c.up_dir);
  EXPECT_EQ(back.upload_log, std::string(39, 'L'));
  EXPECT_EQ(back.tape_command, c.tape_command);
  EXPECT_EQ(back.pay_time, 0x0102);
}

TEST(ConfigRec, BytesAfterTheTerminatorAreIgnoredAndAMissingTerminatorTakesTheField) {
  // up_dir "D:\NEW", NUL, then leftovers; upload_log with no NUL in its 40
  // bytes, followed by down_log "X".
  std::string bytes = Bytes(390)
                          .cstr(12, "D:\\NEW")
                          .raw(19, "GARBAGE")
                          .raw(52, std::string(40, 'Q'))
                          .cstr(92, "X")
                          .b;
  config_rec c = decode_config_rec(bytes);
  EXPECT_EQ(c.up_dir, "D:\\NEW");
  EXPECT_EQ(c.upload_log, std::string(40, 'Q'));
  EXPECT_EQ(c.down_log, "X");
  // On writing, the leftovers go and the unterminated text gets its NUL.
  std::string out = encode(c);
  EXPECT_EQ(out.substr(12, 40), "D:\\NEW" + std::string(34, '\0'));
  EXPECT_EQ(out.substr(52, 40), std::string(39, 'Q') + '\0');
  EXPECT_EQ(out.substr(92, 2), std::string("X\0", 2));
}

TEST(ConfigRec, NewFileIsZeroBytesAndReadsAsDefaults) {
  EXPECT_EQ(new_config_file(), std::string(390, '\0'));
  EXPECT_EQ(decode_config_rec(new_config_file()), config_rec{});
  EXPECT_EQ(encode(config_rec{}), new_config_file());
}

TEST(ConfigRec, PayDownAndPayTimeAreIndependent) {
  config_rec c = decode_config_rec(Bytes(390).le16(4, 9).b);
  EXPECT_EQ(c.pay_down, 9);
  EXPECT_EQ(c.pay_time, 0);
  c.pay_time = 2;
  std::string out = encode(c);
  EXPECT_EQ(out.substr(4, 2), std::string("\x09\x00", 2));
  EXPECT_EQ(out.substr(386, 2), std::string("\x02\x00", 2));
}

}  // namespace
}  // namespace vk
