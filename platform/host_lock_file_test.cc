// The helpers that remove old files' second names off the critical path.
#include "platform/host_lock_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "testing/temp_dir.h"

namespace vk::hostfs {
namespace {

int open_descriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n - 3;  // ".", ".." and the listing's own
}

// A run replacing files faster than the device frees the old ones: each
// removal waiting keeps the directory's lock file open, so a backlog
// without bound takes every descriptor the process may have, and the
// replacements after it go without the lock (and then fail). In a child
// allowed a few dozen descriptors more than it has, 200 removals that each
// take a millisecond are handed over as fast as they come; every hold they
// were made under must have been had.
TEST(Reaper, ABacklogOfRemovalsNeverTakesEveryDescriptor) {
  TempDir dir;
  const pid_t pid = fork();
  if (pid == 0) {
    const rlim_t allowed = static_cast<rlim_t>(open_descriptors()) + 32;
    const rlimit limit{allowed, allowed};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    std::atomic<int> removed{0};
    {
      Reaper reaper([&](const std::string&) {
        usleep(1000);
        ++removed;
      });
      for (int i = 0; i < 200; ++i) {
        DirHold hold(dir.path().string());
        if (!hold.held()) _exit(1);
        reaper.remove({dir / ("gone" + std::to_string(i))}, std::move(hold));
      }
    }
    _exit(removed == 200 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a hold not had; 2: no limit set; 3: removals lost";
}

}  // namespace
}  // namespace vk::hostfs
