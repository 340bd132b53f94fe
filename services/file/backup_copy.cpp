// SPDX-License-Identifier: MIT
#include "services/file/backup_copy.h"

#include <utility>

#include "services/failure.h"
#include "services/file/data_copy.h"
#include "services/file/file_errors.h"
#include "services/file/hidden_file.h"
#include "services/file/hidden_names.h"

namespace korbilan {

BackupCopy::BackupCopy(FileSystem& files, SignalHooks& signals, Handle dir, const std::string& base,
                       Handle file, std::string name)
    : files_(files), signals_(signals), dir_(dir), name_(std::move(name)) {
  const auto status = files_.status(file);
  if (status.error != 0) failFile(FileOperation::Read, status.error);
  {
    // A signal between creating it and registering it would leave it behind.
    HeldSignals held(signals_);
    HiddenFile made = createHiddenFile(files_, dir_, stagedCopyPrefix(base));
    if (made.handle == kNoHandle) refuse(made.error);
    handle_ = made.handle;
    hidden_ = std::move(made.name);
    slot_ = signals_.addUnlink(dir_, hidden_);
  }
  // Locked while this run lives, as a staged copy is: a run that finds it
  // unlocked removes it.
  files_.lock(handle_, LockKind::Exclusive);
  int error = 0;
  try {
    error = copyData(files_, file, handle_, status.value.size);
  } catch (const Failure&) {
    remove();
    throw;
  }
  // The program's own bookkeeping never goes with the rest; where the owner
  // cannot be given, the mode, and the group where it may.
  const auto carried = error == 0 ? files_.carryAttributes(file, handle_) : Result<bool>{};
  if (error == 0 && carried.error != 0) error = carried.error;
  if (error == 0 && !carried.value) {
    error = files_.setMode(handle_, status.value.mode & 0777);
    files_.setGroup(handle_, status.value.group);
  }
  if (error == 0) error = files_.sync(handle_);
  if (error != 0) refuse(error);
}

BackupCopy::~BackupCopy() { remove(); }

void BackupCopy::remove() {
  if (!hidden_.empty()) files_.remove(dir_, std::exchange(hidden_, {}));
  signals_.removeUnlink(std::exchange(slot_, -1));
  if (handle_ != kNoHandle) files_.close(std::exchange(handle_, kNoHandle));
}

void BackupCopy::refuse(int error) {
  remove();
  fail(ErrorCode::DiskWriteProtect, error, FailureReason::BackupFailed, name_);
}

void BackupCopy::keep() {
  HeldSignals held(signals_);
  int error = files_.rename(dir_, hidden_, name_);
  if (error == 0) {
    hidden_.clear();
    error = files_.sync(dir_);
  }
  if (error != 0) refuse(error);
  remove();
}

}  // namespace korbilan
