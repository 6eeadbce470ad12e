/*
 * Checks the user file builder at two levels: starting_credit() directly through a table, and
 * whole runs of Veskuser on an in-memory file system. For the runs, bbs_user() lays out USERS.BBS
 * records byte by byte, run() does the conversion and users() decodes the USERS.DIL it wrote. The
 * failure tests also check that an existing USERS.DIL survives untouched.
 */
#include "utilities/veskuser.h"

#include <gtest/gtest.h>

#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "testing/fault_files.h"

namespace vk {
namespace {

// A USERS.BBS record laid out by hand: length byte at 0, name from 1,
// uploads at 136, downloads at 138 (little-endian).
std::string bbs_user(std::string_view name, int uploads, int downloads, int length = -1) {
  std::string r(158, '\0');
  // A negative length means the name's true size; any other value lets the length byte disagree
  // with the name, as in a damaged record.
  r[0] = static_cast<char>(length < 0 ? name.size() : length);
  // Overwrites as many bytes as it inserts, so the record stays at 158 even when the name runs
  // past its field.
  r.replace(1, name.size(), name);
  r[136] = static_cast<char>(uploads & 0xFF);
  r[137] = static_cast<char>((uploads >> 8) & 0xFF);
  r[138] = static_cast<char>(downloads & 0xFF);
  r[139] = static_cast<char>((downloads >> 8) & 0xFF);
  return r;
}

// With uploads the credit is 6 x uploads - downloads, and a result from -5 to -1 gets 7 added: 1
// and 8 give -2, so 5; 1 and 11 give -5, so 2; 1 and 12 give -6, so 0. Without uploads it is what
// is left of 10.
TEST(StartingCredit, Table) {
  struct {
    long uploads, downloads;
    int credit;
  } cases[] = {
      {0, 0, 10},
      {0, 7, 3},
      {0, 10, 0},
      {0, 25, 0},
      {2, 5, 7},
      {1, 8, 5},
      {1, 11, 2},
      {1, 12, 0},
      {3, 18, 0},
      // Beyond 16 bits: no wrap, and the credit stays within its field.
      {6000, 0, 32767},
      {40000, 0, 32767},
      {0, 40000, 0},
      {60000, 65535, 32767},
      {1, 65535, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(starting_credit(c.uploads, c.downloads), c.credit)
        << c.uploads << " uploads, " << c.downloads << " downloads";
}

class VeskuserRun : public ::testing::Test {
 protected:
  FaultFileSystem fs;
  MemConsole con;
  FakeClock clock;
  int run() { return Veskuser(fs, con, clock).main(); }
  // A missing USERS.DIL decodes as no users, so tests check the count first.
  std::vector<user_entry> users() { return decode_users(fs.get("C:\\USERS.DIL").value_or(""), 0); }
};

TEST_F(VeskuserRun, OneRecordPerWholeUserInFileOrder) {
  std::string bbs = bbs_user("Ann Smith", 2, 5) + bbs_user("Bob Jones", 0, 7) +
                    bbs_user("Cy", 0, 0) + bbs_user("Dee", 1, 11) + bbs_user("Eve", 3, 18) +
                    bbs_user("Fay", 1, 8);
  bbs += std::string(52, 'z');  // 1000 bytes: the last 52 make no record
  ASSERT_EQ(bbs.size(), 1000u);
  fs.put("C:\\USERS.BBS", bbs);
  fs.put("C:\\VESKUSER.EXE", "program");
  EXPECT_EQ(run(), 0);
  std::string dil = fs.get("C:\\USERS.DIL").value_or("");
  EXPECT_EQ(dil.size(), 6 * 44u);
  std::vector<user_entry> got = users();
  // Must stop the test on failure, because the loop below indexes six entries.
  ASSERT_EQ(got.size(), 6u);
  const std::pair<const char*, int> expected[] = {{"Ann Smith", 7}, {"Bob Jones", 3}, {"Cy", 10},
                                                  {"Dee", 2},       {"Eve", 0},       {"Fay", 5}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(got[i].user.name, expected[i].first);
    EXPECT_EQ(got[i].user.credit, expected[i].second);
    // Starts at 0 whatever USERS.BBS says: Ann's 5 downloads only lower her credit.
    EXPECT_EQ(got[i].user.down, 0);
  }
  EXPECT_FALSE(fs.exists("VESKUSER.EXE"));
  EXPECT_NE(con.transcript().find("\r\n\r\n     DELETING VESKUSER.EXE \r\n\r\n"),
            std::string::npos);
}

TEST_F(VeskuserRun, NameIsCutAtItsLengthByteAndAtTheField) {
  std::string beyond = bbs_user("Ann Smith", 0, 0, 3);
  // Length byte 200 is limited to 35, so "RUNS ON", which lies beyond the field, must not reach
  // the name.
  std::string too_long = bbs_user(std::string(35, 'N') + "RUNS ON", 0, 0, 200);
  fs.put("C:\\USERS.BBS", beyond + too_long);
  EXPECT_EQ(run(), 0);
  std::vector<user_entry> got = users();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].user.name, "Ann");
  EXPECT_EQ(got[1].user.name, std::string(35, 'N'));
}

TEST_F(VeskuserRun, NoUsersBbsEndsWithCodeTwoAndLeavesTheUserFile) {
  fs.put("C:\\USERS.DIL", "old user file");
  fs.put("C:\\VESKUSER.EXE", "program");
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(fs.get("C:\\USERS.DIL"), "old user file");
  EXPECT_FALSE(fs.exists("USERS.BAK"));
  // The program removes itself only after USERS.DIL is written, so a failed run can be repeated.
  EXPECT_TRUE(fs.exists("VESKUSER.EXE"));
  EXPECT_NE(con.transcript().find("\r\n\r\nUSERS.BBS file not found, Aborting....\r\n"),
            std::string::npos);
}

TEST_F(VeskuserRun, AUsersBbsThatCannotBeReadIsNotCalledMissing) {
  fs.put("C:\\USERS.DIL", "old user file");
  fs.put("C:\\USERS.BBS", bbs_user("Ann", 1, 2));
  fs.refuse_open("USERS.BBS", OpenMode::read);
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(fs.get("C:\\USERS.DIL"), "old user file");
  EXPECT_NE(con.transcript().find(
                "\r\n\r\nUSERS.BBS cannot be read (permission denied), Aborting....\r\n"),
            std::string::npos);
}

TEST_F(VeskuserRun, FormerUserFileIsKeptAsBackup) {
  fs.put("C:\\USERS.BBS", bbs_user("Ann", 1, 0));
  fs.put("C:\\USERS.DIL", "points earned since");
  fs.put("C:\\USERS.BAK", "an older back-up");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.get("C:\\USERS.BAK"), "points earned since");
  ASSERT_EQ(users().size(), 1u);
  // 6 x 1 - 0: the new file comes from USERS.BBS alone, and the earned points live on only in the
  // backup.
  EXPECT_EQ(users()[0].user.credit, 6);
}

TEST_F(VeskuserRun, ShortUsersBbsGivesAnEmptyUserFile) {
  // One byte short of a record, so nothing is converted, yet USERS.DIL is still written; an absent
  // file would not compare equal to "".
  fs.put("C:\\USERS.BBS", std::string(157, 'x'));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.get("C:\\USERS.DIL"), "");
}

}  // namespace
}  // namespace vk
