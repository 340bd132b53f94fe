// SPDX-License-Identifier: MIT
// The one line a run that did not end normally leaves on standard error once
// the terminal is given back: what failed, in the system's own words where
// it has them, and whether the directory was rewritten.
#pragma once

#include <string>

#include "app/run_outcome.h"

namespace korbilan {

// Without the program's name; empty for a normal ending.
std::string endingReport(const RunOutcome& outcome);

}  // namespace korbilan
