#include <gtest/gtest.h>

#include "formats/bytes.h"
#include "testing/fault_files.h"
#include "veskedit/veskedit_fixture.h"

namespace vk {
namespace {

struct FileEditor : VeskeditTest {
  // C:\A holds FOO twice (as FOO and foo), BAR and a deleted record; C:\B
  // holds FOO and FOOBAR; C:\MISSING is not there.
  void base() { base(fs); }
  static void base(MemFileSystem& fs) {
    fs.put("VESKALIN.CFG", encode(config_rec{}));
    fs.put("DF.CTL", "C:\\A\r\nC:\\MISSING\r\nC:\\B\r\n");
    fs.put("C:\\A\\FILES.DIL", file_bytes("FOO", "", 1) + file_bytes("BAR", "Ann", 2) +
                                   file_bytes("foo", "Bob", 3) + deleted("GONE", "Cy", 9));
    fs.put("C:\\A\\FILES.BBS", "FOO.ZIP [000] a file\r\nBAR.ZIP [001] another\r\n");
    fs.put("C:\\B\\FILES.DIL", file_bytes("FOO", "Cy", 4) + file_bytes("FOOBAR", "", 0));
  }
  static std::string deleted(const std::string& name, const std::string& up, int point) {
    std::string r = file_bytes(name, up, point);
    r[0] = '\0';
    return r;
  }
  std::string a() const { return *fs.get("C:\\A\\FILES.DIL"); }
  file_rec a_record(int n) const { return decode_file_rec(a().substr(n * file_rec_size)); }
};

TEST_F(FileEditor, FindsEveryOccurrenceInEveryDirectoryInTurn) {
  base();
  const auto before = files();
  EXPECT_EQ(run("2foo.zip\rnnnn" + Esc + "Q"), 0);
  EXPECT_EQ(offers("   Is it "),
            (std::vector<std::string>{"C:\\A\\FOO", "C:\\A\\foo", "C:\\B\\FOO", "C:\\B\\FOOBAR"}));
  EXPECT_TRUE(shown("File not found, ESC to Abort, any key for another  "));
  EXPECT_EQ(files(), before);
}

TEST_F(FileEditor, TheSearchTextIsCutAtItsFirstBlankOrDot) {
  struct Case {
    std::string typed;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"bar.zip", {"C:\\A\\BAR", "C:\\B\\FOOBAR"}},
      {"OBA ZIP", {"C:\\B\\FOOBAR"}},
      {"FOOBAR.", {"C:\\B\\FOOBAR"}},
      {"FOOBARBAZ", {}},  // more than 8 characters: nothing
      {".ZIP",
       {"C:\\A\\FOO", "C:\\A\\BAR", "C:\\A\\foo", "C:\\A\\", "C:\\B\\FOO", "C:\\B\\FOOBAR"}},
  };
  for (const Case& c : cases) {
    VeskeditRun r;
    base(r.fs);
    EXPECT_EQ(r.run("2" + c.typed + "\r" + std::string(c.offered.size(), 'n') + Esc + "Q"), 0);
    EXPECT_EQ(r.offers("   Is it "), c.offered) << c.typed;
  }
}

TEST_F(FileEditor, UploaderAndPriceAreSavedInPlace) {
  base();
  const auto before = files();
  EXPECT_EQ(run("2BAR\ryZed\r7\r" + F1 + "Q"), 0);
  std::string expected = before.at("C:\\A\\FILES.DIL");
  put_text(expected, file_rec_size + 9, 40, "Zed");
  put_i16(expected, file_rec_size + 49, 7);
  EXPECT_EQ(a(), expected);
  auto after = files();
  after.erase("C:\\A\\FILES.DIL");
  auto others = before;
  others.erase("C:\\A\\FILES.DIL");
  EXPECT_EQ(after, others);  // FILES.BBS and the other directory as they were
}

TEST_F(FileEditor, F2MarksTheRecordDeletedKeepingItsFields) {
  base();
  EXPECT_EQ(run("2foo\rnyZed" + F2 + "y" + "Q"), 0);
  std::string expected = file_bytes("foo", "Zed", 3);
  expected[0] = '\0';
  EXPECT_EQ(a().substr(2 * file_rec_size, file_rec_size), expected);
  EXPECT_TRUE(shown("Delete this file? (Y/N) "));
  // Any other answer writes what was changed so far.
  EXPECT_EQ(run("2BAR\ry\r12" + F2 + "n" + "Q"), 0);
  EXPECT_EQ(a_record(1), (file_rec{"BAR", "Ann", 12}));
  EXPECT_EQ(run("2BAR\ry" + F2 + Esc + "Q"), 0);
  EXPECT_EQ(a_record(1), (file_rec{"BAR", "Ann", 12}));
  EXPECT_EQ(*fs.get("C:\\A\\FILES.BBS"), "FOO.ZIP [000] a file\r\nBAR.ZIP [001] another\r\n");
}

TEST_F(FileEditor, AnEmptySearchFindsDeletedRecordsToo) {
  base();
  EXPECT_EQ(run("2\rnnny" + F2 + "y" + "Q"), 0);
  EXPECT_EQ(offers("   Is it "),
            (std::vector<std::string>{"C:\\A\\FOO", "C:\\A\\BAR", "C:\\A\\foo", "C:\\A\\"}));
  EXPECT_EQ(a().substr(3 * file_rec_size), deleted("GONE", "Cy", 9));
}

TEST_F(FileEditor, FieldsAndTheirKeys) {
  struct Case {
    std::string keys;  // after the record is confirmed
    file_rec saved;
  };
  const Case cases[] = {
      {"Zed" + F1, {"BAR", "Ann", 2}},     // F1 in the uploader keeps it
      {"\r5" + F1, {"BAR", "Ann", 5}},     // F1 in the price takes it
      {"\r-1\r" + F1, {"BAR", "Ann", 2}},  // refused
      {"\r32000" + F1, {"BAR", "Ann", 2}},
      {"\r40\rZ" + PgUp + "Y" + F1, {"BAR", "Z", 40}},  // PgUp leads to the uploader
      {"Bo" + PgDn + PgUp + F1, {"BAR", "Bo", 2}},
      {"\r4" + Esc, {"BAR", "Ann", 2}},
  };
  for (const Case& c : cases) {
    VeskeditRun r;
    base(r.fs);
    r.run("2BAR\ry" + c.keys + "Q");
    EXPECT_EQ(decode_file_rec(r.fs.get("C:\\A\\FILES.DIL")->substr(file_rec_size)), c.saved)
        << testing::PrintToString(c.keys);
  }
}

TEST_F(FileEditor, ARecordMovedMeanwhileIsNotWritten) {
  base();
  // While the record is on the screen the database is purged elsewhere:
  // BAR is now the first record.
  con.at_read[6] = [&] {
    fs.put("C:\\A\\FILES.DIL", file_bytes("BAR", "Ann", 2) + file_bytes("foo", "Bob", 3));
  };
  EXPECT_EQ(run("2BAR\ry\r9" + F1 + " Q"), 0);
  EXPECT_EQ(a(), file_bytes("BAR", "Ann", 2) + file_bytes("foo", "Bob", 3));
  EXPECT_TRUE(shown("FILES.DIL has changed: the record was NOT saved"));
}

TEST_F(FileEditor, AMissingControlFileEndsTheProgram) {
  base();
  fs.remove("DF.CTL");
  const auto before = files();
  EXPECT_EQ(run("2foo\rQ"), 0);
  EXPECT_TRUE(shown(" File Directory LIST file not found....\r\n"));
  EXPECT_EQ(con.reads.size(), 5u);  // the menu's '2', the search text and Enter
  EXPECT_EQ(files(), before);
  EXPECT_EQ(clock.now().second, 2 + 3);  // "Control File Not Found", then the message
  EXPECT_NE(v.farewell().find("(DF.CTL)"), std::string::npos);
}

}  // namespace
}  // namespace vk
