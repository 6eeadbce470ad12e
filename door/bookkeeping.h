// Booking what really went and came: download counters, logs, points and
// totals for a download; thanks, totals, credit, time payback, the listing
// line and the file record for an upload; and the description entry.
//
// Several nodes book against the same USERS.DIL, FILES.BBS and FILES.DIL.
// Every read-modify-write holds a lock on the record or listing from the
// read to the write, and every append is a single write, so no node's
// booking can be lost to another's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/account.h"
#include "door/caller_console.h"
#include "door/settings.h"
#include "door/transfer_list.h"
#include "door/visit_time.h"
#include "formats/protocol_rec.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace vk {

class Bookkeeping {
 public:
  // What the bookings have the visit's other steps do.
  class Steps {
   public:
    virtual void log(std::string_view text) = 0;      // a line of the system log
    virtual void alert(const std::string& text) = 0;  // the sysop told of a fault

   protected:
    ~Steps() = default;
  };

  // `protocol` is the visit's chosen protocol (profig), named in the log
  // lines.
  Bookkeeping(FileSystem& files, Clock& clock, const Settings& settings, Account& account,
              VisitTime& time, CallerConsole& console, const protocol_rec& protocol, Steps& steps)
      : files_(files),
        clock_(clock),
        settings_(settings),
        account_(account),
        time_(time),
        console_(console),
        protocol_(protocol),
        steps_(steps) {}

  // update_download: the download `entry`, as the search found it, booked:
  // its counter in FILES.BBS, the logs, its uploader paid, the caller
  // charged and counted.
  void book_download(const TransferEntry& entry);
  // update_upload: the upload `entry` (its listing line in `path`) listed
  // and booked: the caller thanked, counted and rewarded in points and time.
  void book_upload(const TransferEntry& entry);

  // get_description: the description the caller types, up to 4 screen
  // lines, without the line end.
  std::string description();

  // Appends a line to a log, whole or not at all; the sysop is told of a
  // line that cannot be written.
  void append_log(const std::string& path, const std::string& line);

 private:
  // The upload's FILES.DIL record and FILES.BBS line; false, and the caller
  // and the sysop told, when they cannot be written.
  bool list_upload(const TransferEntry& entry);
  // The download or upload log line of `entry`.
  std::string booking_line(const TransferEntry& entry) const;
  // update_external: the caller's counts and time back into EXITINFO.BBS.
  void hand_back();

  FileSystem& files_;
  Clock& clock_;
  const Settings& settings_;
  Account& account_;
  VisitTime& time_;
  CallerConsole& console_;
  const protocol_rec& protocol_;
  Steps& steps_;
};

}  // namespace vk
