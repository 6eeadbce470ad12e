// The visit's time: the minutes the caller has left (what the door calls
// time_left, kept by timer) and the time of day the logs are stamped with
// (mark_time's hcr and hcm).
#pragma once

#include <string>

#include "platform/clock.h"

namespace vk {

class VisitTime {
 public:
  // How the minutes left follow the clock.
  enum class Count {
    fixed,         // no caller on a line: 35 minutes, whatever the clock says
    from_log_on,   // EXITINFO.BBS: the log-on time plus the limit, less the time now
    minute_steps,  // DORINFO1.DEF: one minute off for each change of the clock's minute
    kept,          // another BBS type: the minutes stay as they are
  };

  // The count of a visit on COM port `port` (0: none) of a BBS of type
  // `bbs_type` (0 EXITINFO.BBS, 1 DORINFO1.DEF).
  static Count count_for(int port, int bbs_type);

  explicit VisitTime(Clock& clock) : clock_(clock) {}

  // EXITINFO.BBS's log-on time (log_hour, log_min) and the call's time
  // limit in minutes (tmlimit), which from_log_on counts from.
  void log_on(int hour, int minute, int limit_minutes);
  // The minutes left as a drop file or the door sets them.
  void set_left(int minutes) { left_ = minutes; }
  void add(int minutes) { left_ += minutes; }
  // The minute steps start from the clock's minute now (hold_time).
  void start_counting();
  // timer: the minutes left by the clock, counted as `count` says.
  int update(Count count);
  int left() const { return left_; }

  // mark_time: the clock's hour and minute, kept for the log lines that
  // follow; stamp() gives them as "HH:MM".
  void mark();
  std::string stamp() const;

 private:
  Clock& clock_;
  int left_ = 0;         // time_left
  int seen_minute_ = 0;  // hold_time: the minute the last step was taken at
  int log_hour_ = 0;     // the caller's log-on time
  int log_minute_ = 0;
  int limit_minutes_ = 0;  // and time limit
  int marked_hour_ = 0;    // hcr and hcm
  int marked_minute_ = 0;
};

}  // namespace vk
