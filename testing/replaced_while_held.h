// A tool replacing a shared file while a program waits for it, as CNTPREP,
// VESKSET and the purge do: the tool holds the file's lock, the program
// (in a child process) opens the file and waits for that lock, and the tool
// renames a new file over the old one and lets the lock go. A program that
// then writes into the file it opened writes into the old one, gone from
// the directory, and its change is lost.
//
//   EXPECT_TRUE(replaced_while_held(bbs.path("FILES\\A\\FILES.BBS"), new_listing,
//                                   [&] { /* the program's step */ return 0; }));
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "testing/temp_dir.h"

namespace vk {

// Runs `step` in a child process (its result is the child's exit status)
// while the file at host path `path` is held as a replacing tool holds it;
// once the child has opened the file, `contents` are renamed over it and
// the lock is let go. Success when the child opened the file and exited
// with 0.
inline ::testing::AssertionResult replaced_while_held(const std::string& path,
                                                      std::string_view contents,
                                                      const std::function<int()>& step) {
  auto failure = [](std::string_view what) {
    return ::testing::AssertionFailure() << what << ": " << std::strerror(errno);
  };
  const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (held < 0) return failure("open " + path);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(held, F_OFD_SETLK, &whole) != 0) {
    ::close(held);
    return failure("lock " + path);
  }
  // Watched from now on: the tool's own open came before.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0) {
    ::close(held);
    return failure("inotify " + path);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The lock belongs to the open file, which the child would share.
    ::close(held);
    ::close(watch);
    ::_exit(step());
  }

  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  struct pollfd p {
    watch, POLLIN, 0
  };
  alignas(inotify_event) char events[4096];
  if (::poll(&p, 1, 30000) != 1 || ::read(watch, events, sizeof events) <= 0) {
    result = ::testing::AssertionFailure() << "the program never opened " << path;
  } else {
    write_file(path + ".new", contents);
    if (::rename((path + ".new").c_str(), path.c_str()) != 0) result = failure("rename");
  }
  ::close(held);  // the lock goes with it
  ::close(watch);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return failure("waitpid");
  if (result && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
    result = ::testing::AssertionFailure() << "the program ended with wait status " << status;
  return result;
}

}  // namespace vk
