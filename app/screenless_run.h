// SPDX-License-Identifier: MIT
// The run without a screen, for scripts (--sort): the same collection, sort,
// rewrite and listing as the full-screen run, with its answers given up
// front. Nothing is written to a screen, no key is read and no pause is made; the ending and its
// line on standard error are the same.
#pragma once

#include "app/collect_sort.h"
#include "app/run_outcome.h"
#include "services/clock.h"
#include "services/printer.h"
#include "services/record_file.h"

namespace korbilan {

RunOutcome runScreenless(RecordFile& file, Printer& printer, Clock& clock, SortOrder order,
                         bool print);

}  // namespace korbilan
