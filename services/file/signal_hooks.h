// SPDX-License-Identifier: MIT
// What the directory file's protocol asks of the process's fatal signals: to
// hold them off while a rewrite must not be cut, to remove a hidden file
// should one end the run, and to say in the ending's line how the file stands.
#pragma once

#include <string_view>

#include "services/file/file_system.h"

namespace korbilan {

class SignalHooks {
 public:
  virtual ~SignalHooks() = default;
  // Nested holds are let go in the opposite order.
  virtual void hold() = 0;
  virtual void release() = 0;
  virtual void setState(std::string_view words) = 0;
  // A slot to remove the registration by, or -1; removeUnlink accepts -1.
  virtual int addUnlink(Handle dir, std::string_view name) = 0;
  virtual void removeUnlink(int slot) = 0;
};

// Holds the fatal signals while it lives.
class HeldSignals {
 public:
  explicit HeldSignals(SignalHooks& hooks) : hooks_(hooks) { hooks_.hold(); }
  ~HeldSignals() { hooks_.release(); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  SignalHooks& hooks_;
};

}  // namespace korbilan
