// SPDX-License-Identifier: MIT
#include "platform/file/run_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace korbilan {

RunDirectory openRunDirectory(const std::string& path) {
  const int named = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (named < 0) return {-1, errno};
  // A directory held without the right to search it would fail later, at
  // the file: looking up "." in it asks the kernel now, as entering it would.
  const int entered = openat(named, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int error = entered < 0 ? errno : 0;
  close(named);
  return {entered, error};
}

}  // namespace korbilan
