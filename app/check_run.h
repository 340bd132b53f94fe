// SPDX-License-Identifier: MIT
// --check: whether a sort in this order would leave the file as it is. The
// file is only read, under a shared lock, and never created; the answer is
// the first disorder, as sort -c names it, or the file's length.
#pragma once

#include "app/collect_sort.h"
#include "app/run_outcome.h"
#include "services/clock.h"
#include "services/record_file.h"

namespace korbilan {

// Normal when the 9,600 bytes a sort would write are the file's first 9,600;
// NotInOrder, with the line saying where, when they are not.
RunOutcome checkDirectory(RecordFile& file, Clock& clock, SortOrder order);

}  // namespace korbilan
