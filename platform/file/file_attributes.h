// SPDX-License-Identifier: MIT
// What a file carries besides its bytes, taken over by a copy that is to
// replace it: owner and group, mode with its set-ID bits, extended
// attributes with the ACLs among them, and inode flags.
#pragma once

#include "services/file/file_system.h"

struct stat;

namespace korbilan {

// Owner and group first, then the mode (so set-ID bits survive), then every
// extended attribute that can be read and the inode flags. False when any
// of it cannot be carried over: the copy is then of no use; the errno of
// any other failure.
Result<bool> carryAttributes(int source, int copy, const struct stat& original);

}  // namespace korbilan
