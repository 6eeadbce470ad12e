/*
 * Keeps the caller's remaining minutes and the time stamped on log lines. count_for picks a way of
 * counting and update applies it to the clock, so log_on, set_left or start_counting must first
 * supply what that way counts from.
 */
#include "door/visit_time.h"

#include "formats/text.h"

namespace vk {

VisitTime::Count VisitTime::count_for(int port, int bbs_type) {
  if (port == 0) return Count::fixed;
  if (bbs_type == 0) return Count::from_log_on;
  if (bbs_type == 1) return Count::minute_steps;
  return Count::kept;
}

void VisitTime::log_on(int hour, int minute, int limit_minutes) {
  log_hour_ = hour;
  log_minute_ = minute;
  limit_minutes_ = limit_minutes;
}

void VisitTime::start_counting() { seen_minute_ = clock_.now().minute; }

int VisitTime::update(Count count) {
  if (count == Count::fixed) {
    left_ = 35;
    return left_;
  }
  const LocalTime now = clock_.now();
  if (count == Count::minute_steps) {
    if (now.minute != seen_minute_) {
      // One step per observed change, however far the clock has moved: from 10:05 to 10:09 takes
      // off one minute, not four.
      --left_;
      seen_minute_ = now.minute;
    }
  } else if (count == Count::from_log_on) {
    int hour = now.hour;
    if (hour < log_hour_) hour += 24;  // past midnight since log-on
    // Log-on 23:50 with 60 minutes, read at 00:10: 1490 - 1450 leaves 40. Past the limit the
    // result goes negative.
    left_ = (log_hour_ * 60 + log_minute_ + limit_minutes_) - (hour * 60 + now.minute);
  }
  return left_;
}

void VisitTime::mark() {
  const LocalTime now = clock_.now();
  marked_hour_ = now.hour;
  marked_minute_ = now.minute;
}

std::string VisitTime::stamp() const {
  return strprintf("%02d:%02d", marked_hour_, marked_minute_);
}

}  // namespace vk
