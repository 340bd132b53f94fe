// SPDX-License-Identifier: MIT
// --backup: the directory as the run read it, kept beside it under the
// backup's name. The copy is made at the run's first write, under a hidden
// name of the staged copies' pattern (so that one a kill leaves is removed
// as they are): the file's data in bounded memory, holes kept, its owner,
// group and mode where this user may give them, flushed. It is renamed
// over the backup's name only when the rewrite changes the file, so a sort
// that leaves it as it was keeps the last different order; the rename
// replaces whatever has that name, a link planted there or another link of
// the file itself, and never follows it.
#pragma once

#include <string>

#include "services/file/file_system.h"
#include "services/file/signal_hooks.h"

namespace korbilan {

class BackupCopy {
 public:
  // A copy of file, in dir beside base, for the name given. Throws the
  // backup's failure (nothing is to be written then) where it cannot be made.
  BackupCopy(FileSystem& files, SignalHooks& signals, Handle dir, const std::string& base,
             Handle file, std::string name);
  // Removed unless kept.
  ~BackupCopy();
  BackupCopy(const BackupCopy&) = delete;
  BackupCopy& operator=(const BackupCopy&) = delete;

  // Renamed over the backup's name, and the directory flushed; throws the
  // backup's failure, with the hidden copy removed, where it cannot be.
  void keep();

 private:
  [[noreturn]] void refuse(int error);
  void remove();

  FileSystem& files_;
  SignalHooks& signals_;
  Handle dir_;
  std::string name_;    // the backup's
  std::string hidden_;  // the copy's, until it is renamed or removed
  Handle handle_ = kNoHandle;
  int slot_ = -1;  // the fatal-signal cleanup that would remove it
};

}  // namespace korbilan
