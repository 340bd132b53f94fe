// SPDX-License-Identifier: MIT
// Finding the directory file by the name the run was given, and opening it:
// the directory resolved once and kept as a handle, symbolic links read and
// followed here (one another user planted is refused), a name that differs
// only in case not taken for it, a missing file made only when absent, and
// only a regular file accepted. What follows the open is the protocol's, in
// services/file/directory_file.h.
#pragma once

#include <string>

#include "services/file/file_system.h"

namespace korbilan {

// The file as the opener hands it over; both handles become the taker's.
struct OpenedFile {
  Handle file = kNoHandle;
  Handle directory = kNoHandle;  // the real file's directory, resolved at open
  std::string base;              // and its name there
  std::string shown;             // the name it was opened by, for the words the run leaves
  int refused = 0;               // the errno that refused opening it for writing, when it did
};

enum class OpenFor {
  // Read and written, made empty when absent; read only where writing is refused.
  Rewrite,
  // The same, but never made: absent, it is not found.
  RewriteExisting,
  // Read only, never made.
  Reading,
};

// Throws Failure, with nothing left open, when the file cannot be had.
OpenedFile openByName(FileSystem& files, const std::string& name, OpenFor purpose);

}  // namespace korbilan
