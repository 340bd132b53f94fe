// SPDX-License-Identifier: MIT
#include "platform/file/posix_signal_hooks.h"

namespace korbilan {

void PosixSignalHooks::hold() { fatal_signals::hold(); }

void PosixSignalHooks::release() { fatal_signals::release(); }

void PosixSignalHooks::setState(std::string_view words) { fatal_signals::setState(words); }

int PosixSignalHooks::addUnlink(Handle dir, std::string_view name) {
  return fatal_signals::addUnlink(dir, name);
}

void PosixSignalHooks::removeUnlink(int slot) { fatal_signals::removeUnlink(slot); }

}  // namespace korbilan
