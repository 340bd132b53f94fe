// SPDX-License-Identifier: MIT
// The protocol's signal hooks for tests: nothing is held, and the state
// words are kept so a test can read how the file stood.
#pragma once

#include <string>
#include <vector>

#include "services/file/signal_hooks.h"

namespace korbilan::testing {

class RecordingSignalHooks final : public SignalHooks {
 public:
  void hold() override { ++depth; }
  void release() override { --depth; }
  void setState(std::string_view words) override { states.emplace_back(words); }
  int addUnlink(Handle, std::string_view) override { return ++unlinks; }
  void removeUnlink(int) override {}

  int depth = 0;
  int unlinks = 0;
  std::vector<std::string> states;
};

}  // namespace korbilan::testing
