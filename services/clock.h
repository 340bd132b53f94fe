// SPDX-License-Identifier: MIT
// Time as the program needs it: today's date for the listing, a monotonic
// clock for pacing the screen and the beep, and a pause. Real: system_clock.cpp;
// tests: testing/fixed_clock.h, whose pauses only move its own time on.
#pragma once

#include <chrono>

namespace korbilan {

struct Date {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;

  virtual Date today() const = 0;
  virtual TimePoint now() const = 0;
  virtual void sleepFor(Duration duration) = 0;
};

}  // namespace korbilan
