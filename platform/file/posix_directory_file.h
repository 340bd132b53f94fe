// SPDX-License-Identifier: MIT
// The directory file on this machine: the protocol of
// services/file/directory_file.h over the POSIX file system and the
// process's fatal signals, the three owned together.
#pragma once

#include <string>

#include "platform/file/posix_file_system.h"
#include "platform/file/posix_signal_hooks.h"
#include "services/file/directory_file.h"

namespace korbilan {

struct PosixDirectoryFile {
  PosixDirectoryFile() = default;
  // announce: the name the run will open, for the words a fatal signal leaves before it is.
  explicit PosixDirectoryFile(const std::string& announce) : file(files, signals, announce) {}
  // directory: a descriptor the file is found from (see run_directory.h), or
  // -1 for the working directory.
  PosixDirectoryFile(const std::string& announce, int directory)
      : files(directory), file(files, signals, announce) {}

  PosixFileSystem files;
  PosixSignalHooks signals;
  DirectoryFile file{files, signals};
};

}  // namespace korbilan
