#include "utilities/cntprep.h"

#include <gtest/gtest.h>

#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "testing/fault_files.h"

namespace vk {
namespace {

struct LineCase {
  const char* before;
  const char* after;
};

// The rules for one line, byte for byte (the line end included).
TEST(AddCounter, Rules) {
  const LineCase cases[] = {
      // The examples of the rules.
      {"FOO.ZIP   A good program\r\n", "FOO.ZIP [000] A good program\r\n"},
      {"FOO.ZIP [012] A good program\r\n", "FOO.ZIP [012] A good program\r\n"},
      {"FOO.ZIP [7] A good program\r\n", "FOO.ZIP [007] A good program\r\n"},
      {"FOO.ZIP  [42]  A good program\r\n", "FOO.ZIP [042] A good program\r\n"},
      {"  second line of a description\r\n", "  second line of a description\r\n"},
      // Blank and continuation lines, with either line end.
      {"\r\n", "\r\n"},
      {"\n", "\n"},
      {" | more text [x\n", " | more text [x\n"},
      // No description, but a blank after the name.
      {"FOO.ZIP \r\n", "FOO.ZIP [000] \r\n"},
      // No blank after the name: the entry keeps its name and gets a counter.
      {"FOO.ZIP\r\n", "FOO.ZIP [000] \r\n"},
      {"FOO.ZIP\n", "FOO.ZIP [000] \n"},
      // A last line without a line end.
      {"FOO.ZIP A good program", "FOO.ZIP [000] A good program"},
      {"FOO.ZIP", "FOO.ZIP [000] "},
      // A '[' in the description is no counter: nothing is dropped.
      {"FOO.ZIP Game [v2] fun\r\n", "FOO.ZIP [000] Game [v2] fun\r\n"},
      {"FOO.ZIP Game [ unclosed\r\n", "FOO.ZIP [000] Game [ unclosed\r\n"},
      {"FOO.ZIP [beta] test\r\n", "FOO.ZIP [000] [beta] test\r\n"},
      {"FOO.ZIP [] x\r\n", "FOO.ZIP [000] [] x\r\n"},
      {"FOO.ZIP [ab] x\r\n", "FOO.ZIP [000] [ab] x\r\n"},
      {"FOO.ZIP [12345] x\r\n", "FOO.ZIP [000] [12345] x\r\n"},
      // The first '[' decides: a counter further on is taken as the counter.
      {"FOO.ZIP Game [123] x\r\n", "FOO.ZIP Game [123] x\r\n"},
      // A widened counter loses the blanks that followed it, not the text.
      {"FOO.ZIP [7]desc\r\n", "FOO.ZIP [007] desc\r\n"},
      {"FOO.ZIP [7]\r\n", "FOO.ZIP [007] \r\n"},
      // The MNM marker comes after the counter.
      {"FOO.ZIP +++++ New\r\n", "FOO.ZIP [000] +++++ New\r\n"},
      // A lone CR ends the text the rules (and the door) look at; what follows
      // it is kept.
      {"FOO.ZIP\rX [1] desc\r\n", "FOO.ZIP [000] \rX [1] desc\r\n"},
      {"FOO.ZIP [000] \rX [1] desc\r\n", "FOO.ZIP [000] \rX [1] desc\r\n"},
      // A '[' in the name itself, with or without a counter after it.
      {"A[B.ZIP desc\r\n", "A[B.ZIP [000] desc\r\n"},
      {"A[B.ZIP [000] desc\r\n", "A[B.ZIP [000] desc\r\n"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(add_counter(c.before), c.after) << c.before;
  }
  // Bytes after a NUL are kept after the text the rules see.
  const std::string with_nul("FOO.ZIP x\0[y\r\n", 14);
  EXPECT_EQ(add_counter(with_nul), std::string("FOO.ZIP [000] x\0[y\r\n", 20));
}

TEST(AddCounter, LongLineGetsOneCounterAtItsStart) {
  std::string description(400, 'd');
  description[318] = 'X';  // where a 319-character read would have cut the line
  std::string line = "FOO.ZIP " + description + "\r\n";
  EXPECT_EQ(add_counter(line), "FOO.ZIP [000] " + description + "\r\n");
}

TEST(AddCounters, ListingKeepsEveryByteAndIsStable) {
  const std::string listing =
      "FOO.ZIP  A good program\r\n"
      "  continued [here]\r\n"
      "\r\n"
      "BAR.ARJ [3] Another\r\n"
      "BAZ.LZH [004] Counted\r\n"
      "LAST.TXT";
  const std::string expected =
      "FOO.ZIP [000] A good program\r\n"
      "  continued [here]\r\n"
      "\r\n"
      "BAR.ARJ [003] Another\r\n"
      "BAZ.LZH [004] Counted\r\n"
      "LAST.TXT [000] ";
  EXPECT_EQ(add_counters(listing), expected);
  EXPECT_EQ(add_counters(expected), expected);
}

TEST(AddCounters, TextFromEndOfFileMarkIsKeptAsItStands) {
  EXPECT_EQ(add_counters("FOO.ZIP x\r\n\x1A"), "FOO.ZIP [000] x\r\n\x1A");
  EXPECT_EQ(add_counters("FOO.ZIP x\r\n\x1A"
                         "BAR.ZIP y\r\n"),
            "FOO.ZIP [000] x\r\n\x1A"
            "BAR.ZIP y\r\n");
}

class CntprepRun : public ::testing::Test {
 protected:
  FaultFileSystem fs;
  MemConsole con;
  FakeClock clock;
  int run() { return Cntprep(fs, con, clock).main(); }
};

TEST_F(CntprepRun, RewritesEveryListedDirectoryAndKeepsTheOldListing) {
  fs.put("C:\\DF.CTL", "C:\\A\r\n  comment line\r\nC:\\B\\ |TAPE1\r\nC:\\NONE\r\n");
  fs.put("C:\\A\\FILES.BBS", "ONE.ZIP first\r\n");
  fs.put("C:\\B\\FILES.BBS", "TWO.ZIP [2] second\r\n");
  fs.make_directory("C:\\NONE");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.get("C:\\A\\FILES.BBS"), "ONE.ZIP [000] first\r\n");
  EXPECT_EQ(fs.get("C:\\A\\FILES.BAK"), "ONE.ZIP first\r\n");
  EXPECT_EQ(fs.get("C:\\B\\FILES.BBS"), "TWO.ZIP [002] second\r\n");
  EXPECT_EQ(fs.get("C:\\B\\FILES.BAK"), "TWO.ZIP [2] second\r\n");
  // A directory without FILES.BBS is passed over: no FILES.BAK for it.
  EXPECT_FALSE(fs.get("C:\\NONE\\FILES.BAK"));
  EXPECT_FALSE(fs.get("C:\\NONE\\FILES.BBS"));

  // A second run changes nothing but FILES.BAK, which is now the counted listing.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.get("C:\\A\\FILES.BBS"), "ONE.ZIP [000] first\r\n");
  EXPECT_EQ(fs.get("C:\\A\\FILES.BAK"), "ONE.ZIP [000] first\r\n");
}

TEST_F(CntprepRun, NoControlFileEndsWithCodeOne) {
  EXPECT_EQ(run(), 1);
  EXPECT_NE(con.transcript().find(" DF.CTL file not found....\r\n"), std::string::npos);
}

TEST_F(CntprepRun, AControlFileThatCannotBeReadIsNotCalledMissing) {
  fs.put("C:\\DF.CTL", "C:\\A\r\n");
  fs.refuse_open("DF.CTL", OpenMode::read);
  EXPECT_EQ(run(), 1);
  EXPECT_NE(con.transcript().find(" DF.CTL cannot be read (permission denied)....\r\n"),
            std::string::npos);
  EXPECT_EQ(con.transcript().find("not found"), std::string::npos);
}

TEST_F(CntprepRun, BackupThatCannotBeMadeStopsTheRunWithCodeThree) {
  fs.put("C:\\DF.CTL", "C:\\A\r\nC:\\B\r\n");
  fs.put("C:\\A\\FILES.BBS", "ONE.ZIP first\r\n");
  fs.put("C:\\B\\FILES.BBS", "TWO.ZIP second\r\n");
  fs.refuse_replace("C:\\A\\FILES.BAK");
  EXPECT_EQ(run(), 3);
  EXPECT_NE(con.transcript().find("FILES.BAK File Not Found!!!!"), std::string::npos);
  EXPECT_EQ(fs.get("C:\\A\\FILES.BBS"), "ONE.ZIP first\r\n");
  EXPECT_EQ(fs.get("C:\\B\\FILES.BBS"), "TWO.ZIP second\r\n");  // not worked on
  EXPECT_FALSE(fs.get("C:\\B\\FILES.BAK"));
}

TEST_F(CntprepRun, ListingThatCannotBeRewrittenIsReportedWithCodeThree) {
  fs.put("C:\\DF.CTL", "C:\\A\r\n");
  fs.put("C:\\A\\FILES.BBS", "ONE.ZIP first\r\n");
  fs.refuse_replace("C:\\A\\FILES.BBS");
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(fs.get("C:\\A\\FILES.BBS"), "ONE.ZIP first\r\n");
  EXPECT_EQ(fs.get("C:\\A\\FILES.BAK"), "ONE.ZIP first\r\n");
}

}  // namespace
}  // namespace vk
