/*
 * Narrows a failed run's ending to NoInput or Busy; with any other failure, or none, the ending
 * stands.
 */
#include "app/run_outcome.h"

namespace korbilan {

void endForScripts(RunOutcome& outcome) {
  if (!outcome.failure) return;
  const Failure& failure = *outcome.failure;
  if (failure.code == ErrorCode::FileNotFound && failure.reason == FailureReason::None)
    outcome.ending = Ending::NoInput;
  if (failure.reason == FailureReason::LockedByAnotherRun) outcome.ending = Ending::Busy;
}

}  // namespace korbilan
