// The search of one directory on its own, on the in-memory file system:
// the record lookup, the listing lookup and what they find, and the
// download time estimate.
#include "door/file_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mem_files.h"
#include "testing/file_recs.h"

namespace vk {
namespace {

control_line directory(std::string path, char marker = 0, std::string marker_text = "") {
  control_line line;
  line.path = std::move(path);
  line.marker = marker;
  line.marker_text = std::move(marker_text);
  return line;
}

struct Directory : ::testing::Test {
  Directory() {
    // Records: BAR, a deleted one, FOO, FOOD; FOO's file is not on disk.
    fs.put("C:\\FILES\\FILES.DIL",
           dil({rec("BAR", "", 1), rec("", "", 1), rec("FOO", "ANN", 3), rec("FOOD", "", 2)}));
    fs.put("C:\\FILES\\FILES.BBS",
           "BAR.ZIP [000] A bar\r\nFOO.ZIP [002] A foo\r\nFOOD.ARJ [000] Food\r\n");
    fs.put("C:\\FILES\\BAR.ZIP", std::string(100, 'b'));
    fs.put("C:\\FILES\\FOOD.ARJ", std::string(7, 'f'));
  }
  MemFileSystem fs;
  FileSearch search{fs};
};

TEST_F(Directory, AnExactRequestFindsItsRecordAndFile) {
  search.ask("bar.zip", false);
  EXPECT_EQ(search.key(), "BAR");
  EXPECT_EQ(search.name(), "bar.zip");
  search.enter(directory("C:\\FILES"));
  EXPECT_EQ(search.next_download(), Found::ready);
  EXPECT_EQ(search.found(), Found::ready);
  EXPECT_FALSE(search.more());  // an exact request takes one match
  EXPECT_EQ(search.path(), "C:\\FILES\\BAR.ZIP");
  EXPECT_EQ(search.record().point, 1);
  TransferEntry e = search.as_found(TransferEntry{});
  EXPECT_EQ(e.file, "BAR.ZIP");
  EXPECT_EQ(e.path, "C:\\FILES");
  EXPECT_EQ(e.size, 100);
  EXPECT_EQ(e.dil, 0u);
  EXPECT_EQ(e.bbs, 0u);
}

TEST_F(Directory, AListedFileThatIsNotThereIsOffLine) {
  search.ask("FOO.ZIP", false);
  search.enter(directory("C:\\FILES"));
  EXPECT_EQ(search.next_download(), Found::none);
  EXPECT_EQ(search.offline(), "FOO.ZIP");
  // A later lookup that finds nothing says nothing of it.
  search.ask("NONE", false);
  search.enter(directory("C:\\FILES"));
  EXPECT_EQ(search.next_download(), Found::none);
  EXPECT_EQ(search.offline(), "");
}

TEST_F(Directory, AWildcardStepsThroughEveryNameHoldingTheKey) {
  search.ask("FOO", true);
  search.enter(directory("C:\\FILES"));
  std::vector<std::string> seen;
  while (search.more()) {
    Found f = search.next_download();
    if (f != Found::none || !search.offline().empty()) {
      seen.push_back(search.as_found(TransferEntry{}).file + (f == Found::ready ? "" : " off"));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"FOO.ZIP off", "FOOD.ARJ"}));
  // FOOD's record is the fourth, its line the third.
  TransferEntry e = search.as_found(TransferEntry{});
  EXPECT_EQ(e.dil, 3 * file_rec_size);
  EXPECT_EQ(e.bbs, std::string("BAR.ZIP [000] A bar\r\nFOO.ZIP [002] A foo\r\n").size());
  EXPECT_EQ(e.size, 7);
}

TEST_F(Directory, ADeletedRecordIsNeverOffered) {
  // An empty key is held by every name, and the deleted record's too.
  search.ask("", true);
  search.enter(directory("C:\\FILES"));
  int matches = 0;
  while (search.more()) {
    if (search.next_download() != Found::none || !search.offline().empty()) ++matches;
  }
  EXPECT_EQ(matches, 3);
}

TEST_F(Directory, OnSlowStorageTheListedSizeIsTaken) {
  fs.put("C:\\TAPE\\FILES.DIL", dil({rec("OLD", "", 1)}));
  fs.put("C:\\TAPE\\FILES.BBS", "OLD.ZIP 5000 On tape\r\n");
  search.ask("OLD.ZIP", false);
  search.enter(directory("C:\\TAPE", '|', "T01 AND A VERY LONG LABEL"));
  EXPECT_EQ(search.next_download(), Found::slow);
  EXPECT_EQ(search.storage(), SlowStorage::tape);
  EXPECT_EQ(search.tape_info(), "T01 AND A VERY LONG");  // 19 characters
  EXPECT_EQ(search.as_found(TransferEntry{}).size, 5000);
  // A CD-ROM directory, then an ordinary one: each says its own storage.
  search.enter(directory("C:\\TAPE", '?', "D:\\DISC"));
  EXPECT_EQ(search.storage(), SlowStorage::cdrom);
  EXPECT_EQ(search.cdrom(), "D:\\DISC");
  search.enter(directory("C:\\FILES"));
  EXPECT_EQ(search.storage(), SlowStorage::none);
}

TEST_F(Directory, AnUploadNameListedAlready) {
  struct Case {
    std::string name;
    Found found;
  } cases[] = {{"food.zip", Found::listed}, {"NEW.ZIP", Found::none}, {"FOOD", Found::listed}};
  for (const Case& c : cases) {
    search.ask(c.name, false);
    search.enter(directory("C:\\FILES"));
    EXPECT_EQ(search.check_upload(), c.found) << c.name;
  }
  search.ask("X.ZIP", false);
  search.enter(directory("C:\\NOWHERE"));  // no FILES.DIL: nothing listed
  EXPECT_EQ(search.check_upload(), Found::none);
  EXPECT_FALSE(search.more());
}

TEST_F(Directory, AFileChangedBetweenDirectoriesIsReadAfresh) {
  search.ask("NEW", false);
  search.enter(directory("C:\\FILES"));
  EXPECT_EQ(search.next_download(), Found::none);
  fs.put("C:\\FILES\\FILES.DIL", dil({rec("NEW", "", 1)}));
  fs.put("C:\\FILES\\FILES.BBS", "NEW.ZIP [000] New\r\n");
  fs.put("C:\\FILES\\NEW.ZIP", "n");
  search.enter(directory("C:\\FILES"));
  EXPECT_EQ(search.next_download(), Found::ready);
}

TEST(FileSearchRequest, AWildcardEndedStaysEnded) {
  MemFileSystem fs;
  FileSearch search{fs};
  search.ask("ZIP", true);
  EXPECT_TRUE(search.wildcard());
  search.end_wildcard();
  EXPECT_FALSE(search.wildcard());
  EXPECT_TRUE(search.wildcard_ended());
  search.ask("ZIP", true);
  EXPECT_TRUE(search.wildcard_ended());
}

TEST(FileSearchRequest, TheKeyIsTheBaseNameUpperCased) {
  struct Case {
    std::string name, key;
  } cases[] = {
      {"foo.zip", "FOO"}, {"FOO", "FOO"}, {"a b.zip", "A"},
      {".zip", ""},       {"x\ry", "X"},  {std::string("n\0m", 3), "N"},
  };
  MemFileSystem fs;
  FileSearch search{fs};
  for (const Case& c : cases) {
    search.ask(c.name, false);
    EXPECT_EQ(search.key(), c.key) << c.name;
    EXPECT_EQ(search.found(), Found::none);
  }
}

TEST(DownloadTime, TheEstimate) {
  struct Case {
    std::int32_t baud;
    std::int64_t size;
    int minutes;
  } cases[] = {
      {0, 100000, 8},  // at the console, counted as 2400 bit/s: 500 seconds
      {0, 1, 1},       // less than a minute counts as one
      {2400, 0, 1},
      {2400, 35999, 2},            // each division drops its remainder
      {38400, 10000000, 52},       // a telnet speed above 32767
      {115200, 4000000000, 6944},  // twelve times the size passes 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(download_minutes(c.size, c.baud), c.minutes) << c.baud << " " << c.size;
  }
}

}  // namespace
}  // namespace vk
