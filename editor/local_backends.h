// The real backends a sysop tool runs on: the local console, the host file
// system with the drive map from the environment, and the system clock.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_files.h"

namespace vk {

struct LocalBackends {
  LocalBackends();

  // The terminal when standard output is one, else the transcript on
  // standard output; a terminal that cannot be taken over (too small, say)
  // falls back to the transcript, with the reason printed first.
  std::unique_ptr<Console> console;
  bool terminal;  // the console is the full-screen terminal
  // Unmapped drives are reported once on the console.
  HostFileSystem files;
  SystemClock clock;
};

}  // namespace vk
