// SPDX-License-Identifier: MIT
// The bytes of one file copied into another in bounded memory, whatever its
// size: only the data, so that a hole stays a hole and a file of a few
// records followed by gigabytes of nothing costs a few records.
#pragma once

#include <cstdint>

#include "services/file/file_system.h"

namespace korbilan {

// The first size bytes of from into to, which ends size bytes long. 0, or
// the errno of a write or resize that failed; a read that fails throws.
int copyData(FileSystem& files, Handle from, Handle to, std::uint64_t size);

}  // namespace korbilan
