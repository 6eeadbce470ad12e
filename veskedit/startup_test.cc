#include <gtest/gtest.h>

#include "testing/fault_files.h"
#include "veskedit/veskedit_fixture.h"

namespace vk {
namespace {

using VeskeditStartup = VeskeditTest;

constexpr const char* menu_title = "VESKALIN Utility Editor";

TEST_F(VeskeditStartup, OneConfigurationAndOneControlFileGoStraightToTheMenu) {
  door_directory(0);
  EXPECT_EQ(run("Q"), 0);
  ASSERT_EQ(con.reads.size(), 1u);
  EXPECT_EQ(at_read(0, 26, 1, 23), menu_title);
  // Work-area positions are one column and one row in from the screen's.
  EXPECT_EQ(at_read(0, 29, 10, 21), "1.  Edit USER Records");
  EXPECT_EQ(at_read(0, 29, 12, 21), "2.  Edit FILE Records");
  EXPECT_EQ(at_read(0, 29, 14, 25), "3.  Purge and Delete DUPS");
  EXPECT_EQ(at_read(0, 33, 15, 22), "& DELETED File Records");
  EXPECT_EQ(at_read(0, 29, 17, 9), "Q.   Quit");
  EXPECT_EQ(at_read(0, 34, 19, 10), "Selection?");
  EXPECT_EQ(clock.now().second, 0);
}

// The files chosen are the ones the screens use: the configuration's BBS
// type gives the user records' layout, the control file the directories.
TEST_F(VeskeditStartup, TheChosenFilesAreTheOnesUsed) {
  struct Case {
    std::string keys;  // the choosers' keys
    int bbs_type;      // of the configuration chosen
    std::string dir;   // the directory of the control file chosen
  };
  const Case cases[] = {
      {"", 1, "C:\\ONE"},  // one of each: no question
      // OTHER.CFG, the first name, taken with Enter; eleven steps through
      // ten names come back to the second, AREA11.CTL.
      {"\r" + std::string(11, ' ') + "\r", 0, "C:\\AREA11"},
  };
  for (const Case& c : cases) {
    VeskeditRun r;
    r.door_directory(1, "C:\\ONE\r\n");
    if (!c.keys.empty()) {
      r.fs.put("OTHER.CFG", encode(config_rec{}));
      for (int i = 0; i < 11; ++i) {
        const std::string area = "AREA" + std::to_string(10 + i);
        r.fs.put(area + ".CTL", "C:\\" + area + "\r\n");
      }
    }
    const std::string dil = file_bytes("FOO", "", 1) + file_bytes("FOO", "", 2);
    for (const std::string d : {"C:\\ONE", "C:\\AREA10", "C:\\AREA11", "C:\\AREA12"})
      r.fs.put(d + "\\FILES.DIL", dil);
    r.fs.put("USERS.DIL", user_bytes("John Smith", 10, 2, c.bbs_type, {1, 2, 3, 4}));
    // The user found and shown, then the purge.
    EXPECT_EQ(r.run(c.keys + "1JOHN\ry" + Esc + "3Q"), 0) << c.dir;
    EXPECT_EQ(r.offers("   Is it  "), std::vector<std::string>{"John Smith"}) << c.dir;
    EXPECT_EQ(r.shown("FILES UPLOADED"), c.bbs_type == 1) << c.dir;
    for (const std::string d : {"C:\\ONE", "C:\\AREA10", "C:\\AREA11", "C:\\AREA12"})
      EXPECT_EQ(r.fs.exists(d + "\\DIL.BAK"), d == c.dir) << c.dir << " " << d;
  }
}

TEST_F(VeskeditStartup, SeveralFilesAreChosenAmongTheFirstTen) {
  door_directory(1);
  fs.put("OTHER.CFG", encode(config_rec{}));
  for (int i = 0; i < 11; ++i) fs.put("AREA" + std::to_string(10 + i) + ".CTL", "");
  // OTHER.CFG, the first name, taken with Enter; eleven steps through ten
  // names come back to the second, Enter; then Q at the menu.
  EXPECT_EQ(run("\r" + std::string(11, ' ') + "\rQ"), 0);
  EXPECT_EQ(at_read(0, 5, 2, 25), "Selected Config   File ->");
  EXPECT_EQ(at_read(0, 44, 2, 8), "(1 of 2)");
  EXPECT_EQ(at_read(1, 5, 2, 25), "Selected Ctl File      ->");
  EXPECT_EQ(at_read(1, 44, 2, 9), "(1 of 10)");
  EXPECT_EQ(reads_on(menu_title), 1);  // what was chosen: TheChosenFilesAreTheOnesUsed
}

TEST_F(VeskeditStartup, NoConfigurationFileEndsTheProgramTouchingNothing) {
  fs.put("DF.CTL", "C:\\A\r\n");
  fs.put("OLD.CFX", "x");
  const auto before = files();
  EXPECT_EQ(run("Q"), 0);
  EXPECT_TRUE(shown("Control File Not Found"));
  EXPECT_TRUE(shown("\n\r\n\r" + std::string(27, ' ') + "NO CONFIGURATION FILE !!!!!!\n\r"));
  EXPECT_TRUE(con.reads.empty());
  EXPECT_EQ(files(), before);
  EXPECT_EQ(clock.now().second, 2 + 3);
  // VESKALIN.CFG was looked for.
  EXPECT_EQ(v.farewell(), "NO CONFIGURATION FILE !!!!!! (VESKALIN.CFG)");
}

TEST_F(VeskeditStartup, NoControlFileMeansDfCtl) {
  fs.put("VESKALIN.CFG", encode(config_rec{}));
  // The file editor's search reads it: DF.CTL was looked for.
  EXPECT_EQ(run("2foo\rQ"), 0);
  EXPECT_TRUE(shown("Control File Not Found"));
  EXPECT_EQ(v.farewell(), "File Directory LIST file not found.... (DF.CTL)");
  EXPECT_EQ(reads_on(menu_title), 1);
}

// The key that closed the last chooser is the first the menu looks at.
TEST_F(VeskeditStartup, TheKeyThatClosedTheLastChooserIsTheMenusFirst) {
  struct Case {
    std::string closing;
    bool menu_shown;
  };
  const Case cases[] = {{F1, false}, {PgDn, false}, {"\r", true}, {Esc, true}, {PgUp, true}};
  for (const Case& c : cases) {
    VeskeditRun r;
    r.fs.put("VESKALIN.CFG", encode(config_rec{}));
    r.fs.put("A.CTL", "");
    r.fs.put("B.CTL", "");
    EXPECT_EQ(r.run(c.closing + "Q"), 0);
    EXPECT_EQ(r.reads_on(menu_title), c.menu_shown ? 1 : 0) << testing::PrintToString(c.closing);
  }
}

TEST_F(VeskeditStartup, ControlFileNotFoundForgetsTheKeyThatClosedTheConfigurationChooser) {
  fs.put("A.CFG", encode(config_rec{}));
  fs.put("B.CFG", encode(config_rec{}));
  // F1 leaves ';' as the key type. If the notice for the missing .CTL did not clear it, the menu
  // loop would end before its first pass and the count would be 0.
  EXPECT_EQ(run(F1 + "Q"), 0);
  EXPECT_EQ(reads_on(menu_title), 1);
}

TEST_F(VeskeditStartup, TheMenuEndsOnQSemicolonF1AndPgDnOnly) {
  struct Case {
    std::string keys;
    int menus;  // menu passes that read a key
  };
  // Extended keys take two passes: F1 reads 0, then ';', which ends the loop, giving 2. PgUp reads
  // 0, then 'I', which does nothing, then Q, giving 3. The empty script gives 1 because the read
  // that finds no key is recorded too.
  const Case cases[] = {
      {"Q", 1},       {"q", 1},        {";", 1},      {F1, 2}, {PgDn, 2}, {"4Q", 2},
      {Esc + "Q", 2}, {PgUp + "Q", 3}, {F2 + "Q", 3}, {"", 1},  // the keyboard has ended: nothing
                                                                // more can be asked
  };
  for (const Case& c : cases) {
    VeskeditRun r;
    r.door_directory(0, "");
    EXPECT_EQ(r.run(c.keys), 0);
    EXPECT_EQ(static_cast<int>(r.con.reads.size()), c.menus) << testing::PrintToString(c.keys);
  }
}

}  // namespace
}  // namespace vk
