#pragma once

#include <cstdint>

namespace cimport {

// A local calendar date and wall-clock time, as the host's time zone gives it.
struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool IsMidnight() const { return hour == 0 && minute == 0 && second == 0; }
  bool operator==(const LocalDateTime&) const = default;
};

// The source of "now" for the run's stamps and audit lines; tests substitute a fixed clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() = 0;
};

// The host's local time at `seconds` since 1970 (UTC).
LocalDateTime LocalTimeAt(std::int64_t seconds);

// The host's local time. Lives for the whole program; never null.
Clock* SystemClock();

}  // namespace cimport
