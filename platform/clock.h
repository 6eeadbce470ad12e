// Date, time of day and waits. SystemClock is the real one (local time, so
// TZ is honoured); FakeClock is injectable for tests so that minute changes,
// midnight and idle limits are tested without waiting.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace vk {

struct LocalTime {
  int year = 1980;  // full year, e.g. 1999, 2026
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0, minute = 0, second = 0;
  int weekday = 0;  // 0 Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
  virtual void sleep_seconds(int seconds) = 0;
  virtual void sleep_ms(int ms) = 0;
  // Waits until one of the descriptors (entries below 0 are skipped) has
  // input or the timeout passes. Returns true when input is ready. The real
  // clock uses poll(); the fake one advances its time by the timeout.
  virtual bool wait_for_input(std::initializer_list<int> fds, int timeout_ms) = 0;
};

class SystemClock : public Clock {
 public:
  LocalTime now() override;
  void sleep_seconds(int seconds) override;
  void sleep_ms(int ms) override;
  bool wait_for_input(std::initializer_list<int> fds, int timeout_ms) override;
};

class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalTime start = {}) : t_(start) {}
  LocalTime now() override { return t_; }
  void set(LocalTime t) { t_ = t; }
  void advance_seconds(std::int64_t seconds);  // carries over days, months, years
  void sleep_seconds(int seconds) override { advance_seconds(seconds); }
  void sleep_ms(int ms) override;
  bool wait_for_input(std::initializer_list<int> fds, int timeout_ms) override;

 private:
  LocalTime t_;
  int ms_ = 0;
};

}  // namespace vk
