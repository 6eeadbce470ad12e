/*
 * Runs the listing importer from start to exit code on an in-memory file system, console and
 * clock, then checks the FILES.DIL it leaves, the screen transcript and the time passed. Tests put
 * a control file, listings and disk files into fs, call run() and read the result back through
 * records() or as raw bytes. A table covers the rules for single entries; separate tests cover
 * long listings, damaged databases and control-file trouble. fs, con and clock outlive a run, so a
 * second run() in the same test sees what the first one left.
 */
#include "utilities/veskset.h"

#include <gtest/gtest.h>

#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "testing/fault_files.h"
#include "testing/file_recs.h"
#include "utilities/cntprep.h"
#include "utilities/veskuser.h"

namespace vk {
namespace {

class VesksetRun : public ::testing::Test {
 protected:
  FaultFileSystem fs;
  MemConsole con;
  FakeClock clock;
  // A new Veskset for each run: options such as -a and -f fall back to their defaults, and only
  // fs, con and clock carry over.
  int run(std::vector<std::string> args = {}) { return Veskset(fs, con, clock).main(args); }
  // An absent FILES.DIL and an empty one both give an empty vector; where the exact bytes matter,
  // tests use fs.get() instead.
  std::vector<file_rec> records(const char* dir) {
    std::optional<std::string> bytes = fs.get(std::string(dir) + "\\FILES.DIL");
    return bytes ? decode_file_recs(*bytes) : std::vector<file_rec>{};
  }
};

// --no-pauses: the title screen is shown, and the run goes on at once.
TEST(TitlePause, IsSkippedWhenTurnedOffAndTheRunIsTheSame) {
  for (bool pause : {true, false}) {
    SCOPED_TRACE(pause);
    MemFileSystem fs;
    // Both inputs exist but are empty: without DF.CTL the importer would return 1, and without
    // USERS.BBS Veskuser would return before its closing pause.
    fs.put("DF.CTL", "");
    fs.put("USERS.BBS", "");
    MemConsole con;
    FakeClock clock;
    auto seconds = [&] { return clock.now().minute * 60 + clock.now().second; };
    Veskset veskset(fs, con, clock);
    veskset.title_pause = pause;
    EXPECT_EQ(veskset.main({}), 0);
    // The programs share one clock, so the expected figures add up: 3 seconds, 2 more for Cntprep,
    // then 3 + 1 for Veskuser, 9 in all.
    EXPECT_EQ(seconds(), pause ? 3 : 0);
    Cntprep cntprep(fs, con, clock);
    cntprep.title_pause = pause;
    EXPECT_EQ(cntprep.main(), 0);
    EXPECT_EQ(seconds(), pause ? 5 : 0);
    Veskuser veskuser(fs, con, clock);
    veskuser.title_pause = pause;
    veskuser.main();
    EXPECT_EQ(seconds(), pause ? 9 : 1);  // its closing pause stays
    EXPECT_NE(con.transcript().find("VESKSET 1.1"), std::string::npos);
  }
}

struct Case {
  const char* what;
  const char* control_line;        // the directory's DF.CTL line
  std::string listing;             // its FILES.BBS
  std::vector<file_rec> database;  // its FILES.DIL; absent when `no_database`
  bool no_database;
  std::vector<const char*> on_disk;
  // Given to the first run only; the second has none.
  std::vector<std::string> args;
  // What FILES.DIL must hold after the first run and, unchanged, after the second.
  std::vector<file_rec> expected;
};

// The row with '@' and '[' matters because '@' and '`', like '[' and '{', are 32 apart in ASCII,
// just as 'A' and 'a' are. Folding case by that bit alone would take A@[ for the recorded a`{ and
// lose the entry.
TEST_F(VesksetRun, EdgeCases) {
  // With a FILES.DIL present and no -a, an entry is added only if its name part is not yet
  // recorded and a file with that name part is on disk, whatever the extension. Without FILES.DIL,
  // or with -a, neither check applies, so FOO.ZIP and FOO.ARJ give two records. A '|' or '?' after
  // the path in the control line waives the disk check but not the other: HERE stays single while
  // GONE is added.
  const Case cases[] = {
      {"listed file not on disk, FILES.DIL present: no record",
       "C:\\A",
       "GONE.ZIP x\r\n",
       {},
       false,
       {},
       {},
       {}},
      {"listed file not on disk, no FILES.DIL: every entry written",
       "C:\\A",
       "GONE.ZIP x\r\n",
       {},
       true,
       {},
       {},
       {rec("GONE")}},
      {"listed file not on disk, -a: every entry written",
       "C:\\A",
       "GONE.ZIP x\r\n",
       {},
       false,
       {},
       {"-a"},
       {rec("GONE")}},
      {"another extension on disk counts",
       "C:\\A",
       "NAME.ARC x\r\n",
       {},
       false,
       {"NAME.ZIP"},
       {},
       {rec("NAME")}},
      {"a file without extension counts",
       "C:\\A",
       "NAME.ARC x\r\n",
       {},
       false,
       {"NAME"},
       {},
       {rec("NAME")}},
      {"same name part twice, adding: one record",
       "C:\\A",
       "FOO.ZIP x\r\nFOO.ARJ y\r\n",
       {},
       false,
       {"FOO.ZIP"},
       {},
       {rec("FOO")}},
      {"same name part twice, writing anew: two records",
       "C:\\A",
       "FOO.ZIP x\r\nFOO.ARJ y\r\n",
       {},
       true,
       {},
       {},
       {rec("FOO"), rec("FOO")}},
      {"a recorded entry is not added, whatever the letter case",
       "C:\\A",
       "FOO.ZIP x\r\n",
       {rec("foo", "Ann", 5)},
       false,
       {"FOO.ZIP"},
       {},
       {rec("foo", "Ann", 5)}},
      {"a deleted record records nothing: added again at the end",
       "C:\\A",
       "FOO.ZIP x\r\n",
       {rec("", "Ann", 5), rec("BAR")},
       false,
       {"FOO.ZIP"},
       {},
       {rec("", "Ann", 5), rec("BAR"), rec("FOO")}},
      {"-a drops the records written before, uploader and price",
       "C:\\A",
       "FOO.ZIP x\r\nBAR.ZIP y\r\n",
       {rec("FOO", "Ann", 5), rec("OLD")},
       false,
       {},
       {"-A"},
       {rec("FOO"), rec("BAR")}},
      {"tape directory: every entry, present or not",
       "C:\\A |VOL1",
       "GONE.ZIP x\r\nHERE.ZIP y\r\n",
       {rec("HERE")},
       false,
       {},
       {},
       {rec("HERE"), rec("GONE")}},
      {"CD-ROM directory: every entry, present or not",
       "C:\\A ?E:\\CD",
       "GONE.ZIP x\r\n",
       {},
       false,
       {},
       {},
       {rec("GONE")}},
      {"a name part over 8 characters is cut to 8",
       "C:\\A",
       "LONGFILENAME.ZIP x\r\n",
       {},
       false,
       {"LONGFILENAME.ZIP"},
       {},
       {rec("LONGFILE")}},
      {"a cut name already recorded is not added again",
       "C:\\A",
       "LONGFILENAME.ZIP x\r\n",
       {rec("LONGFILE")},
       false,
       {"LONGFILENAME.ZIP"},
       {},
       {rec("LONGFILE")}},
      {"continuation, blank and nameless lines add nothing; the unfinished last line neither",
       "C:\\A",
       "  FOO.ZIP indented\r\n\r\n.ZIP x\r\nONE.ZIP y\r\nTWO.ZIP z",
       {},
       true,
       {},
       {},
       {rec("ONE")}},
      {"the tail of an over-long line is no entry",
       "C:\\A",
       "ONE.ZIP " + std::string(330, 'x') + "\r\n",
       {},
       true,
       {},
       {},
       {rec("ONE")}},
      {"a listed file on disk in another letter case counts",
       "C:\\A",
       "FOO.ZIP x\r\n",
       {},
       false,
       {"foo.zip"},
       {},
       {rec("FOO")}},
      {"only letters lose their case: '@' is not '`', '[' is not '{'",
       "C:\\A",
       "A@[.ZIP x\r\n",
       {rec("a`{")},
       false,
       {"A@[.ZIP"},
       {},
       {rec("a`{"), rec("A@[")}},
      {"an entry in the last bytes of the listing",
       "C:\\A",
       "FOO.ZIP " + std::string(40, 'x') + "\r\nAB\n",
       {rec("FOO")},
       false,
       {"AB"},
       {},
       {rec("FOO"), rec("AB")}},
      {"a listed path into a subdirectory names no file of the directory",
       "C:\\A",
       "SUB\\BAR.ZIP x\r\n",
       {},
       false,
       {"SUB\\BAR.ZIP"},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A FILES.DIL or disk file left over from the row before would change which entries get a
    // record.
    fs = FaultFileSystem();
    fs.put("C:\\DF.CTL", std::string(c.control_line) + "\r\n");
    fs.put("C:\\A\\FILES.BBS", c.listing);
    // An empty database still creates the file, which selects adding mode; leaving the file out
    // makes the importer write every entry. Hence the separate flag.
    if (!c.no_database) fs.put("C:\\A\\FILES.DIL", dil(c.database));
    for (const char* name : c.on_disk) fs.put(std::string("C:\\A\\") + name, "");
    EXPECT_EQ(run(c.args), 0);
    EXPECT_EQ(records("C:\\A"), c.expected);
    // A second run in adding mode adds nothing.
    EXPECT_EQ(run(), 0);
    // FILES.DIL exists by now even in rows that began without one, so this run only adds. GONE
    // must be recognised as recorded although no file is on disk, and a doubled FOO must stay
    // doubled.
    EXPECT_EQ(records("C:\\A"), c.expected);
  }
}

// Entries are first looked for by their own names, and the directory is
// listed once that has been done for a number of them: both ways give the
// same records, in listing order.
TEST_F(VesksetRun, ManyNewEntriesInOneDirectory) {
  fs.put("C:\\DF.CTL", "C:\\A\r\n");
  // Present though empty, so that entries are checked against the disk; without it the gone files
  // would get records too.
  fs.put("C:\\A\\FILES.DIL", "");
  std::string listing;
  std::vector<file_rec> expected;
  // The count must stay above the number of single look-ups made before the directory is listed,
  // or the second way is never reached.
  for (int i = 0; i < 80; ++i) {
    const std::string name = "F" + std::to_string(i);
    listing += name + ".ZIP x\r\n";
    // Every third file is gone; of the others some are stored as F<n>.ARC.
    if (i % 3 == 2) continue;
    // F10 is listed as F10.ZIP but stored as F10.ARC, so a look-up by its own name fails and only
    // the name part can match. Of the 80 entries 26 are gone, which leaves 54 records.
    fs.put("C:\\A\\" + name + (i % 5 == 0 ? ".ARC" : ".ZIP"), "");
    expected.push_back(rec(name));
  }
  fs.put("C:\\A\\FILES.BBS", listing);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(records("C:\\A"), expected);
}

// A record's fname ends at its first NUL: what the field holds after it is
// no part of the name. A damaged record whose fname fills all nine bytes
// names more than a listed name, cut to eight, can: it records no entry.
TEST_F(VesksetRun, ARecordsNameIsReadUpToItsFirstNul) {
  // "AB" takes bytes 0 and 1 and its NUL byte 2; the five bytes after that are overwritten in
  // place, so the record keeps its length. Reading past the NUL could make ABXYZWV look recorded.
  std::string after_nul = encode(rec("AB"));
  after_nul.replace(3, 5, "XYZWV");
  std::string nine = encode(rec("ABCDEFGH"));
  // Byte 8 is the last of fname; with it filled, the name reads ABCDEFGHI and must not match
  // ABCDEFGH.
  nine[8] = 'I';
  fs.put("C:\\DF.CTL", "C:\\A\r\n");
  fs.put("C:\\A\\FILES.BBS", "AB.ZIP x\r\nABXYZWV.ZIP y\r\nABCDEFGH.ZIP z\r\n");
  for (const char* name : {"AB.ZIP", "ABXYZWV.ZIP", "ABCDEFGH.ZIP"})
    fs.put(std::string("C:\\A\\") + name, "");
  fs.put("C:\\A\\FILES.DIL", after_nul + nine);
  EXPECT_EQ(run(), 0);
  // AB gets no new record, the other two do, and both damaged records stay byte for byte as they
  // were.
  EXPECT_EQ(fs.get("C:\\A\\FILES.DIL"), after_nul + nine + dil({rec("ABXYZWV"), rec("ABCDEFGH")}));
}

TEST_F(VesksetRun, WalksEveryDirectoryAndReportsAMissingListing) {
  // The control file mixes a path with a trailing backslash, an indented line, a blank line and a
  // path followed by text. Only the three paths count as directories.
  fs.put("C:\\DF.CTL", "C:\\A\\\r\n comment\r\n\r\nC:\\B   area B\r\nC:\\C\r\n");
  fs.put("C:\\A\\FILES.BBS", "ONE.ZIP x\r\n");
  fs.put("C:\\A\\ONE.ZIP", "");
  fs.put("C:\\B\\FILES.DIL", dil({rec("KEEP", "Bob", 3)}));
  fs.put("C:\\C\\FILES.BBS", "TWO.ZIP x\r\n");
  fs.put("C:\\C\\TWO.ZIP", "");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(records("C:\\A"), std::vector<file_rec>{rec("ONE")});
  // B has no FILES.BBS: its records stay, the run goes on to C, and the exit code is still 0.
  EXPECT_EQ(records("C:\\B"), std::vector<file_rec>{rec("KEEP", "Bob", 3)});
  EXPECT_EQ(records("C:\\C"), std::vector<file_rec>{rec("TWO")});
  EXPECT_NE(con.transcript().find("            C:\\B\\FILES.BBS Not Found!!!!\r\n"),
            std::string::npos);
  EXPECT_NE(con.transcript().find("Adding TWO"), std::string::npos);
}

// A part-record at the end (an append cut short) would misalign every
// record added after it: the new records go after the last whole one.
TEST_F(VesksetRun, PartRecordAtTheEndIsWrittenOver) {
  fs.put("C:\\DF.CTL", "C:\\A\r\n");
  fs.put("C:\\A\\FILES.BBS", "FOO.ZIP x\r\nBAR.ZIP y\r\n");
  fs.put("C:\\A\\FOO.ZIP", "");
  fs.put("C:\\A\\BAR.ZIP", "");
  fs.put("C:\\A\\FILES.DIL", dil({rec("FOO", "Ann", 4)}) + dil({rec("BAR")}).substr(0, 30));
  EXPECT_EQ(run(), 0);
  // Compared as bytes, so leftovers of the 30-byte fragment would show. The fragment does not
  // count as a record of BAR, and FOO keeps its uploader and price.
  EXPECT_EQ(fs.get("C:\\A\\FILES.DIL"), dil({rec("FOO", "Ann", 4), rec("BAR")}));
}

TEST_F(VesksetRun, MissingControlFileIsNamedAndEndsWithCodeOne) {
  EXPECT_EQ(run({"-fOTHER.CTL"}), 1);
  EXPECT_NE(con.transcript().find(" OTHER.CTL file not found....\r\n"), std::string::npos);
  // DF.CTL is absent too, and without -f the default name is back in the message.
  EXPECT_EQ(run(), 1);
  EXPECT_NE(con.transcript().find(" DF.CTL file not found....\r\n"), std::string::npos);
}

TEST_F(VesksetRun, AControlFileThatCannotBeReadIsNotCalledMissing) {
  fs.put("C:\\DF.CTL", "C:\\A\r\n");
  // The file exists but opening it fails, so the message has to give the reason.
  fs.refuse_open("DF.CTL", OpenMode::read, FileFault::too_many_open);
  EXPECT_EQ(run(), 1);
  EXPECT_NE(con.transcript().find(" DF.CTL cannot be read (too many open files)....\r\n"),
            std::string::npos);
  EXPECT_EQ(con.transcript().find("not found"), std::string::npos);
}

TEST_F(VesksetRun, OtherControlFileIsRead) {
  fs.put("C:\\AREAS.CTL", "C:\\A\r\n");
  fs.put("C:\\A\\FILES.BBS", "ONE.ZIP x\r\n");
  // The unknown switch and the stray word are passed over. No DF.CTL exists, so ignoring -f would
  // end with code 1.
  EXPECT_EQ(run({"-x", "-fAREAS.CTL", "junk"}), 0);
  EXPECT_EQ(records("C:\\A"), std::vector<file_rec>{rec("ONE")});
}

TEST_F(VesksetRun, TitleScreenStaysThreeSeconds) {
  // No directories to walk, so the title screen alone accounts for the time.
  fs.put("C:\\DF.CTL", "");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(clock.now().second, 3);
  EXPECT_NE(con.text_at(20, 10, 41).find("VESKSET 1.1"), std::string::npos);
}

}  // namespace
}  // namespace vk
