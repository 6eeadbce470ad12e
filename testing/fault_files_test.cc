/*
 * Sets faults on an in-memory file system, makes the calls a program would make, and checks the
 * answers, the reason left in last_fault and the bytes the files hold afterwards. Each test builds
 * its own file system, so no fault or write count carries over. Within a test the order matters,
 * since a fault works only on calls made after it is set.
 */
#include "testing/fault_files.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

// Each fault meets the file it names, in any spelling, and no other.
TEST(FaultFileSystem, FaultsMeetTheirFileOnly) {
  FaultFileSystem fs;
  fs.put("C:\\A\\ONE.DAT", "one");
  fs.put("C:\\A\\TWO.DAT", "two");
  fs.refuse_open("a\\one.dat", OpenMode::update);
  fs.open_read_only("C:\\A\\TWO.DAT");
  fs.refuse_replace("C:\\A\\ONE.DAT");
  EXPECT_EQ(fs.open("C:\\A\\ONE.DAT", OpenMode::update), nullptr);
  // The refusal is kept per file and mode, so refusing updates leaves reading open.
  EXPECT_NE(fs.open("C:\\A\\ONE.DAT", OpenMode::read), nullptr);
  std::unique_ptr<File> two = fs.open("c:\\a\\two.dat", OpenMode::update);
  ASSERT_NE(two, nullptr);
  EXPECT_FALSE(two->write("x"));
  EXPECT_FALSE(fs.replace_file("C:\\A\\ONE.DAT", "new"));
  // Read only binds the handle that open gives for update; replacing the whole file does not go
  // through such a handle and still works.
  EXPECT_TRUE(fs.replace_file("C:\\A\\TWO.DAT", "new"));
  EXPECT_EQ(fs.get("C:\\A\\ONE.DAT"), "one");
  EXPECT_EQ(fs.get("C:\\A\\TWO.DAT"), "new");
}

// Each fault gives its reason, for the message that names it; a refused
// read refuses read_file too.
TEST(FaultFileSystem, FaultsGiveTheirReasons) {
  FaultFileSystem fs;
  fs.put("C:\\ONE.DAT", "one");
  fs.put("C:\\TWO.DAT", "two");
  fs.refuse_open("C:\\ONE.DAT", OpenMode::read);
  EXPECT_FALSE(fs.read_file("C:\\ONE.DAT"));
  EXPECT_EQ(fs.last_fault(), FileFault::denied);
  // A second fault on the same file, under another mode and with its own reason.
  fs.refuse_open("C:\\ONE.DAT", OpenMode::update, FileFault::too_many_open);
  EXPECT_EQ(fs.open("C:\\ONE.DAT", OpenMode::update), nullptr);
  EXPECT_EQ(fs.last_fault(), FileFault::too_many_open);
  EXPECT_EQ(fs.open("C:\\NONE.DAT", OpenMode::read), nullptr);
  EXPECT_EQ(fs.last_fault(), FileFault::missing);
  fs.open_read_only("C:\\TWO.DAT");
  std::unique_ptr<File> two = fs.open("C:\\TWO.DAT", OpenMode::update);
  ASSERT_NE(two, nullptr);
  EXPECT_FALSE(two->append("x"));
  EXPECT_EQ(fs.last_fault(), FileFault::read_only);
  fs.fail_write(1);
  EXPECT_FALSE(fs.open("C:\\NEW.DAT", OpenMode::create)->write("x"));
  EXPECT_EQ(fs.last_fault(), FileFault::full);
  EXPECT_EQ(because(fs.last_fault()), " (the disk is full)");
  EXPECT_EQ(because(FileFault::unknown), "");
}

TEST(FaultFileSystem, TheNthWriteFailsAndChangesNothing) {
  FaultFileSystem fs;
  // Writes and appends share one count: a is 1, b is 2, c is 3 and fails, d is 4 and succeeds,
  // which leaves "abd".
  fs.fail_write(3);
  std::unique_ptr<File> f = fs.open("LOG.TXT", OpenMode::create);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->write("a"));
  EXPECT_TRUE(f->append("b"));
  EXPECT_FALSE(f->write("c"));
  EXPECT_TRUE(f->append("d"));
  EXPECT_EQ(fs.get("LOG.TXT"), "abd");
}

TEST(FaultFileSystem, SpaceAsGivenAndTheAskedPathKept) {
  FaultFileSystem fs;
  EXPECT_EQ(fs.free_space("C:\\"), MemFileSystem().free_space("C:\\"));
  // An unknown amount is itself a set answer, distinct from no report at all.
  fs.report_space(std::nullopt);
  EXPECT_EQ(fs.free_space("D:\\UP"), std::nullopt);
  EXPECT_EQ(fs.space_asked, "D:\\UP");
  fs.report_space(512);
  EXPECT_EQ(fs.free_space("C:\\"), 512u);
}

// The other process acts once, after the first such call on that file.
TEST(FaultFileSystem, AnotherProcessActsBetweenTwoCalls) {
  FaultFileSystem fs;
  int acted = 0;
  fs.after_first(FaultFileSystem::Call::exists, "USERS.DIL", [&] {
    ++acted;
    fs.put("USERS.DIL", "theirs");
  });
  EXPECT_FALSE(fs.exists("OTHER.DIL"));
  // The answer is settled before the action puts the file there, so this call says false and the
  // next one true.
  EXPECT_FALSE(fs.exists("c:\\users.dil"));
  EXPECT_TRUE(fs.exists("USERS.DIL"));
  EXPECT_EQ(acted, 1);

  fs.put("A.TMP", "new");
  // The fault goes by the old name. Had the action run before the rename, A.DAT would hold
  // "again".
  fs.after_first(FaultFileSystem::Call::rename, "A.TMP", [&] { fs.put("A.TMP", "again"); });
  EXPECT_TRUE(fs.rename("A.TMP", "A.DAT", false));
  EXPECT_EQ(fs.get("A.DAT"), "new");
  EXPECT_EQ(fs.get("A.TMP"), "again");
}

}  // namespace
}  // namespace vk
