// The outside programs the door starts on the caller's link: the protocol
// programs and the sysop's restore command. They name files by host path,
// have the caller's link as their standard input and output while the door
// lets go of the port, and in debug mode each command line they are given
// goes into V_K_BUGS.LOG.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/caller_console.h"
#include "door/settings.h"
#include "platform/files.h"
#include "platform/link.h"
#include "platform/process.h"

namespace vk {

class CommandRunner {
 public:
  // `link` is the caller's link once the port is open (none before, or for
  // a caller at the console).
  CommandRunner(FileSystem& files, Processes& processes, const Settings& settings,
                CallerConsole& console, const std::unique_ptr<Link>& link)
      : files_(files), processes_(processes), settings_(settings), console_(console), link_(link) {}

  // host_name: `path` as outside programs see it; `path` itself when the
  // file system gives it no host path.
  std::string host_name(std::string_view path) const;

  // run_on_link: runs the program `words` name and returns what it
  // returned (-1 when nothing could be started). The words are split at
  // blanks into its arguments, empty ones left out. With a caller on a
  // port the program has the link while the door lets go of it; it is
  // ended when the caller hangs up or stops taking bytes, and the caller
  // is then gone for the rest of the visit.
  int run(const std::vector<std::string>& words);

  // debug_line: in debug mode (-x), the words joined by blanks as one line
  // of V_K_BUGS.LOG.
  void log_command(const std::vector<std::string>& words);

 private:
  FileSystem& files_;
  Processes& processes_;
  const Settings& settings_;
  CallerConsole& console_;
  const std::unique_ptr<Link>& link_;
};

}  // namespace vk
