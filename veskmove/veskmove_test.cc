#include "veskmove/veskmove.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "testing/fault_files.h"
#include "testing/file_recs.h"
#include "testing/watched_console.h"

namespace vk {
namespace {

class VeskmoveTest : public ::testing::Test {
 protected:
  VeskmoveTest() {
    fs.make_directory("D:\\QUICK");
    settings("C:\\SCAN", "C:\\TRASH", "C:\\LIST.CTL");
    fs.make_directory("C:\\TRASH");
  }
  void settings(std::string scan, std::string trash, std::string allfile) {
    fs.put("C:\\VESKMOVE.CFG", encode(move_rec{scan, trash, allfile}));
  }
  move_rec saved() { return decode_move_rec(fs.get("C:\\VESKMOVE.CFG").value_or("")); }
  int run(std::vector<std::string> args = {"-r"}) { return Veskmove(fs, con, clock).main(args); }
  std::vector<file_rec> records(const std::string& dir) {
    std::optional<std::string> bytes = fs.get(dir + "\\FILES.DIL");
    return bytes ? decode_file_recs(*bytes) : std::vector<file_rec>{};
  }
  std::string log() { return fs.get(std::string(move_log)).value_or(""); }

  MemFileSystem fs;
  MemConsole con;
  FakeClock clock;
};

TEST_F(VeskmoveTest, OneLineListRebuildsNothing) {
  fs.put("C:\\LIST.CTL", "C:\\A\r\n");
  const std::string a = dil({rec("GONE")}) + "part";
  fs.put("C:\\A\\FILES.DIL", a);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.get("C:\\A\\FILES.DIL"), a);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(records("C:\\TRASH"), std::vector<file_rec>{});
}

TEST_F(VeskmoveTest, RecordsFollowTheirFiles) {
  fs.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\\   second\r\nC:\\C\r\nC:\\T |VOL1\r\n");
  fs.put("C:\\A\\FILES.DIL", dil({rec("OLD")}));
  fs.put("C:\\A\\INA.ZIP", "");
  fs.put("C:\\A\\TWICE.ZIP", "");
  fs.put("C:\\B\\STAYS.ARJ", "");  // another extension than listed: present all the same
  fs.put("C:\\B\\FILES.DIL", dil({rec("INA", "Ann", 3), rec("STAYS"), rec("GONE", "Bob", 2),
                                  rec("INC"), rec("TWICE"), rec("")}));
  fs.put("C:\\C\\INC.LZH", "");
  fs.put("C:\\C\\TWICE.LZH", "");
  fs.put("C:\\C\\FILES.DIL", dil({rec("NOWHERE")}));
  fs.put("C:\\T\\FILES.DIL", dil({rec("ONTAPE"), rec("INC")}));
  EXPECT_EQ(run(), 0);

  // The first directory is only searched, never rebuilt: it just gets the
  // records whose files it holds.
  EXPECT_EQ(records("C:\\A"),
            (std::vector<file_rec>{rec("OLD"), rec("INA", "Ann", 3), rec("TWICE")}));
  // The file is looked for in its own directory first, then in list order;
  // a deleted record stays where it is.
  EXPECT_EQ(records("C:\\B"), (std::vector<file_rec>{rec("STAYS"), rec("")}));
  // Moved here before this directory was rebuilt, and found here then.
  EXPECT_EQ(records("C:\\C"), (std::vector<file_rec>{rec("INC"), rec("INC")}));
  // A tape directory keeps a record whose file is nowhere, unlogged.
  EXPECT_EQ(records("C:\\T"), (std::vector<file_rec>{rec("ONTAPE")}));
  EXPECT_EQ(records("C:\\TRASH"), (std::vector<file_rec>{rec("GONE", "Bob", 2), rec("NOWHERE")}));
  EXPECT_EQ(log(),
            "C:\\B\\INA moved to C:\\A\r\n"
            "C:\\B\\GONE moved to TRASH\r\n"
            "C:\\B\\INC moved to C:\\C\r\n"
            "C:\\B\\TWICE moved to C:\\A\r\n"
            "C:\\C\\NOWHERE moved to TRASH\r\n"
            "C:\\T\\INC moved to C:\\C\r\n");
  for (const char* dir : {"C:\\A", "C:\\B", "C:\\C", "C:\\T"})
    EXPECT_FALSE(fs.exists(std::string(dir) + "\\DIL.BAK")) << dir;
}

// Each directory is listed once in a run, and a run that keeps no listings
// (as over a file base larger than its budget) lists again only the
// directories before the last one with a record to move, to the same end.
TEST(VeskmoveListings, EachDirectoryIsListedOnceWhateverTheBudget) {
  std::string kept_outcome;
  for (std::size_t budget : {std::size_t{50000}, std::size_t{0}}) {
    SCOPED_TRACE(budget);
    FaultFileSystem fs;
    MemConsole con;
    FakeClock clock;
    fs.make_directory("D:\\QUICK");
    fs.make_directory("C:\\TRASH");
    fs.put("C:\\VESKMOVE.CFG", encode(move_rec{"", "C:\\TRASH", "C:\\LIST.CTL"}));
    fs.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\r\nC:\\C\r\nC:\\D\r\nC:\\E\r\n");
    fs.put("C:\\A\\INA.ZIP", "");
    fs.put("C:\\B\\INB.ZIP", "");
    fs.put("C:\\D\\IND.ZIP", "");
    fs.put("C:\\E\\INE.ZIP", "");
    fs.put("C:\\B\\FILES.DIL", dil({rec("INB"), rec("IND"), rec("INA")}));
    fs.put("C:\\C\\FILES.DIL", dil({rec("INB"), rec("GONE"), rec("INE")}));
    fs.put("C:\\E\\FILES.DIL", dil({rec("INE")}));
    Veskmove move(fs, con, clock, budget);
    EXPECT_EQ(move.main({"-r"}), 0);
    std::string outcome;
    for (const char* dir : {"C:\\A", "C:\\B", "C:\\C", "C:\\D", "C:\\E", "C:\\TRASH"})
      outcome +=
          std::string(dir) + ": " + fs.get(std::string(dir) + "\\FILES.DIL").value_or("-") + "\n";
    outcome += fs.get(std::string(move_log)).value_or("");
    const int again = budget == 0 ? 2 : 1;  // C is the last with records to move
    EXPECT_EQ(fs.listings, (std::map<std::string, int>{{"C:\\A\\*.*", again},
                                                       {"C:\\B\\*.*", again},
                                                       {"C:\\C\\*.*", 1},
                                                       {"C:\\D\\*.*", 1},
                                                       {"C:\\E\\*.*", 1}}));
    if (kept_outcome.empty()) {
      kept_outcome = outcome;
      EXPECT_EQ(fs.get(std::string(move_log)),
                "C:\\B\\IND moved to C:\\D\r\n"
                "C:\\B\\INA moved to C:\\A\r\n"
                "C:\\C\\INB moved to C:\\B\r\n"
                "C:\\C\\GONE moved to TRASH\r\n"
                "C:\\C\\INE moved to C:\\E\r\n");
      EXPECT_EQ(fs.get("C:\\E\\FILES.DIL"), dil({rec("INE"), rec("INE")}));
      EXPECT_EQ(fs.get("C:\\B\\FILES.DIL"), dil({rec("INB"), rec("INB")}));
    } else {
      EXPECT_EQ(outcome, kept_outcome);
    }
  }
}

// Records move and stay as the bytes they are: what follows a terminator,
// and a name that fills its field, come through unchanged.
TEST_F(VeskmoveTest, RecordsKeepTheirBytes) {
  auto raw = [](std::string name_field, char fill) {
    std::string r = encode(rec("", "Ann", 7));
    r.replace(0, 9, name_field);
    r[20] = fill;  // after the uploader's terminator
    return r;
  };
  const std::string keep = raw(std::string("KEEP\0junk", 9), 'k');
  const std::string full = raw("ABCDEFGHI", 'f');  // nine characters, no terminator
  const std::string gone = raw(std::string("GONE\0\x7F\x7F\x7F\x7F", 9), 'g');
  fs.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\r\n");
  fs.put("C:\\A\\ABCDEFGHI.ZIP", "");
  fs.put("C:\\B\\KEEP.ZIP", "");
  fs.put("C:\\B\\FILES.DIL", keep + full + gone);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.get("C:\\B\\FILES.DIL"), keep);
  EXPECT_EQ(fs.get("C:\\A\\FILES.DIL"), full);
  EXPECT_EQ(fs.get("C:\\TRASH\\FILES.DIL"), gone);
}

// A part-record at the end of a receiving FILES.DIL (an append cut short)
// is dropped, so the records added after it are not read misaligned.
TEST_F(VeskmoveTest, ReceivingDatabaseKeepsWholeRecordsOnly) {
  fs.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\r\n");
  fs.put("C:\\A\\INA.ZIP", "");
  fs.put("C:\\A\\FILES.DIL", dil({rec("OLD", "Ann", 2)}) + "part");
  fs.put("C:\\TRASH\\FILES.DIL", std::string(60, 'z'));
  fs.put("C:\\B\\FILES.DIL", dil({rec("INA"), rec("GONE")}));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.get("C:\\A\\FILES.DIL"), dil({rec("OLD", "Ann", 2), rec("INA")}));
  EXPECT_EQ(fs.get("C:\\TRASH\\FILES.DIL"), std::string(51, 'z') + dil({rec("GONE")}));
}

TEST_F(VeskmoveTest, PartRecordIsDroppedAndMissingDatabaseCreated) {
  fs.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\r\nC:\\C\r\n");
  fs.put("C:\\B\\KEEP.ZIP", "");
  fs.put("C:\\B\\FILES.DIL", (dil({rec("KEEP"), rec("NEXT")}).substr(0, 100)));
  fs.make_directory("C:\\C");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.get("C:\\B\\FILES.DIL"), dil({rec("KEEP")}));
  EXPECT_EQ(fs.get("C:\\C\\FILES.DIL"), "");
  EXPECT_FALSE(fs.exists("C:\\A\\FILES.DIL"));
}

// A fixed table of 100 directories would send the records of files lying in
// a later directory to the trash.
TEST_F(VeskmoveTest, EveryDirectoryOfALongListIsHeld) {
  std::string list;
  for (int i = 0; i < 150; ++i) list += "C:\\D" + std::to_string(i) + "\r\n";
  fs.put("C:\\LIST.CTL", list);
  fs.put("C:\\D1\\FILES.DIL", dil({rec("FAR")}));
  fs.put("C:\\D140\\FAR.ZIP", "");
  fs.put("C:\\D149\\FILES.DIL", dil({rec("LAST")}));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(records("C:\\D140"), std::vector<file_rec>{rec("FAR")});
  EXPECT_EQ(records("C:\\D149"), std::vector<file_rec>{});
  EXPECT_EQ(records("C:\\TRASH"), std::vector<file_rec>{rec("LAST")});
}

TEST_F(VeskmoveTest, RecordsStayWhenTheTrashCannotTakeThem) {
  fs.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\r\n");
  fs.put("C:\\B\\FILES.DIL", dil({rec("GONE")}));
  for (const char* trash : {"C:\\NOSUCH", ""}) {
    SCOPED_TRACE(trash);
    settings("", trash, "C:\\LIST.CTL");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(records("C:\\B"), std::vector<file_rec>{rec("GONE")});
    EXPECT_NE(log().find("C:\\B\\GONE kept"), std::string::npos);
    EXPECT_NE(con.transcript().find("records kept"), std::string::npos);
  }
}

TEST_F(VeskmoveTest, ListedTrashDirectoryKeepsItsRecords) {
  fs.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\r\nC:\\TRASH\r\n");
  fs.put("C:\\B\\FILES.DIL", dil({rec("GONE")}));
  fs.put("C:\\TRASH\\FILES.DIL", dil({rec("EARLIER")}));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(records("C:\\TRASH"), (std::vector<file_rec>{rec("EARLIER"), rec("GONE")}));
  EXPECT_EQ(log(), "C:\\B\\GONE moved to TRASH\r\n");
}

TEST_F(VeskmoveTest, MissingListIsReported) {
  EXPECT_EQ(run(), 0);
  EXPECT_NE(con.transcript().find(" C:\\LIST.CTL file not found....\r\n"), std::string::npos);
}

// ---- The settings screen ----

TEST_F(VeskmoveTest, ScreenShowsTheSettings) {
  settings("c:\\new", "C:\\NOWANT", "C:\\BBS\\ALLFILES.CTL");
  const std::string before = fs.get("C:\\VESKMOVE.CFG").value();
  WatchedConsole watched;
  watched.push_key(key::Esc);
  watched.push_key('n');
  EXPECT_EQ(Veskmove(fs, watched, clock).main({}), 0);
  ASSERT_EQ(watched.reads.size(), 2u);
  // The screen as the first field waits for its first key.
  const Screen& s = watched.reads[0].screen;
  auto text_at = [&](int x, int y, int length) { return WatchedConsole::text(s, x, y, length); };
  auto cell = [&](int x, int y) { return s.cells[(y - 1) * Screen::width + (x - 1)]; };
  EXPECT_EQ(text_at(2, 1, 11), "Version 1.1");
  EXPECT_EQ(text_at(31, 1, 20), "VESKMOVE Basic Setup");
  EXPECT_EQ(text_at(3, 24, 53), "                    ESC to ABORT  F1 to SAVE and EXIT");
  EXPECT_EQ(text_at(10, 25, 41), "                  CARRIAGE RETURN accepts");
  EXPECT_EQ(cell(1, 1).bg, colour::blue);
  // The inner window starts at (2, 2): window (5, 5) is screen (6, 6).
  EXPECT_EQ(text_at(6, 6, 28), "SCAN DIRECTORY  (EX. D:\\NEW)");
  EXPECT_EQ(text_at(6, 7, 32), "TRASH DIRECTORY  (EX. C:\\NOWANT)");
  EXPECT_EQ(text_at(6, 8, 19), "DIRECTORY LIST FILE");
  EXPECT_EQ(text_at(46, 9, 25), "(EX. C:\\BBS\\ALLFILES.CTL)");
  EXPECT_EQ(text_at(46, 6, 7), "c:\\new ");
  EXPECT_EQ(cell(46, 6).fg, colour::yellow);
  EXPECT_EQ(cell(46, 6).bg, colour::brown);
  EXPECT_EQ(cell(6, 6).bg, colour::black);
  EXPECT_EQ(text_at(46, 8, 20), "C:\\BBS\\ALLFILES.CTL ");
  // Esc on the first field leaves the screen at once, the settings as
  // they were: the next key read is the question whether to run.
  EXPECT_NE(WatchedConsole::text(watched.reads[1].screen, 1, 13, 80)
                .find("NEW DATA NOT SAVED... EXITING"),
            std::string::npos);
  EXPECT_EQ(fs.get("C:\\VESKMOVE.CFG"), before);
  EXPECT_EQ(saved().scan, "c:\\new");
}

TEST_F(VeskmoveTest, KeyCountRule) {
  struct Case {
    const char* what;
    std::vector<int> keys;  // typed from the first field on, then F1
    std::string scan;
    std::string trash = "C:\\TRASH";
  };
  const int ext = 0x100;  // marks an extended key
  // The first field filled to its 30th character, which is `last`; then
  // "z" and Enter, which land in the second field when the full field moved
  // on as after Enter.
  auto filled_by = [](char last) {
    std::vector<int> keys(29, 'a');
    keys.insert(keys.end(), {last, 'z', key::Enter});
    return keys;
  };
  const std::string full = std::string(29, 'A');
  const Case cases[] = {
      {"one character and PgDn: old value kept", {'x', ext | key::PgDn}, "abc"},
      {"the same character and Enter: stored", {'x', key::Enter}, "XBC"},
      {"a lone Enter: old value kept", {key::Enter}, "abc"},
      {"a lone PgDn counts nothing: the buffer is stored", {ext | key::PgDn}, "ABC"},
      {"Left arrow counts nothing", {'x', ext | key::Left, ext | key::PgDn}, "abc"},
      {"Left arrow and Enter: stored", {'x', ext | key::Left, key::Enter}, "XBC"},
      {"Backspace counts two", {'x', key::Backspace, key::Enter}, ""},
      {"Right arrow counts nothing", {ext | key::Right, key::Enter}, "abc"},
      // A typed character is never a command key, even the one whose code
      // it shares: F1 is ';', F2 '<', PgUp 'I', PgDn 'Q'.
      {"a field filled by ';' moves on", filled_by(';'), full + ";", "Z:\\TRASH"},
      {"a field filled by '<' moves on", filled_by('<'), full + "<", "Z:\\TRASH"},
      {"a field filled by 'I' moves on", filled_by('I'), full + "I", "Z:\\TRASH"},
      {"a field filled by 'Q' moves on", filled_by('Q'), full + "Q", "Z:\\TRASH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings("abc", "C:\\TRASH", "C:\\LIST.CTL");
    for (int k : c.keys) {
      if (k & ext)
        con.push_extended(k & 0xFF);
      else
        con.push_key(k);
    }
    con.push_extended(key::F1);
    con.push_key('n');
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(saved().scan, c.scan);
    EXPECT_EQ(saved().trash, c.trash);
    EXPECT_FALSE(con.key_waiting());
  }
}

TEST_F(VeskmoveTest, SavingNormalisesTheDirectoriesOnly) {
  settings("c:\\scan x", "c:\\old", "c:\\list file.ctl");
  // Field 1 left with PgDn (nothing counted: the upper-cased buffer is
  // taken), field 2 typed over, field 3 left with PgDn, F1 on field 1.
  con.push_extended(key::PgDn);
  for (char c : std::string_view("C:\\TRASH Y")) con.push_key(c);
  con.push_key(key::Enter);
  con.push_extended(key::PgDn);
  con.push_extended(key::F1);
  con.push_key('N');
  EXPECT_EQ(run({}), 0);
  move_rec m = saved();
  EXPECT_EQ(m.scan, "C:\\SCAN");
  EXPECT_EQ(m.trash, "C:\\TRASH");
  EXPECT_EQ(m.allfile, "C:\\LIST FILE.CTL");
  EXPECT_NE(con.transcript().find("NEW DATA SAVED... EXITING"), std::string::npos);
  EXPECT_EQ(clock.now().second, 1);  // no run: only the wait after saving
}

TEST_F(VeskmoveTest, PgUpAndF2MoveBetweenFields) {
  settings("S", "T", "L");
  // PgUp on the first field leads to the third; F2 edits the same field
  // again; PgUp on the third stays there; PgUp on the second leads to the first.
  con.push_extended(key::PgUp);  // field 1 -> 3
  con.push_key('a');
  con.push_extended(key::F2);  // field 3 again (one key: kept)
  con.push_key('b');
  con.push_key('c');
  con.push_extended(key::PgUp);  // field 3 stored "BC", stays on 3
  con.push_key(key::Enter);      // field 3 kept, -> 1
  con.push_key(key::Enter);      // field 1 kept, -> 2
  con.push_extended(key::PgUp);  // field 2 -> 1
  con.push_key('d');
  con.push_key(key::Enter);  // field 1 stored "D", -> 2
  con.push_extended(key::F1);
  con.push_key('n');
  EXPECT_EQ(run({}), 0);
  // Typed past the old text's end, the field's blanks follow it.
  EXPECT_EQ(saved(), (move_rec{"D", "T", "BC" + std::string(28, ' ')}));
}

TEST_F(VeskmoveTest, EscThenYesRunsWithTheScreensSettingsAndKeepsTheFile) {
  fs.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\r\n");
  fs.put("C:\\B\\FILES.DIL", dil({rec("GONE")}));
  fs.make_directory("C:\\BIN");
  const std::string before = fs.get("C:\\VESKMOVE.CFG").value();
  con.push_key(key::Enter);  // scan kept
  // Over C:\TRASH: trash becomes "C:\BIN  ", not cut at its blanks as a save would.
  for (char c : std::string_view("C:\\BIN  ")) con.push_key(c);
  con.push_key(key::Enter);
  con.push_key(key::Esc);
  con.push_key('y');
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(fs.get("C:\\VESKMOVE.CFG"), before);
  EXPECT_EQ(records("C:\\BIN"), std::vector<file_rec>{rec("GONE")});
  EXPECT_EQ(records("C:\\TRASH"), std::vector<file_rec>{});
  EXPECT_NE(con.transcript().find("NEW DATA NOT SAVED... EXITING"), std::string::npos);
}

TEST_F(VeskmoveTest, NewSettingsFileIsShownEvenWithRunOption) {
  fs.remove("C:\\VESKMOVE.CFG");
  fs.put("C:\\OTHER.CFG", encode(move_rec{"", "C:\\TRASH", "C:\\LIST.CTL"}));
  con.push_key(key::Esc);
  con.push_key('n');
  EXPECT_EQ(run({"-r", "NEW.CFG"}), 0);
  EXPECT_NE(con.transcript().find(" VESKMOVE Configuration file not found, creating one....\r\n"),
            std::string::npos);
  EXPECT_EQ(fs.get("C:\\NEW.CFG"), std::string(120, '\0'));
  EXPECT_NE(con.transcript().find("Run program? (Y/N)"), std::string::npos);

  // A named settings file and -R: the run alone, other options ignored.
  fs.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\r\n");
  fs.put("C:\\B\\FILES.DIL", dil({rec("GONE")}));
  EXPECT_EQ(run({"-x", "OTHER.CFG", "-R"}), 0);
  EXPECT_EQ(records("C:\\TRASH"), std::vector<file_rec>{rec("GONE")});
}

// Without a terminal the settings screen cannot be shown: whenever it would
// be, nothing is created or run and the status is 1; -r with a settings
// file runs as ever.
TEST_F(VeskmoveTest, WithoutAScreenOnlyTheRunOptionWithSettingsRuns) {
  fs.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\r\n");
  fs.put("C:\\B\\FILES.DIL", dil({rec("GONE")}));
  const std::vector<std::string> before = fs.paths();
  struct Case {
    std::vector<std::string> args;
    bool runs;
  };
  for (const Case& c :
       {Case{{}, false}, Case{{"-x"}, false}, Case{{"NEW.CFG", "-r"}, false}, Case{{"-r"}, true}}) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    Veskmove v(fs, con, clock);
    con.push_key('y');  // never read
    const int status = v.main(c.args, SettingsScreen::unavailable);
    if (!c.runs) {
      EXPECT_EQ(status, 1);
      EXPECT_NE(v.error().find("terminal"), std::string::npos);
      EXPECT_EQ(fs.paths(), before);
      EXPECT_EQ(con.transcript(), "");
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(v.error(), "");
      EXPECT_EQ(records("C:\\TRASH"), std::vector<file_rec>{rec("GONE")});
    }
  }
}

// A settings file that cannot be read at all stops a run with that said,
// not with a want of a terminal or of writing; nothing is touched.
TEST_F(VeskmoveTest, ARunWhoseSettingsFileCannotBeReadSaysSo) {
  FaultFileSystem unreadable;
  unreadable.put("C:\\VESKMOVE.CFG", encode(move_rec{"C:\\SCAN", "C:\\TRASH", "C:\\LIST.CTL"}));
  unreadable.refuse_open("VESKMOVE.CFG", OpenMode::update);
  unreadable.refuse_open("VESKMOVE.CFG", OpenMode::read);
  const std::vector<std::string> before = unreadable.paths();
  Veskmove v(unreadable, con, clock);
  EXPECT_EQ(v.main({"-r"}, SettingsScreen::unavailable), 1);
  EXPECT_EQ(v.error(), "VESKMOVE.CFG cannot be read (permission denied); nothing was run");
  EXPECT_EQ(unreadable.paths(), before);
}

// A settings file that cannot be opened for writing is never replaced: the
// screen, which would write it back, is refused; a run reads it as it is.
TEST_F(VeskmoveTest, SettingsFileThatCannotBeWrittenIsKept) {
  for (bool screen : {true, false}) {
    SCOPED_TRACE(screen ? "with a screen" : "without a screen");
    FaultFileSystem ro;
    ro.refuse_open("VESKMOVE.CFG", OpenMode::update);
    const std::string kept = encode(move_rec{"C:\\SCAN", "C:\\TRASH", "C:\\LIST.CTL"});
    ro.put("C:\\VESKMOVE.CFG", kept);
    ro.make_directory("C:\\TRASH");
    ro.make_directory("D:\\QUICK");
    ro.put("C:\\LIST.CTL", "C:\\A\r\nC:\\B\r\n");
    ro.put("C:\\B\\FILES.DIL", dil({rec("GONE")}));
    const std::vector<std::string> before = ro.paths();

    const SettingsScreen shown = screen ? SettingsScreen::available : SettingsScreen::unavailable;
    Veskmove refused(ro, con, clock);
    EXPECT_EQ(refused.main({}, shown), 1);
    EXPECT_NE(refused.error().find("VESKMOVE.CFG"), std::string::npos);
    EXPECT_EQ(ro.paths(), before);
    EXPECT_EQ(ro.get("C:\\VESKMOVE.CFG"), kept);

    Veskmove run(ro, con, clock);
    EXPECT_EQ(run.main({"-r"}, shown), 0);
    EXPECT_EQ(run.error(), "");
    EXPECT_EQ(ro.get("C:\\VESKMOVE.CFG"), kept);
    std::optional<std::string> trash = ro.get("C:\\TRASH\\FILES.DIL");
    EXPECT_EQ(trash ? decode_file_recs(*trash) : std::vector<file_rec>{},
              std::vector<file_rec>{rec("GONE")});
  }
}

// Any directory list, databases of any bytes, files or none, a trash
// directory that is there or not: the run never crashes, and every whole
// record that was in a FILES.DIL is in one afterwards.
TEST_F(VeskmoveTest, BadInputLosesNoRecord) {
  const char* dirs[] = {"C:\\A", "C:\\B", "C:\\C", "C:\\TRASH", "C:\\NONE"};
  const char* names[] = {"FOO", "foo", "BAR", "X", "", "F*", "LONGNAME"};
  for (unsigned seed = 0; seed < 150; ++seed) {
    std::mt19937 rng(seed);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    fs = MemFileSystem();
    fs.make_directory("D:\\QUICK");
    const char* trash[] = {"C:\\TRASH", "C:\\GONE", "", "C:\\TRASH  X"};
    settings("", trash[below(4)], "C:\\LIST.CTL");
    std::string list;
    for (int n = below(8); n > 0; --n) {
      switch (below(5)) {
        case 0:
          list += std::string(" comment | ?\r\n");
          break;
        case 1:
          list += std::string(dirs[below(5)]) + " |TAPE\r\n";
          break;
        case 2:
          list += std::string(1, static_cast<char>(below(256))) + "\\x\r\n";
          break;
        default:
          list += std::string(dirs[below(5)]) + (below(2) ? "\\" : "") + "\r\n";
          break;
      }
    }
    if (below(2)) list += dirs[below(5)];  // a last line without a line end
    fs.put("C:\\LIST.CTL", list);
    std::map<std::tuple<std::string, std::string, int>, int> before;
    for (int d = 0; d < 4; ++d) {
      std::string bytes;
      for (int n = below(6); n > 0; --n) {
        file_rec r =
            rec(names[below(7)], below(2) ? "Ann" : "", static_cast<std::int16_t>(below(3)));
        bytes += encode(r);
      }
      if (below(2)) bytes += std::string(static_cast<std::size_t>(below(50)), 'j');
      fs.put(std::string(dirs[d]) + "\\FILES.DIL", bytes);
      for (const file_rec& r : decode_file_recs(bytes)) ++before[{r.fname, r.up_name, r.point}];
      for (int n = below(3); n > 0; --n)
        fs.put(std::string(dirs[d]) + "\\" + names[below(4)] + ".ZIP", "");
    }
    SCOPED_TRACE(seed);
    EXPECT_EQ(run(), 0);
    std::map<std::tuple<std::string, std::string, int>, int> after;
    for (const char* d : dirs)
      for (const file_rec& r : records(d)) ++after[{r.fname, r.up_name, r.point}];
    for (const auto& [r, count] : before) EXPECT_GE(after[r], count) << std::get<0>(r) << " lost";
  }
}

TEST_F(VeskmoveTest, AnyKeysOnTheScreenLeaveAWholeSettingsFile) {
  for (unsigned seed = 0; seed < 100; ++seed) {
    std::mt19937 rng(seed);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    settings("C:\\SCAN", "C:\\TRASH", "C:\\LIST.CTL");
    const int codes[] = {key::F1,   key::F2,    key::PgUp, key::PgDn, key::Up, key::Down,
                         key::Left, key::Right, key::Home, key::End,  99};
    for (int n = below(80); n > 0; --n) {
      if (below(4) == 0)
        con.push_extended(codes[below(11)]);
      else
        con.push_key(below(256));
    }
    SCOPED_TRACE(seed);
    EXPECT_EQ(run({}), 0);  // the keys run out: Esc from then on
    EXPECT_EQ(fs.get("C:\\VESKMOVE.CFG").value_or("").size(), move_rec_size);
    con = MemConsole();
  }
}

}  // namespace
}  // namespace vk
