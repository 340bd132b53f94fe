// SPDX-License-Identifier: MIT
// Writes the sorted entries back as records 1 to N and fills records N+1 to
// 200 with copies of the empty-slot template, then commits the file, so the
// directory on disk is either the old one or the whole new one.
#pragma once

#include "app/collect_sort.h"
#include "services/console.h"
#include "services/record_file.h"

namespace korbilan {

void rewriteDirectory(RecordFile& file, Console& console, const EntryTable& table);

}  // namespace korbilan
