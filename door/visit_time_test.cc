// The visit's time: the minutes left by each way of counting them, and the
// time of day the log lines carry.
#include "door/visit_time.h"

#include <gtest/gtest.h>

#include <vector>

namespace vk {
namespace {

using Count = VisitTime::Count;

// Port 0 is tested before the BBS type, so types 0 and 1 both give fixed there. Type 7 takes the
// fall-through for types other than 0 and 1.
TEST(VisitTime, TheCountFollowsThePortAndTheBbsType) {
  EXPECT_EQ(VisitTime::count_for(0, 0), Count::fixed);
  EXPECT_EQ(VisitTime::count_for(0, 1), Count::fixed);
  EXPECT_EQ(VisitTime::count_for(1, 0), Count::from_log_on);
  EXPECT_EQ(VisitTime::count_for(4, 1), Count::minute_steps);
  EXPECT_EQ(VisitTime::count_for(2, 7), Count::kept);
}

TEST(VisitTime, MinutesLeftFollowTheClock) {
  struct Reading {
    int hour, minute, expected;
  };
  struct Case {
    const char* what;
    int port, bbs_type;
    int log_hour, log_min, tmlimit, time_left, start_minute;
    std::vector<Reading> readings;
  };
  // In the DORINFO row 10:09 costs one minute though four have passed, and 13:10 costs none,
  // because only the minute is compared and it was 10 at the reading before.
  const Case cases[] = {
      {"no port: always 35", 0, 0, 23, 50, 60, 3, 0, {{0, 10, 35}, {12, 0, 35}}},
      {"EXITINFO: log-on 23:50 with 60 minutes, across midnight",
       1,
       0,
       23,
       50,
       60,
       0,
       0,
       {{23, 55, 55}, {0, 10, 40}, {0, 50, 0}, {0, 55, -5}}},
      {"DORINFO: one minute per observed change",
       1,
       1,
       0,
       0,
       0,
       30,
       5,
       {{10, 5, 30}, {10, 9, 29}, {10, 9, 29}, {10, 10, 28}, {13, 10, 28}, {13, 11, 27}}},
      {"another BBS type: the minutes stay", 1, 2, 14, 0, 60, 17, 0, {{14, 5, 17}, {16, 0, 17}}},
  };
  for (const Case& c : cases) {
    // The clock must stand at start_minute before start_counting reads it; otherwise the first
    // DORINFO reading, 10:05, would already count as a change.
    FakeClock clock(LocalTime{1994, 2, 13, 10, c.start_minute, 0, 0});
    VisitTime time(clock);
    time.log_on(c.log_hour, c.log_min, c.tmlimit);
    time.set_left(c.time_left);
    time.start_counting();
    // The readings of a case share one VisitTime, so their order matters: each minute step starts
    // from what the reading before it left.
    for (const Reading& r : c.readings) {
      // The date stays the same even for the readings past midnight, since update looks only at
      // the hour and the minute.
      clock.set(LocalTime{1994, 2, 13, r.hour, r.minute, 0, 0});
      EXPECT_EQ(time.update(VisitTime::count_for(c.port, c.bbs_type)), r.expected)
          << c.what << " at " << r.hour << ":" << r.minute;
      EXPECT_EQ(time.left(), r.expected) << c.what;
    }
  }
}

TEST(VisitTime, AddedMinutesCountUntilTheClockIsReadAgain) {
  FakeClock clock(LocalTime{1994, 2, 13, 14, 5, 0, 0});
  VisitTime time(clock);
  time.set_left(10);
  time.start_counting();
  time.add(2);
  EXPECT_EQ(time.left(), 12);
  EXPECT_EQ(time.update(Count::minute_steps), 12) << "the same minute: no step";
  clock.set(LocalTime{1994, 2, 13, 14, 6, 0, 0});
  EXPECT_EQ(time.update(Count::minute_steps), 11);
}

// stamp formats the kept fields and does not read the clock, so moving the clock alone leaves it
// unchanged.
TEST(VisitTime, TheStampIsTheMarkedTimeInTwoDigitsEach) {
  FakeClock clock(LocalTime{1994, 2, 13, 9, 7, 0, 0});
  VisitTime time(clock);
  time.mark();
  clock.set(LocalTime{1994, 2, 13, 23, 59, 0, 0});
  EXPECT_EQ(time.stamp(), "09:07") << "kept until the next mark";
  time.mark();
  EXPECT_EQ(time.stamp(), "23:59");
}

}  // namespace
}  // namespace vk
