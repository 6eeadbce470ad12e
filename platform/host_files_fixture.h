// The real file system's test area: a drive C with a subdirectory, a
// directory outside every drive, and what the host files' suites share.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/host_files.h"
#include "testing/temp_dir.h"

namespace vk {

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    dir_.mkdir("c");
    dir_.mkdir("c/sub");
    dir_.mkdir("outside");
    drives_.host['C' - 'A'] = dir_ / "c";
  }
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }

  HostFileSystem fs() { return HostFileSystem(drives_); }

  TempDir dir_;
  DriveMap drives_;
  std::string old_cwd_;
};

// The names in a directory of the test area, "." and ".." left out, and
// the lock file that replacements keep there.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> all;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (std::string_view n = e->d_name; n != "." && n != ".." && n != directory_lock_file)
      all.push_back(e->d_name);
  if (d) closedir(d);
  return all;
}

inline ino_t inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Waits up to ms for a byte on fd.
inline bool byte_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// A run in another process stopped in the middle of a replacement with a
// back-up, its new listing half made: it has signalled on `ready` and waits
// for ever. `flush` as CNTPREP's.
inline pid_t stopped_in_replacement(const DriveMap& drives, int ready) {
  pid_t pid = fork();
  if (pid == 0) {
    HostFileSystem g(drives);
    g.replace_with_backup_from(
        "C:\\FILES.BBS", "C:\\FILES.BAK",
        [&](const FileSystem::Put& put) {
          char c = 'R';
          if (!put("half a new listing") || write(ready, &c, 1) != 1) _exit(1);
          for (;;) pause();
          return true;
        },
        FileSystem::Flush::by_system);
    _exit(1);
  }
  return pid;
}

// A child process, killed and reaped at kill_now or when the test ends,
// however it ends.
class KilledAtEnd {
 public:
  explicit KilledAtEnd(pid_t pid) : pid_(pid) {}
  ~KilledAtEnd() { kill_now(); }
  KilledAtEnd(const KilledAtEnd&) = delete;
  KilledAtEnd& operator=(const KilledAtEnd&) = delete;
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

}  // namespace vk
