/*
 * Gives the real and the simulated clock their time and waits. The real one reads local time and
 * sleeps or polls in the system, taking up a wait again when a signal breaks it. The simulated one
 * holds a date and a count of milliseconds; its waits move these on by turning the date into a day
 * number, adding, and turning it back.
 */
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <vector>

namespace vk {
namespace {

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // The year is counted from March, so a leap day falls at its end and shifts no later month;
  // January and February belong to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are lowered first to round down: year -1
  // lands in era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out of the day count before dividing, so the last day of a leap year does
  // not spill into the next year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (m <= 2));
  *month = m;
  *day = d;
}

void sleep_for_ms(long ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep leaves the unslept time in ts, so a signal does not restart the full wait.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

LocalTime SystemClock::now() {
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  LocalTime lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.weekday = tm.tm_wday;
  return lt;
}

void SystemClock::sleep_seconds(int seconds) { sleep_for_ms(static_cast<long>(seconds) * 1000); }

void SystemClock::sleep_ms(int ms) { sleep_for_ms(ms); }

bool SystemClock::wait_for_input(std::initializer_list<int> fds, int timeout_ms) {
  std::vector<pollfd> p;
  for (int fd : fds)
    if (fd >= 0) p.push_back(pollfd{fd, POLLIN, 0});
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int left = timeout_ms;
    if (timeout_ms > 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      // Time already spent is taken off at each turn, or repeated signals could stretch the wait
      // without end.
      long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      left = spent >= timeout_ms ? 0 : timeout_ms - static_cast<int>(spent);
    }
    // A negative timeout becomes 0, a single look, since poll would take it as waiting forever.
    int n = poll(p.data(), p.size(), left < 0 ? 0 : left);
    if (n > 0) return true;  // input, end of input or an error: the reader finds out which
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

void FakeClock::advance_seconds(std::int64_t seconds) {
  std::int64_t days = days_from_civil(t_.year, t_.month, t_.day);
  std::int64_t secs = static_cast<std::int64_t>(t_.hour) * 3600 + t_.minute * 60 + t_.second;
  std::int64_t total = days * 86400 + secs + seconds;
  // Rounds down for times before 1970: a total of -1 gives day -1 and second 86399.
  std::int64_t d = total >= 0 ? total / 86400 : (total - 86399) / 86400;
  std::int64_t s = total - d * 86400;
  civil_from_days(d, &t_.year, &t_.month, &t_.day);
  t_.hour = static_cast<int>(s / 3600);
  t_.minute = static_cast<int>(s / 60 % 60);
  t_.second = static_cast<int>(s % 60);
  std::int64_t wd = (d + 4) % 7;  // 1970-01-01 was a Thursday
  t_.weekday = static_cast<int>(wd < 0 ? wd + 7 : wd);
}

void FakeClock::sleep_ms(int ms) {
  if (ms <= 0) return;
  // Short sleeps add up here until they fill a second: 999 ms and then 1 ms advance the clock by
  // one.
  ms_ += ms;
  if (ms_ >= 1000) {
    advance_seconds(ms_ / 1000);
    ms_ %= 1000;
  }
}

bool FakeClock::wait_for_input(std::initializer_list<int> fds, int timeout_ms) {
  // Real descriptors that already have input answer at once; otherwise the
  // whole timeout passes on the fake clock.
  std::vector<pollfd> p;
  for (int fd : fds)
    if (fd >= 0) p.push_back(pollfd{fd, POLLIN, 0});
  if (!p.empty() && poll(p.data(), p.size(), 0) > 0) return true;
  sleep_ms(timeout_ms);
  return false;
}

}  // namespace vk
