/*
 * Checks the 51-byte FILES.DIL records against bytes laid out by hand, so that a shifted field
 * shows even where encode and decode agree with each other. The tests cover the round trip, the
 * count of whole records in a cut file, and texts too long for their fields.
 */
#include "formats/file_rec.h"

#include <gtest/gtest.h>

#include "formats/test_bytes.h"

namespace vk {
namespace {

using testing::Bytes;

TEST(FileRec, DecodesRecordsAtTheirOffsetsAndEncodesTheSameBytes) {
  // Record n starts at 51 * n, so 100 is the second record's price (51 + 49), where 0xffff reads
  // as -1. The third has an uploader but no name: it counts as deleted, yet is still returned and
  // written back whole.
  std::string file = Bytes(51 * 3)
                         .cstr(0, "FOO")
                         .cstr(9, "SAMPLE USER")
                         .le16(49, 3)
                         .cstr(51, "ABCDEFGH")  // fills fname
                         .cstr(60, std::string(39, 'U'))
                         .le16(100, 0xffff)
                         .cstr(102 + 9, "DELETED UPLOADER")  // fname empty
                         .le16(102 + 49, 0)
                         .b;
  std::vector<file_rec> recs = decode_file_recs(file);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0], (file_rec{"FOO", "SAMPLE USER", 3}));
  EXPECT_EQ(recs[1], (file_rec{"ABCDEFGH", std::string(39, 'U'), -1}));
  EXPECT_FALSE(recs[1].deleted());
  EXPECT_TRUE(recs[2].deleted());
  EXPECT_EQ(recs[2].up_name, "DELETED UPLOADER");
  std::string out;
  for (const file_rec& r : recs) out += encode(r);
  EXPECT_EQ(out, file);
}

TEST(FileRec, ReadingStopsAtAPartRecord) {
  std::string three(51 * 3, '\0');
  for (std::size_t i = 0; i < three.size(); i += 51) three[i] = 'A';
  struct Case {
    std::size_t length;
    // Whole records are length / 51 rounded down: 152 bytes give 2, with 50 left over and not
    // read.
    std::size_t records;
  } cases[] = {{0, 0}, {50, 0}, {51, 1}, {100, 1}, {102, 2}, {152, 2}, {153, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(decode_file_recs(std::string_view(three).substr(0, c.length)).size(), c.records)
        << c.length;
}

TEST(FileRec, TextIsCutToItsFieldAndAnUnterminatedNameTakesTheField) {
  file_rec r{"LONGFILENAME", std::string(45, 'U'), 2};
  std::string bytes = encode(r);
  ASSERT_EQ(bytes.size(), 51u);
  EXPECT_EQ(bytes.substr(0, 9), std::string("LONGFILE\0", 9));
  EXPECT_EQ(bytes.substr(9, 40), std::string(39, 'U') + '\0');
  EXPECT_EQ(bytes.substr(49, 2), std::string("\x02\x00", 2));

  // Nine name characters with no NUL: the name is the whole field, and
  // up_name still starts at its own offset.
  std::string raw = Bytes(51).raw(0, "NINECHARS").cstr(9, "BOB").b;
  EXPECT_EQ(decode_file_rec(raw).fname, "NINECHARS");
  EXPECT_EQ(decode_file_rec(raw).up_name, "BOB");
}

}  // namespace
}  // namespace vk
