/*
 * Checks the user file's two record layouts against bytes placed by hand at their offsets, so that
 * an encoder and a decoder sharing a mistake cannot agree unnoticed. Files are decoded, compared
 * field by field and encoded again to the same bytes. The other tests cover record sizes, the new
 * file, part-records and names too long for their field.
 */
#include "formats/user_rec.h"

#include <gtest/gtest.h>

#include "formats/test_bytes.h"

namespace vk {
namespace {

using testing::Bytes;

TEST(UserRec, PlainLayoutRecordsAre44Bytes) {
  // The second record starts at 44, so its credit is at 84 and its down at 86. 39 letters and the
  // terminator fill the 40-byte name exactly. The numbers are signed: 0x8001 is 32769 - 65536 =
  // -32767.
  std::string file = Bytes(44 * 2)
                         .cstr(0, "SAMPLE USER")
                         .le16(40, 120)
                         .le16(42, 0xfff6)  // -10
                         .cstr(44, std::string(39, 'N'))
                         .le16(84, 0x8001)
                         .le16(86, 1)
                         .b;
  std::vector<user_entry> users = decode_users(file, 0);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].user.name, "SAMPLE USER");
  EXPECT_EQ(users[0].user.credit, 120);
  EXPECT_EQ(users[0].user.down, -10);
  EXPECT_EQ(users[0].totals, user_totals{});
  EXPECT_EQ(users[1].user.name, std::string(39, 'N'));
  EXPECT_EQ(users[1].user.credit, -32767);
  EXPECT_EQ(users[1].user.down, 1);
  // Comparing whole records also proves that the bytes after a short name are written as zeros.
  EXPECT_EQ(encode_user(users[0], 0) + encode_user(users[1], 0), file);
}

TEST(UserRec, TotalsLayoutRecordsAre52BytesWithTheTotalsInFileOrder) {
  // The same 0xffff that would be -1 in credit reads as 65535 here, since the totals are unsigned.
  // The second record's k_up is at 52 + 44 = 96.
  std::string file = Bytes(52 * 2)
                         .cstr(0, "FIRST")
                         .le16(40, 5)
                         .le16(42, 6)
                         .le16(44, 1001)    // k_up
                         .le16(46, 0xffff)  // k_down, unsigned
                         .le16(48, 3)       // f_up
                         .le16(50, 4)       // f_down
                         .cstr(52, "SECOND")
                         .le16(52 + 44, 7)
                         .b;
  std::vector<user_entry> users = decode_users(file, 1);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].user, (user_rec{"FIRST", 5, 6}));
  EXPECT_EQ(users[0].totals.k_up, 1001);
  EXPECT_EQ(users[0].totals.k_down, 65535);
  EXPECT_EQ(users[0].totals.f_up, 3);
  EXPECT_EQ(users[0].totals.f_down, 4);
  EXPECT_EQ(users[1].user.name, "SECOND");
  EXPECT_EQ(users[1].totals.k_up, 7);
  EXPECT_EQ(encode_user(users[0], 1) + encode_user(users[1], 1), file);

  // The two parts encoded alone must be the two halves of the record: bytes 0 to 43, then 44 to
  // 51.
  EXPECT_EQ(encode(users[0].user), file.substr(0, 44));
  EXPECT_EQ(encode(users[0].totals), file.substr(44, 8));
}

TEST(UserRec, RecordSizeFollowsBbsType) {
  struct Case {
    int bbs_type;
    std::size_t size;
  } cases[] = {{0, 44}, {1, 52}, {2, 44}, {-1, 44}};
  for (const Case& c : cases) {
    EXPECT_EQ(user_record_size(c.bbs_type), c.size) << c.bbs_type;
    EXPECT_EQ(encode_user(user_entry{}, c.bbs_type).size(), c.size) << c.bbs_type;
  }
}

TEST(UserRec, NewUserFileHoldsOnlyThePlaceholder) {
  EXPECT_EQ(new_user_file(0), std::string(44, '\0'));
  EXPECT_EQ(new_user_file(1), std::string(52, '\0'));
  for (int type : {0, 1}) {
    std::vector<user_entry> users = decode_users(new_user_file(type), type);
    ASSERT_EQ(users.size(), 1u);
    // The placeholder counts as a record when read: one entry with an empty name and zeros.
    EXPECT_EQ(users[0], user_entry{});
  }
}

TEST(UserRec, ReadingStopsAtAPartRecord) {
  // Read under the other layout, a file is still a plain run of records.
  const std::string two_totals = new_user_file(1) + new_user_file(1);  // 104 bytes
  // Lengths sit on both sides of a record's end. All 104 bytes read as type 0 give two records of
  // 44 with 16 bytes left over; 103 bytes as type 1 give one record and 51 left over.
  struct Case {
    std::size_t length;
    int bbs_type;
    std::size_t records;
  } cases[] = {{0, 0, 0},   {43, 0, 0}, {44, 0, 1}, {52, 0, 1},  {88, 0, 2},
               {104, 0, 2}, {51, 1, 0}, {52, 1, 1}, {103, 1, 1}, {104, 1, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(decode_users(std::string_view(two_totals).substr(0, c.length), c.bbs_type).size(),
              c.records)
        << c.length << " bytes, type " << c.bbs_type;
}

TEST(UserRec, LongNameIsCutAndAnUnterminatedNameTakesTheField) {
  user_entry e;
  e.user.name = std::string(70, 'X');
  e.user.credit = 0x0201;
  std::string bytes = encode_user(e, 0);
  // Writing keeps 39 characters, so the last byte of the field stays a NUL.
  EXPECT_EQ(bytes.substr(0, 40), std::string(39, 'X') + '\0');
  EXPECT_EQ(bytes.substr(40, 2), std::string("\x01\x02", 2));

  // Here no NUL ends the name, so reading must stop at the field's 40 bytes and not run on into
  // the credit.
  std::string raw = Bytes(44).raw(0, std::string(40, 'R')).le16(40, 9).b;
  EXPECT_EQ(decode_user_rec(raw).name, std::string(40, 'R'));
  EXPECT_EQ(decode_user_rec(raw).credit, 9);
}

}  // namespace
}  // namespace vk
