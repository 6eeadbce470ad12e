// Files kept on slow storage: a tape directory's files are restored by the
// sysop's restore command, either right after each request or once for all
// requests before the transfer. (CD-ROM files are copied in the selection.)
// close_out deletes every copy brought in this way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/caller_console.h"
#include "door/command_runner.h"
#include "door/file_search.h"
#include "door/settings.h"
#include "door/transfer_list.h"
#include "door/visit_time.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vk {

class TapeFetch {
 public:
  // The restore command is the configuration's tape_command, run by
  // `runner` on the caller's link; the tape and the directory are the
  // search's (the directory searched last).
  TapeFetch(CallerConsole& console, VisitTime& time, const Settings& settings,
            const FileSearch& search, TransferList& transfers, FileSystem& files,
            Processes& processes, CommandRunner& runner)
      : console_(console),
        time_(time),
        settings_(settings),
        search_(search),
        transfers_(transfers),
        files_(files),
        processes_(processes),
        runner_(runner) {}

  // fetch_from_tape: runs the restore command for `file`, or once for every
  // request of TAPE.DIL when `file` is empty; true when it succeeded, and
  // the caller then has 2 minutes more.
  bool fetch(std::string_view file);
  // The restore command's filled-in words for the requested file (none for
  // the single run before the transfer): always 12, the unused ones empty.
  std::vector<std::string> restore_words(std::string_view file) const;
  // The single restore run, and its copies into place: the entries of the
  // transfer list waiting on tape go from the upload directory into their
  // own, or are marked failed when the run failed.
  void fetch_before_transfer();

 private:
  CallerConsole& console_;
  VisitTime& time_;
  const Settings& settings_;
  const FileSearch& search_;
  TransferList& transfers_;
  FileSystem& files_;
  Processes& processes_;
  CommandRunner& runner_;
};

}  // namespace vk
