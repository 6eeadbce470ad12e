/*
 * Gathers written bytes in a buffer and sends them in blocks, flushing before a key is looked for
 * so that a prompt is out before the program waits.
 */
#include "platform/transcript_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/quiet_write.h"

namespace vk {

namespace {
constexpr std::size_t most_waiting = 4096;
}  // namespace

TranscriptConsole::TranscriptConsole(int out_fd, int key_fd) : out_fd_(out_fd), key_fd_(key_fd) {}

TranscriptConsole::~TranscriptConsole() { flush(); }

void TranscriptConsole::written(std::uint8_t ch) {
  if (out_fd_ < 0) return;
  pending_ += static_cast<char>(ch);
  if (ch == '\n' || pending_.size() >= most_waiting) flush();
}

void TranscriptConsole::flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = quiet_write(out_fd_, pending_.data() + done, pending_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full non-blocking descriptor gets up to one second to take more; after that the rest is
    // dropped, so a stalled reader cannot hold the program.
    if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      if (poll(&p, 1, 1000) == 1) continue;
    }
    break;
  }
  pending_.clear();
}

bool TranscriptConsole::key_waiting() {
  flush();
  if (key_fd_ < 0 || ended_) return false;
  pollfd p{key_fd_, POLLIN, 0};
  // End of input counts as a waiting key, so that the caller goes on to read_key, which finds the
  // end and sets ended_.
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

int TranscriptConsole::read_key() {
  flush();
  if (key_fd_ < 0 || ended_) return -1;
  for (;;) {
    unsigned char c;
    ssize_t n = ::read(key_fd_, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{key_fd_, POLLIN, 0};
      poll(&p, 1, -1);
      continue;
    }
    ended_ = true;
    return -1;
  }
}

}  // namespace vk
