// A new hidden file beside the directory file, under a name no one could
// have guessed: the prefix and a random suffix, created exclusively
// (mode 0600) relative to the directory's descriptor.
#pragma once

#include <string>

namespace korbilan {

struct HiddenFile {
  int fd = -1;
  std::string name;  // relative to the directory; empty when none was made
  int error = 0;     // the errno of the refusal when none was made
};

// Tries fresh suffixes while a name is taken; any other refusal is final.
HiddenFile createHiddenFile(int dirFd, const std::string& prefix);

}  // namespace korbilan
