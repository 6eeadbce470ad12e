#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "formats/bytes.h"
#include "platform/host_files.h"
#include "testing/fault_files.h"
#include "testing/run.h"
#include "veskedit/veskedit_fixture.h"

namespace vk {
namespace {

struct UserEditor : VeskeditTest {
  // The placeholder, then three callers; with bbs_type 1 their totals.
  void users(int bbs_type) {
    door_directory(bbs_type);
    fs.put("USERS.DIL", user_bytes("", 0, 0, bbs_type) +
                            user_bytes("John Smith", 10, 2, bbs_type, {300, 400, 3, 4}) +
                            user_bytes("smithers", 5, 0, bbs_type) +
                            user_bytes("Ann Other", 7, 1, bbs_type, {40000, 0, 0, 0}));
  }
  std::string users_dil() const { return *fs.get("USERS.DIL"); }
  user_entry record(int n, int bbs_type = 0) const {
    const std::size_t size = user_record_size(bbs_type);
    return decode_users(users_dil().substr(n * size, size), bbs_type).at(0);
  }
};

TEST_F(UserEditor, FindsByAnyPartOfTheUpperCasedName) {
  users(0);
  const std::string before = users_dil();
  EXPECT_EQ(run("1SMI\rnn" + Esc + "Q"), 0);
  EXPECT_EQ(offers("   Is it  "), (std::vector<std::string>{"John Smith", "smithers"}));
  EXPECT_TRUE(shown("User not found, ESC to Abort, any key for another  "));
  EXPECT_EQ(users_dil(), before);
  EXPECT_EQ(reads_on("VESKALIN Utility Editor"), 2);  // back to the menu
}

TEST_F(UserEditor, AnEmptySearchOffersThePlaceholderFirst) {
  users(0);
  EXPECT_EQ(run("1\r" + Esc + "Q"), 0);
  EXPECT_EQ(offers("   Is it  "), std::vector<std::string>{""});
}

TEST_F(UserEditor, EverySearchBeginsAgainWithTheFirstRecord) {
  users(0);
  EXPECT_EQ(run("1smith\rnnn SMITH\ry" + Esc + "Q"), 0);
  EXPECT_EQ(offers("   Is it  "),
            (std::vector<std::string>{"John Smith", "smithers", "John Smith"}));
}

TEST_F(UserEditor, EscAtEveryPromptAndFieldWritesNothing) {
  const std::vector<std::string> cases = {
      Esc,  // the search field
      "ann" + Esc,
      "SMI\r" + Esc,                // the question
      "ZZZ\r" + Esc,                // "User not found"
      "SMI\ryBOB" + Esc,            // the name field
      "SMI\ry\r25" + Esc,           // the credit, typed
      "SMI\ry\r25\r9\r" + Esc,      // after two fields were changed
      "SMI\ry\r\r\r\r\r\r7" + Esc,  // the last total (bbs_type 1)
  };
  for (int bbs_type : {0, 1}) {
    for (const std::string& keys : cases) {
      VeskeditRun r;
      r.door_directory(bbs_type, "");
      const std::string before =
          user_bytes("", 0, 0, bbs_type) + user_bytes("John Smith", 10, 2, bbs_type, {1, 2, 3, 4});
      r.fs.put("USERS.DIL", before);
      EXPECT_EQ(r.run("1" + keys + "Q"), 0);
      EXPECT_EQ(*r.fs.get("USERS.DIL"), before) << testing::PrintToString(keys);
      // The menu came back, and took the Q.
      EXPECT_EQ(r.con.reads.back().byte, 'Q') << testing::PrintToString(keys);
      EXPECT_EQ(r.at_read(r.con.reads.size() - 1, 26, 1, 23), "VESKALIN Utility Editor")
          << testing::PrintToString(keys);
    }
  }
}

TEST_F(UserEditor, NumbersOutsideZeroTo31999AreRefused) {
  struct Case {
    std::string typed;  // into the credit field (it shows 10)
    int credit;
  };
  const Case cases[] = {
      {"25\r", 25},    {"7\r", 7},        // what was typed, not the old second digit
      {"\r", 10},      {"-5\r", 10},      // a minus sign and a digit: unchanged
      {"32000", 10},   {"31999", 31999},  // typed full, the field moves on
      {"  42\r", 42},  {"abc\r", 0},      // text that is no number reads as 0
      {"12" + F1, 12},                    // F1 takes the field, then saves
      {PgDn, 10},      {"99999", 10},
  };
  for (const Case& c : cases) {
    VeskeditRun r;
    r.door_directory(0, "");
    r.fs.put("USERS.DIL", user_bytes("John Smith", 10, 2));
    r.run("1SMI\ry\r" + c.typed + F1 + "Q");
    const user_entry saved = decode_users(*r.fs.get("USERS.DIL"), 0).at(0);
    EXPECT_EQ(saved.user.credit, c.credit) << testing::PrintToString(c.typed);
    EXPECT_EQ(saved.user.down, 2) << testing::PrintToString(c.typed);
    EXPECT_EQ(saved.user.name, "John Smith");
  }
}

TEST_F(UserEditor, ATotalAbove32767IsShownNegativeAndKept) {
  users(1);
  const std::string before = users_dil();
  EXPECT_EQ(run("1ann\ry" + F1 + "Q"), 0);
  // The amount uploaded, one column and row in from the work area's (5, 17).
  bool seen = false;
  for (const WatchedConsole::Read& r : con.reads)
    seen |= WatchedConsole::text(r.screen, 6, 18, 6) == "-25536";
  EXPECT_TRUE(seen);
  EXPECT_EQ(users_dil(), before);
}

TEST_F(UserEditor, F1InTheNameFieldKeepsTheOldName) {
  users(0);
  EXPECT_EQ(run("1SMI\ryBOB" + F1 + "Q"), 0);
  EXPECT_EQ(record(1).user.name, "John Smith");
  EXPECT_EQ(run("1SMI\ryBOB\r30" + F1 + "Q"), 0);
  EXPECT_EQ(record(1).user, (user_rec{"BOB", 30, 2}));
}

TEST_F(UserEditor, TheNameIsStoredAsTyped) {
  users(0);
  EXPECT_EQ(run("1SMI\rybob jones\r" + F1 + "Q"), 0);
  EXPECT_EQ(record(1).user.name, "bob jones");
  // The start of the old name kept by passing over it with the Right arrow.
  EXPECT_EQ(run("1jones\ry" + Right + Right + Right + Right + "Doe\r" + F1 + "Q"), 0);
  EXPECT_EQ(record(1).user.name, "bob Doe");
}

TEST_F(UserEditor, FieldOrderAndPgUpFollowTheBbsType) {
  struct Case {
    int bbs_type;
    std::string keys;
    std::vector<int> rows;  // of the fields edited, in order
  };
  const Case cases[] = {
      {0, "\r\r\r" + PgUp + PgUp + "\r\r" + PgUp + Esc, {9, 11, 13, 9, 13, 13, 9, 11, 9}},
      {1,
       "\r\r\r\r" + PgUp + "\r\r\r" + Down + PgUp + PgUp + Esc,
       {9, 11, 13, 15, 17, 15, 17, 19, 21, 9, 13, 11}},
      {1, PgDn + F2 + F3 + Home + ext(key::End) + "\r\r" + Esc, {9, 11, 13, 15, 17, 19, 21, 9}},
  };
  for (const Case& c : cases) {
    VeskeditRun r;
    r.door_directory(c.bbs_type, "");
    r.fs.put("USERS.DIL", user_bytes("John Smith", 10, 2, c.bbs_type));
    r.run("1SMI\ry" + c.keys + "Q");
    // One key per field: the second read of an extended key is no key of
    // its own.
    const std::vector<WatchedConsole::Read>& reads = r.con.reads;
    std::vector<int> rows;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const Screen& s = reads[i].screen;
      if (i > 0 && reads[i - 1].byte == 0) continue;
      if (WatchedConsole::text(s, 4, 9, 9) == "USER NAME" && s.win_top == 2 &&
          WatchedConsole::text(s, 26, 1, 20) == "VESKALIN User Editor")
        rows.push_back(s.cur_y);
    }
    EXPECT_EQ(rows, c.rows) << testing::PrintToString(c.keys);
  }
}

TEST_F(UserEditor, F1WritesTheWholeRecordOfItsLayoutInPlace) {
  for (int bbs_type : {0, 1}) {
    config_rec c;
    c.bbs_type = static_cast<std::int16_t>(bbs_type);
    fs.put("VESKALIN.CFG", encode(c));
    fs.put("DF.CTL", "");
    // Bytes after every name's terminator that no field shows, and a
    // part-record at the end.
    std::string before = user_bytes("", 0, 0, bbs_type) +
                         user_bytes("John Smith", 10, 2, bbs_type, {1, 2, 3, 4}) +
                         user_bytes("Zed", 1, 1, bbs_type) + "PART";
    const std::size_t size = user_record_size(bbs_type);
    for (std::size_t r = 0; r < 3; ++r) before[r * size + 30] = '#';
    fs.put("USERS.DIL", before);
    const std::string totals = bbs_type == 1 ? "\r11\r12\r13\r14" : "";
    EXPECT_EQ(run("1SMI\ry\r25\r3" + totals + F1 + "Q"), 0);
    std::string expected = before;
    put_i16(expected, size + 40, 25);
    put_i16(expected, size + 42, 3);
    if (bbs_type == 1) {
      put_u16(expected, size + 48, 11);  // f_up
      put_u16(expected, size + 44, 12);  // k_up
      put_u16(expected, size + 50, 13);  // f_down
      put_u16(expected, size + 46, 14);  // k_down
    }
    EXPECT_EQ(users_dil(), expected) << "bbs_type " << bbs_type;
  }
}

// A node books against the caller while the sysop has the record on the
// screen: the saved record has both changes.
TEST_F(UserEditor, ABookingMadeWhileTheRecordIsOnTheScreenIsKept) {
  users(1);
  // Read 6 is the name field's first key (after the menu's, four in the
  // search field and the answer): the node charges 3 points and counts a
  // download, as its booking writes them.
  con.at_read[6] = [&] {
    std::string bytes = users_dil();
    const std::size_t at = 52;
    put_i16(bytes, at + 40, 7);
    put_u16(bytes, at + 50, 5);
    put_u16(bytes, at + 46, 450);
    fs.put("USERS.DIL", bytes);
  };
  EXPECT_EQ(run("1SMI\ry\r20\r\r\r" + F1 + "Q"), 0);
  const user_entry r = record(1, 1);
  EXPECT_EQ(r.user, (user_rec{"John Smith", 17, 2}));  // raised by 10 from the 10 shown
  EXPECT_EQ(r.totals, (user_totals{300, 450, 3, 5}));  // the node's counts
}

TEST_F(UserEditor, ARecordThatNoLongerHoldsTheCallerIsNotWritten) {
  users(0);
  con.at_read[6] = [&] {
    fs.put("USERS.DIL", user_bytes("", 0, 0) + user_bytes("New Caller", 3, 0));
  };
  EXPECT_EQ(run("1SMI\ry\r20" + F1 + " Q"), 0);
  EXPECT_EQ(users_dil(), user_bytes("", 0, 0) + user_bytes("New Caller", 3, 0));
  EXPECT_TRUE(shown("USERS.DIL has changed: the record was NOT saved"));
}

TEST_F(UserEditor, AUserFileThatCannotBeOpenedIsSaidAndLeftAlone) {
  door_directory(0);
  EXPECT_EQ(run("1 Q"), 0);  // missing
  EXPECT_TRUE(shown("USERS.DIL cannot be opened: nothing changed"));
  EXPECT_FALSE(fs.get("USERS.DIL").has_value());
  fs.put("USERS.DIL", user_bytes("John Smith", 10, 2));
  fs.refuse_open("USERS.DIL", OpenMode::update);
  EXPECT_EQ(run("1 Q"), 0);
  EXPECT_EQ(users_dil(), user_bytes("John Smith", 10, 2));
  EXPECT_EQ(reads_on("VESKALIN Utility Editor"), 4);
}

// The real lock: another process holds the caller's record, as a node's
// booking does from its read to its write; the save waits for it and then
// writes on top of the node's change.
TEST(UserEditorLock, TheSaveWaitsForANodeHoldingTheRecord) {
  TempDir dir;
  write_file(dir.path() / "VESKALIN.CFG", encode(config_rec{}));
  write_file(dir.path() / "DF.CTL", "");
  write_file(dir.path() / "USERS.DIL", user_bytes("", 0, 0) + user_bytes("John Smith", 10, 2));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t node = ::fork();
  if (node == 0) {
    // The node's booking: the record locked, read, charged after a while.
    HostFileSystem files{DriveMap{}};
    std::unique_ptr<File> f = files.open(dir / "USERS.DIL", OpenMode::update);
    f->lock(44, 44);
    f->seek(44);
    std::string rec = f->read(44);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    put_i16(rec, 40, static_cast<std::int16_t>(get_i16(rec, 40) - 4));
    f->seek(44);
    f->write(rec);
    f->unlock(44, 44);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  HostFileSystem files{DriveMap{}};
  files.change_directory(dir.path().string());
  ActingConsole con;
  FakeClock clock;
  con.push_keys("1SMI\ry\r15" + F1 + "Q");
  Veskedit(con, files, clock).run();
  int status = 0;
  ::waitpid(node, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  const user_entry saved = decode_users(read_file(dir.path() / "USERS.DIL"), 0).at(1);
  EXPECT_EQ(saved.user.credit, 10 - 4 + 5);
}

}  // namespace
}  // namespace vk
