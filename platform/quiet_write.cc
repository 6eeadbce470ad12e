/*
 * Writes to descriptors in two ways: a single write with SIGPIPE held back, so that a vanished
 * reader shows only as EPIPE, and a loop that carries on until every byte is out.
 */
#include "platform/quiet_write.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace vk {

ssize_t quiet_write(int fd, const void* data, std::size_t size) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t n = ::write(fd, data, size);
  // The signal calls below may change errno, and the caller needs the write's own value.
  const int saved_errno = errno;
  if (n < 0 && saved_errno == EPIPE && !sigismember(&old, SIGPIPE)) {
    // Take back the SIGPIPE this write raised before unblocking it.
    timespec zero{0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = saved_errno;
  return n;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace vk
