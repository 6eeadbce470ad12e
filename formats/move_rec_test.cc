/*
 * Checks that the three 40-byte texts of the settings record lie at 0, 40 and 80, survive a round
 * trip, and come out at full size from a short file.
 */
#include "formats/move_rec.h"

#include <gtest/gtest.h>

#include "formats/test_bytes.h"

namespace vk {
namespace {

using testing::Bytes;

TEST(MoveRec, DecodesFieldsAtTheirOffsetsAndEncodesTheSameBytes) {
  std::string bytes =
      Bytes(120).cstr(0, "D:\\NEW").cstr(40, "C:\\NOWANT").cstr(80, "C:\\BBS\\ALLFILES.CTL").b;
  move_rec m = decode_move_rec(bytes);
  EXPECT_EQ(m.scan, "D:\\NEW");
  EXPECT_EQ(m.trash, "C:\\NOWANT");
  EXPECT_EQ(m.allfile, "C:\\BBS\\ALLFILES.CTL");
  EXPECT_EQ(encode(m), bytes);
}

TEST(MoveRec, NewAndShortFiles) {
  EXPECT_EQ(new_move_file(), std::string(120, '\0'));
  EXPECT_EQ(decode_move_rec(new_move_file()), move_rec{});
  // A file cut inside the second field keeps the first and what it has of the second.
  move_rec m = decode_move_rec(Bytes(44).cstr(0, "D:\\NEW").raw(40, "C:\\N").b);
  EXPECT_EQ(m.scan, "D:\\NEW");
  EXPECT_EQ(m.trash, "C:\\N");
  EXPECT_EQ(m.allfile, "");
  EXPECT_EQ(encode(m).size(), 120u);
}

TEST(MoveRec, FieldsAreCutToThirtyNine) {
  // One character too many, an exact fit and a far longer text: each ends as 39 characters and a
  // NUL, so none runs into the next field.
  move_rec m{std::string(40, 'S'), std::string(39, 'T'), std::string(100, 'A')};
  std::string bytes = encode(m);
  ASSERT_EQ(bytes.size(), 120u);
  EXPECT_EQ(bytes, std::string(39, 'S') + '\0' + std::string(39, 'T') + '\0' +
                       std::string(39, 'A') + '\0');
}

}  // namespace
}  // namespace vk
