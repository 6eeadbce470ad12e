// The protocol launch: the chosen protocol's command words with the visit's
// values filled in, run as a child program on the caller's link (an upload
// in the upload directory, where the program puts what it receives), then
// the outcome read from the transfer log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/caller_console.h"
#include "door/command_runner.h"
#include "door/settings.h"
#include "door/transfer_list.h"
#include "door/transfer_log.h"
#include "door/visit_time.h"
#include "formats/protocol_rec.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vk {

class Launch {
 public:
  // What the launch has the visit's other steps do.
  class Steps {
   public:
    virtual void status_bar() = 0;                    // win1, before the program starts
    virtual void log(std::string_view text) = 0;      // a line of the system log
    virtual void alert(const std::string& text) = 0;  // the sysop told of a fault
    // The tape's single restore run, and its copies into place, when the
    // restores were queued for the run before the transfer.
    virtual void restore_before_transfer() = 0;
    // check_zlog: the transfer log's lines of the run, and every entry of
    // the transfer list settled; `readback` is what the program returned.
    virtual void check_log(int readback) = 0;

   protected:
    ~Steps() = default;
  };

  Launch(FileSystem& files, Console& screen, Processes& processes, const Settings& settings,
         const TransferList& transfers, const VisitTime& time, CallerConsole& console,
         TransferLog& log, CommandRunner& runner, Steps& steps)
      : files_(files),
        screen_(screen),
        processes_(processes),
        settings_(settings),
        transfers_(transfers),
        time_(time),
        console_(console),
        log_(log),
        runner_(runner),
        steps_(steps) {}

  // The words of `protocol`'s command for the visit's direction with its
  // placeholders filled in: %1 the caller's line speed `baud`, %2 the
  // port, %3 the host paths of the transfer list, %4 "@" and the batch list
  // file, %5 the upload directory, %6 the minutes left. Any other percent
  // sign stands for itself.
  std::vector<std::string> command_words(const protocol_rec& protocol, std::int32_t baud) const;

  // transfer: runs `protocol` for the caller on a line of speed `baud` and
  // tells the caller how it went; the transfer log is then read when the
  // protocol writes one (log types 1 and 3). Returns what the program
  // returned (readback).
  int transfer(const protocol_rec& protocol, std::int32_t baud);

 private:
  FileSystem& files_;
  Console& screen_;
  Processes& processes_;
  const Settings& settings_;
  const TransferList& transfers_;
  const VisitTime& time_;
  CallerConsole& console_;
  TransferLog& log_;
  CommandRunner& runner_;
  Steps& steps_;
};

}  // namespace vk
