// SPDX-License-Identifier: MIT
// The protocol's signal hooks on the process's fatal signals
// (platform/process/fatal_signals.h).
#pragma once

#include "platform/process/fatal_signals.h"
#include "services/file/signal_hooks.h"

namespace korbilan {

class PosixSignalHooks final : public SignalHooks {
 public:
  void hold() override;
  void release() override;
  void setState(std::string_view words) override;
  int addUnlink(Handle dir, std::string_view name) override;
  void removeUnlink(int slot) override;
};

}  // namespace korbilan
