// SPDX-License-Identifier: MIT
// The real clock: the local date, the steady clock and a real pause.
#pragma once

#include "services/clock.h"

namespace korbilan {

class SystemClock final : public Clock {
 public:
  Date today() const override;
  TimePoint now() const override;
  void sleepFor(Duration duration) override;
};

}  // namespace korbilan
