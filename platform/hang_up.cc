#include "platform/hang_up.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace vk {
namespace {

volatile sig_atomic_t caught = 0;
int wake[2] = {-1, -1};  // written once by the handler, never read

void on_hang_up(int sig) {
  if (caught == 0) caught = sig;
  if (wake[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(wake[1], &byte, 1);
    (void)ignored;
  }
}

}  // namespace

void catch_hang_up_signals() {
  if (wake[0] < 0 && ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  struct sigaction act {};
  act.sa_handler = on_hang_up;
  sigemptyset(&act.sa_mask);
  // Interrupted system calls go on: the signal is acted on where the door
  // looks for it, never by a read or lock failing half-way.
  act.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP}) ::sigaction(sig, &act, nullptr);
}

int hang_up_signal() { return caught; }

int hang_up_fd() { return wake[0]; }

}  // namespace vk
