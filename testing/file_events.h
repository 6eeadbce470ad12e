// Waits on what happens to the files of a directory, for tests whose
// programs tell where they are by the files they make or write: woken by
// the directory's inotify events, never by looking again after a pause.
//
//   ASSERT_TRUE(vk::e2e::await_file(bbs.path("READY")));
//   ASSERT_TRUE(vk::e2e::await_size(dir / "up/big.zip", 1000000));
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace vk::e2e {

// Waits until `ready()` gives true, looking again at each event on the
// files of `dir` (one made, written, closed, moved in or out, removed);
// false once timeout_ms have passed without it. The watch is in place
// before the first look, so no event between the two is missed.
inline bool await_in_dir(const std::filesystem::path& dir, const std::function<bool()>& ready,
                         int timeout_ms = 30000) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return ready();
  inotify_add_watch(
      fd, dir.c_str(),
      IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
  using steady = std::chrono::steady_clock;
  const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
  bool done = ready();
  while (!done) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) break;
    char events[4096];
    while (::read(fd, events, sizeof events) > 0) {
    }
    done = ready();
  }
  ::close(fd);
  return done;
}

// Waits until the file `path` is there.
inline bool await_file(const std::filesystem::path& path, int timeout_ms = 30000) {
  return await_in_dir(
      path.parent_path(), [&] { return std::filesystem::exists(path); }, timeout_ms);
}

// Waits until the file `path` holds at least `bytes` (a transfer is under
// way in it).
inline bool await_size(const std::filesystem::path& path, std::uintmax_t bytes,
                       int timeout_ms = 30000) {
  return await_in_dir(
      path.parent_path(),
      [&] {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        return !ec && size >= bytes;
      },
      timeout_ms);
}

}  // namespace vk::e2e
