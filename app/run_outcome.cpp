// SPDX-License-Identifier: MIT
#include "app/run_outcome.h"

#include "app/error_trap.h"

namespace korbilan {

void endForScripts(RunOutcome& outcome) {
  if (!outcome.failure) return;
  const Failure& failure = *outcome.failure;
  if (failure.code == ErrorCode::FileNotFound && failure.reason == FailureReason::None)
    outcome.ending = Ending::NoInput;
  if (failure.reason == FailureReason::LockedByAnotherRun) outcome.ending = Ending::Busy;
}

void endReading(RunOutcome& outcome, const Failure& failure) {
  outcome.failure = failure;
  outcome.ending = isFileClass(failure.code) ? Ending::FileTrouble : Ending::Silent;
  endForScripts(outcome);
}

}  // namespace korbilan
