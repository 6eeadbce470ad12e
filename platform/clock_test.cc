/*
 * Checks date arithmetic and waiting on both clocks. The simulated clock is compared with a table
 * of dates and then driven through sleeps and waits, each step building on the time the last one
 * left. The real clock is tried on a pipe and under two time zones, with TZ put back afterwards.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace vk {
namespace {

TEST(FakeClockTest, AdvanceCarriesOverDaysMonthsAndYears) {
  struct Case {
    LocalTime from;
    std::int64_t seconds;
    LocalTime to;
  };
  // The starting weekdays stay at 0 whatever the date, so the expected ones come out right only if
  // they are worked out from the new date. 2000 has a February 29 and 2100 has none.
  const Case cases[] = {
      {{1999, 12, 31, 23, 58, 0}, 300, {2000, 1, 1, 0, 3, 0, 6}},
      {{2000, 2, 28, 12, 0, 0}, 86400, {2000, 2, 29, 12, 0, 0, 2}},
      {{2100, 2, 28, 0, 0, 0}, 86400, {2100, 3, 1, 0, 0, 0, 1}},
      {{2023, 2, 28, 23, 59, 59}, 1, {2023, 3, 1, 0, 0, 0, 3}},
      {{2024, 3, 1, 0, 0, 0}, -1, {2024, 2, 29, 23, 59, 59, 4}},
      {{2026, 4, 30, 10, 0, 0}, 61, {2026, 4, 30, 10, 1, 1, 4}},
      {{1980, 1, 1, 0, 0, 0}, 366LL * 86400, {1981, 1, 1, 0, 0, 0, 4}},
  };
  for (const Case& c : cases) {
    FakeClock clock(c.from);
    clock.advance_seconds(c.seconds);
    LocalTime t = clock.now();
    EXPECT_EQ((std::tuple{t.year, t.month, t.day, t.hour, t.minute, t.second, t.weekday}),
              (std::tuple{c.to.year, c.to.month, c.to.day, c.to.hour, c.to.minute, c.to.second,
                          c.to.weekday}))
        << c.from.year << "-" << c.from.month << "-" << c.from.day << " + " << c.seconds;
  }
}

TEST(FakeClockTest, WaitsPassOnlyOnTheFakeClock) {
  FakeClock clock({2026, 1, 1, 0, 0, 0});
  clock.sleep_ms(999);
  EXPECT_EQ(clock.now().second, 0);
  clock.sleep_ms(1);
  EXPECT_EQ(clock.now().second, 1);
  clock.sleep_seconds(59);
  EXPECT_EQ(clock.now().minute, 1);
  // With no usable descriptor the whole minute passes, from 0:01 to 0:02.
  EXPECT_FALSE(clock.wait_for_input({-1}, 60000));
  EXPECT_EQ(clock.now().minute, 2);
  // A real descriptor with input answers at once, without time passing.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_TRUE(clock.wait_for_input({-1, p[0]}, 60000));
  EXPECT_EQ(clock.now().minute, 2);
  close(p[0]);
  close(p[1]);
}

TEST(SystemClockTest, WaitsForInputAndHonoursTheTimeZone) {
  SystemClock clock;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The pipe is empty but its writing end is open, so there is neither data nor end of input and
  // the timeout must run out.
  EXPECT_FALSE(clock.wait_for_input({p[0]}, 20));
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_TRUE(clock.wait_for_input({-1, p[0]}, 5000));
  close(p[0]);
  close(p[1]);

  const char* old = getenv("TZ");
  // Copied because setenv may overwrite or move the text that getenv pointed to.
  std::string saved = old ? old : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  LocalTime utc = clock.now();
  setenv("TZ", "XXX-5", 1);  // five hours east of UTC
  tzset();
  LocalTime east = clock.now();
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  // The two readings are taken one after the other, so the hours are compared only when no minute
  // change shows between them; 22 in UTC must then be 3 in the east.
  if (utc.minute == east.minute) {
    EXPECT_EQ((utc.hour + 5) % 24, east.hour);
  }
  time_t now = time(nullptr);
  struct tm tm {};
  gmtime_r(&now, &tm);
  EXPECT_EQ(utc.year, tm.tm_year + 1900);
}

}  // namespace
}  // namespace vk
