// Bad input and faults, with the real door: a full disk under the upload
// directory and the logs, and visits killed at any moment of their bookings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "door/transfer_bbs.h"
#include "formats/file_rec.h"

namespace vk::testing {
namespace {

// A small file system for a test at `dir`: a tmpfs of 64 KiB when this
// process may mount one, in a mount namespace of its own (as root, or as
// root of a user namespace of its own) so that nothing outlives the test.
// Otherwise nothing is mounted and mounted() is false.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& dir) : dir_(dir) {
    mounted_ = own_mounts() && mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  static bool write_proc(const char* file, const std::string& text) {
    int fd = open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
  }
  static bool own_mounts() {
    static int state = 0;  // once per process: 1 done, -1 not possible
    if (state != 0) return state > 0;
    state = -1;
    if (unshare(CLONE_NEWNS) != 0) {
      const uid_t uid = getuid();
      const gid_t gid = getgid();
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
      write_proc("/proc/self/setgroups", "deny");
      if (!write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    state = 1;
    return true;
  }
  std::string dir_;
  bool mounted_ = false;
};

// Text lines of `line` (CR LF each) up to exactly `size` bytes, the last
// line padded: a file whose next line does not fit in its last block.
std::string lines_of(std::string_view line, std::size_t size) {
  std::string out;
  while (out.size() + 2 * (line.size() + 2) <= size) out += std::string(line) + "\r\n";
  out += std::string(size - out.size() - 2, '.') + "\r\n";
  return out;
}

// Fills the file system of `dir` to its last byte.
void fill(const std::string& dir) {
  int fd = open((dir + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {
  }
  close(fd);
}

// The upload directory D:\NEW and the logs on a full disk: the announced
// upload is not thanked or paid, no file keeps part of a line or record,
// and the sysop reads why on standard error. Once there is room again the
// next visit's lines and records follow the old ones whole.
TEST(FullDisk, NothingTornNothingPaidTheSysopTold) {
  TransferBbs bbs;
  TempBbs drive_d;
  SmallFileSystem small(drive_d.dir());
  const std::string d = drive_d.dir();
  drive_d.make_dir("NEW");
  std::string dil;
  for (int n = 0; n < 80; ++n) dil += encode(file_rec{"F" + std::to_string(n), "", 1});
  ASSERT_EQ(dil.size(), 4080u);  // 16 bytes short of a block
  const std::string listing = lines_of("OLD.ZIP [000] A file from before", 4090);
  const std::string log = lines_of("1-Jan-94 10:00  An old line", 4095);
  drive_d.write("NEW/FILES.DIL", dil);
  drive_d.write("NEW/FILES.BBS", listing);
  drive_d.write("SYSTEM.LOG", log);
  drive_d.write("UP.LOG", log);
  drive_d.write("NEW/NEWFILE.ZIP", std::string(100, 'n'));

  bbs.config.up_dir = "D:\\NEW";
  bbs.config.system_log = "D:\\SYSTEM.LOG";
  bbs.config.upload_log = "D:\\UP.LOG";
  bbs.proto.blind = 0;
  bbs.proto.p[1][1] = "";
  bbs.protocol_log({log_line("Z", 100, d + "/NEW/NEWFILE.ZIP")});
  bbs.write_setup();
  DoorOptions o = bbs.options({"-u"});
  o.env["VESKALIN_DRIVE_D"] = d;
  o.stderr_path = bbs.path("ERRORS.TXT");
  if (small.mounted()) {
    fill(d);
  } else {
    // No mount here: every file the door writes stops at 4096 bytes, which
    // is where the files above run out of room.
    std::printf("(no tmpfs can be mounted here: a file size limit makes the full disk)\n");
    o.file_size_limit = 4096;
  }
  {
    DoorProcess door(bbs, o);
    door.send("Z");
    await(door, "(All uploads must be identified prior to transfer)\n\r");
    door.send("NEWFILE.ZIP\rA new file for the full disk\rS");
    EXPECT_EQ(door.wait(), 0);
    std::string seen = plain(door.caller_bytes());
    EXPECT_EQ(seen.find("successfully received"), std::string::npos);
    EXPECT_NE(seen.find("NEWFILE.ZIP cannot be listed now; no points are given for it."),
              std::string::npos);
    EXPECT_NE(door.transcript().find("NEWFILE.ZIP not booked: D:\\NEW\\FILES.DIL cannot be written"),
              std::string::npos);
  }
  // Sizes first, so that a failure does not print whole files.
  EXPECT_EQ(drive_d.read("NEW/FILES.DIL").value_or("").size(), dil.size());
  EXPECT_EQ(drive_d.read("NEW/FILES.BBS").value_or("").size(), listing.size());
  EXPECT_EQ(drive_d.read("SYSTEM.LOG").value_or("").size(), log.size());
  EXPECT_EQ(drive_d.read("UP.LOG").value_or("").size(), log.size());
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 20);
  std::string errors = bbs.read("ERRORS.TXT").value_or("");
  EXPECT_NE(errors.find("veskalin: NEWFILE.ZIP not booked: D:\\NEW\\FILES.DIL cannot be written "
                        "(is the disk full?)\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("veskalin: D:\\SYSTEM.LOG cannot be written (is the disk full?); the line "
                        "was: "),
            std::string::npos)
      << errors;

  // Room again: the same upload is booked, each file's old bytes kept.
  if (small.mounted()) {
    ASSERT_EQ(unlink((d + "/FILLER").c_str()), 0);
  }
  o.file_size_limit = 0;
  DoorProcess again(bbs, o);
  again.send("Z");
  await(again, "(All uploads must be identified prior to transfer)\n\r");
  again.send("NEWFILE.ZIP\rA new file for the full disk\rS");
  EXPECT_EQ(again.wait(), 0);
  std::string now = drive_d.read("NEW/FILES.DIL").value_or("");
  ASSERT_EQ(now.size(), dil.size() + file_rec_size);
  EXPECT_TRUE(now.compare(0, dil.size(), dil) == 0);
  EXPECT_EQ(decode_file_recs(now).back(), (file_rec{"NEWFILE", "JOHN SMITH", 3}));
  EXPECT_EQ(drive_d.read("NEW/FILES.BBS"), listing + "NEWFILE.ZIP A new file for the full disk\r\n");
  std::string system_log = drive_d.read("SYSTEM.LOG").value_or("");
  ASSERT_GT(system_log.size(), log.size());
  EXPECT_TRUE(system_log.compare(0, log.size(), log) == 0);
  EXPECT_NE(system_log.find("  VESKALIN entered by JOHN SMITH\r\n", log.size()), std::string::npos);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(system_log[log.size()])));
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 24);
}

}  // namespace
}  // namespace vk::testing
