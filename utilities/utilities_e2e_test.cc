// The batch programs as a sysop runs them: build/bin/<program> in a
// directory of real files, output redirected.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "formats/file_rec.h"
#include "formats/user_rec.h"
#include "platform/process.h"
#include "testing/run.h"

namespace vk {
namespace {

using e2e::run;

// 62 bytes: 5 line feeds, 32 blanks, the 17 characters of the text and 8 line feeds. The line
// feeds have no carriage returns, as DUMMYPRO writes them untranslated.
const std::string dummypro_output =
    "\n\n\n\n\n                                DUMMYPRO PROTOCOL\n\n\n\n\n\n\n\n";

TEST(DummyproProgram, SameOutputForAnyArgumentsAndCodeZero) {
  ASSERT_EQ(dummypro_output.size(), 62u);
  TempDir dir;
  // run() deletes its two capture files before it returns; otherwise the directory could not be
  // empty below.
  e2e::Result r = run("dummypro", {"-p2", "/dev/ttyS1", "rz", "%6"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, dummypro_output);
  // It writes no file, no transfer log in particular.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Started as a protocol program is, with the caller's link as its standard
// input and output, its text reaches the caller.
TEST(DummyproProgram, ReachesTheCallerOverTheLink) {
  int link[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
  HostProcesses processes;
  int code = processes.run({std::string(VK_BIN_DIR) + "/dummypro", "sz", "FOO.ZIP"}, link[0]);
  ::close(link[0]);
  std::string caller;
  char buf[256];
  // Reads until end of file, which comes only because link[0] is closed on both sides: the program
  // has ended and the test has closed its own copy. With that copy open, read would wait forever.
  for (ssize_t n; (n = ::read(link[1], buf, sizeof buf)) > 0;) caller.append(buf, n);
  ::close(link[1]);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(caller, dummypro_output);
}

TEST(CntprepProgram, GivesCountersKeepsBackupAndReportsFailures) {
  TempDir dir;
  write_file(dir.path() / "DF.CTL", "AREA1\r\nAREA2\r\n");
  // The last line has no line end, yet its [7] is widened to [007] and no line end is added; the
  // continuation line gets no counter.
  write_file(dir.path() / "AREA1/FILES.BBS", "FOO.ZIP  A good program\r\n  more\r\nBAR.ZIP [7] x");
  // The lower-case name is found and kept, and a counter already three digits wide stays as it is.
  write_file(dir.path() / "AREA2/files.bbs", "BAZ.ZIP [012] counted\r\n");
  e2e::Result r = run("cntprep", {}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("FILE COUNT Utility 1.0"), std::string::npos);
  EXPECT_EQ(read_file(dir.path() / "AREA1/FILES.BBS"),
            "FOO.ZIP [000] A good program\r\n  more\r\nBAR.ZIP [007] x");
  EXPECT_EQ(read_file(dir.path() / "AREA1/FILES.BAK"),
            "FOO.ZIP  A good program\r\n  more\r\nBAR.ZIP [7] x");
  EXPECT_EQ(read_file(dir.path() / "AREA2/files.bbs"), "BAZ.ZIP [012] counted\r\n");

  // A FILES.BAK that cannot be made (a directory stands in its place).
  std::filesystem::create_directory(dir.path() / "AREA1/FILES.BAK.d");
  std::filesystem::remove(dir.path() / "AREA1/FILES.BAK");
  // The directory takes the back-up's name, so the run cannot put a back-up there and must end
  // with code 3, the listing untouched.
  std::filesystem::rename(dir.path() / "AREA1/FILES.BAK.d", dir.path() / "AREA1/FILES.BAK");
  r = run("cntprep", {}, dir.path());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.output.find("FILES.BAK File Not Found!!!!"), std::string::npos);
  EXPECT_EQ(read_file(dir.path() / "AREA1/FILES.BBS"),
            "FOO.ZIP [000] A good program\r\n  more\r\nBAR.ZIP [007] x");

  std::filesystem::remove(dir.path() / "DF.CTL");
  r = run("cntprep", {}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find(" DF.CTL file not found....\r\n"), std::string::npos);
}

TEST(VesksetProgram, AddsRecordsThroughADriveAndReportsAMissingControlFile) {
  TempDir dir;
  write_file(dir.path() / "AREAS.CTL", "D:\\FILES\\UTILS\\  utilities\r\n");
  write_file(dir.path() / "drive_d/files/utils/FILES.BBS", "TOOL.ZIP x\r\nGONE.ZIP y\r\n");
  write_file(dir.path() / "drive_d/files/utils/tool.zip", "");
  // Present though empty, so entries are added, not written anew: TOOL gets a record because
  // tool.zip is on disk, GONE gets none. Without this file both would be recorded.
  write_file(dir.path() / "drive_d/files/utils/FILES.DIL", "");
  // D: is mapped to this directory, and the upper-case path in AREAS.CTL must reach the lower-case
  // one on disk.
  const std::vector<std::string> env = {"VESKALIN_DRIVE_D=" + (dir / "drive_d")};
  e2e::Result r = run("veskset", {"-fAREAS.CTL"}, dir.path(), env);
  EXPECT_EQ(r.exit_code, 0);
  std::vector<file_rec> recs =
      decode_file_recs(read_file(dir.path() / "drive_d/files/utils/FILES.DIL"));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], (file_rec{"TOOL", "", 1}));
  EXPECT_NE(r.output.find("VESKSET 1.1"), std::string::npos);

  r = run("veskset", {"-fNONE.CTL"}, dir.path(), env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find(" NONE.CTL file not found....\r\n"), std::string::npos);
}

TEST(VeskuserProgram, BuildsTheUserFileAndRemovesOnlyTheLocalProgramFile) {
  TempDir dir;
  std::string record(158, '\0');
  // A length byte: only the first 3 characters of the text after it count, so the name read back
  // is Ann.
  record[0] = 3;
  record.replace(1, 8, "Ann Smith");
  record[136] = 2;  // uploads
  record[138] = 5;  // downloads
  write_file(dir.path() / "USERS.BBS", record);
  write_file(dir.path() / "USERS.DIL", "earlier user file");
  // Lies in the working directory, so that its removal can be told from that of the program really
  // running, which must survive.
  write_file(dir.path() / "VESKUSER.EXE", "");
  e2e::Result r = run("veskuser", {}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  std::vector<user_entry> users = decode_users(read_file(dir.path() / "USERS.DIL"), 0);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].user.name, "Ann");
  EXPECT_EQ(users[0].user.credit, 7);
  EXPECT_EQ(read_file(dir.path() / "USERS.BAK"), "earlier user file");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "VESKUSER.EXE"));
  EXPECT_TRUE(std::filesystem::exists(std::string(VK_BIN_DIR) + "/veskuser"));

  std::filesystem::remove(dir.path() / "USERS.BBS");
  r = run("veskuser", {}, dir.path());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.output.find("USERS.BBS file not found, Aborting...."), std::string::npos);
  // The failed run leaves the database of the first one in place, still with its one user.
  EXPECT_EQ(decode_users(read_file(dir.path() / "USERS.DIL"), 0).size(), 1u);
}

}  // namespace
}  // namespace vk
