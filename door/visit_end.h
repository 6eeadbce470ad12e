// The end of a visit (close_out, logoff) and the system log (update_log).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "door/account.h"
#include "door/bookkeeping.h"
#include "door/caller_console.h"
#include "door/settings.h"
#include "door/tagged_files.h"
#include "door/transfer_list.h"
#include "door/visit_time.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/link.h"

namespace vk {

class VisitEnd {
 public:
  // Thrown by close_out and by stop(); the visit's driver catches it.
  struct Ended {};

  // `link` is the caller's link as the visit holds it (empty until opened).
  VisitEnd(FileSystem& files, Console& screen, Clock& clock, const Settings& settings,
           VisitTime& time, CallerConsole& console, const Account& account,
           const TransferList& transfers, const TaggedFiles& tags, Bookkeeping& bookkeeping,
           const std::unique_ptr<Link>& link)
      : files_(files),
        screen_(screen),
        clock_(clock),
        settings_(settings),
        time_(time),
        console_(console),
        account_(account),
        transfers_(transfers),
        tags_(tags),
        bookkeeping_(bookkeeping),
        link_(link) {}

  // close_out: the ready copies removed, the goodbye (or the hang-up), the
  // exit line, the port released; then the visit ends.
  [[noreturn]] void close_out();
  // The visit ends at once: no goodbye, no exit line (end_program).
  [[noreturn]] static void stop();
  // A line to the system log, with the time.
  void update_log(std::string_view text);

  // One line on how the visit went, for the sysop once the local screen is
  // gone: the caller, the files booked each way, the points left. Empty
  // when the visit ended before the caller was known, or when the caller
  // has no record in USERS.DIL (a new caller's could not be written).
  std::string visit_summary() const;

 private:
  void logoff();  // the hang-up notice and log line, DTR dropped

  FileSystem& files_;
  Console& screen_;
  Clock& clock_;
  const Settings& settings_;
  VisitTime& time_;
  CallerConsole& console_;
  const Account& account_;
  const TransferList& transfers_;
  const TaggedFiles& tags_;
  Bookkeeping& bookkeeping_;
  const std::unique_ptr<Link>& link_;
};

}  // namespace vk
