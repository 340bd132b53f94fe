// SPDX-License-Identifier: MIT
// A clock for tests: a set date, and time that moves only when told to or
// when the program pauses.
#pragma once

#include "services/clock.h"

namespace korbilan::testing {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(Date date = {2026, 12, 22}) : date_(date) {}

  Date today() const override { return date_; }
  TimePoint now() const override { return now_; }
  void sleepFor(Duration duration) override {
    now_ += duration;
    slept += duration;
  }
  void advance(Duration duration) { now_ += duration; }
  void setDate(Date date) { date_ = date; }

  Duration slept{};

 private:
  Date date_;
  TimePoint now_{std::chrono::hours(1)};
};

}  // namespace korbilan::testing
