// SPDX-License-Identifier: MIT
// A new hidden file beside the directory file, under a name no one could
// have guessed: the prefix and a random suffix, created exclusively
// (mode 0600) in the directory.
#pragma once

#include <string>

#include "services/file/file_system.h"

namespace korbilan {

struct HiddenFile {
  Handle handle = kNoHandle;
  std::string name;  // in the directory; empty when none was made
  int error = 0;     // the errno of the refusal when none was made
};

// Tries fresh suffixes while a name is taken; any other refusal is final.
HiddenFile createHiddenFile(FileSystem& files, Handle dir, const std::string& prefix);

}  // namespace korbilan
