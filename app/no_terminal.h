// SPDX-License-Identifier: MIT
// A terminal for runs that show nothing and read no key: the console over
// it writes nothing (Console::Seen::Never).
#pragma once

#include <string>

#include "services/console.h"

namespace korbilan {

class NoTerminal final : public Terminal {
 public:
  void show(const Screen&) override {}
  // Should a run ever ask, a blank: it ends rather than waits.
  std::string readKey() override { return " "; }
  void waitForKey() override {}
  void tone() override {}
  void stopTone() override {}
};

}  // namespace korbilan
