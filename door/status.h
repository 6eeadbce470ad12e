// The operator's status bar (win1), the caller's status screen with the free
// space or time line, the protocol menu (online) and the free-space check
// (free_check).
#pragma once

#include <cstdint>

#include "door/account.h"
#include "door/caller_console.h"
#include "door/settings.h"
#include "door/visit_end.h"
#include "door/visit_time.h"
#include "formats/protocol_rec.h"
#include "platform/console.h"
#include "platform/files.h"

namespace vk {

class Status {
 public:
  // The upload drive's free space and what the caller can fetch in the time
  // left. 64-bit: a 32-bit product of clusters and cluster size wraps on
  // today's disks.
  struct Space {
    std::uint64_t dfree = 0;      // free bytes of the upload drive
    std::uint64_t dest_free = 0;  // free upload space, units of 1000 bytes
    std::uint64_t max_k = 0;      // kilobytes downloadable in the time left
  };

  // `chosen` is the visit's protocol (profig), which the menu fills in.
  Status(FileSystem& files, Console& screen, const Settings& settings, const Account& account,
         VisitTime& time, CallerConsole& console, VisitEnd& end, protocol_rec& chosen)
      : files_(files),
        screen_(screen),
        settings_(settings),
        account_(account),
        time_(time),
        console_(console),
        end_(end),
        chosen_(chosen) {}

  void bar();  // win1: the operator's status bar on the local screen
  // The status screen, then the protocol menu: the chosen protocol, its
  // name cut to 9 characters.
  void online();
  // The upload drive's space and the caller's capacity, measured now.
  Space free_check();
  // The figures of the last free_check.
  const Space& space() const { return space_; }

 private:
  void status_screen();  // the title, the caller's status and the space or time left
  void protocol_menu();  // the protocols offered and the caller's choice

  FileSystem& files_;
  Console& screen_;
  const Settings& settings_;
  const Account& account_;
  VisitTime& time_;
  CallerConsole& console_;
  VisitEnd& end_;
  protocol_rec& chosen_;
  Space space_;
};

}  // namespace vk
