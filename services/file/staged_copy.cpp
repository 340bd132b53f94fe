// SPDX-License-Identifier: MIT
#include "services/file/staged_copy.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "services/file/data_copy.h"
#include "services/file/file_errors.h"
#include "services/file/hidden_file.h"
#include "services/file/hidden_names.h"

namespace korbilan {

StagedCopy::StagedCopy(FileSystem& files, SignalHooks& signals, Handle dir, const std::string& base)
    : files_(files), signals_(signals), dir_(dir) {
  // A signal between creating the file and registering it would leave it behind.
  HeldSignals held(signals_);
  HiddenFile made = createHiddenFile(files_, dir, stagedCopyPrefix(base));
  if (made.handle == kNoHandle) {
    error_ = made.error;
    return;
  }
  handle_ = made.handle;
  name_ = std::move(made.name);
  // By the directory's handle: the directory may be renamed meanwhile.
  cleanupSlot_ = signals_.addUnlink(dir_, name_);
  // Locked while this run lives: a run that finds it unlocked removes it.
  files_.lock(handle_, LockKind::Exclusive);
}

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : files_(other.files_),
      signals_(other.signals_),
      dir_(other.dir_),
      name_(std::exchange(other.name_, {})),
      handle_(std::exchange(other.handle_, kNoHandle)),
      error_(other.error_),
      cleanupSlot_(std::exchange(other.cleanupSlot_, -1)) {}

StagedCopy::~StagedCopy() {
  remove();
  if (handle_ != kNoHandle) files_.close(handle_);
}

void StagedCopy::forget() {
  signals_.removeUnlink(cleanupSlot_);
  cleanupSlot_ = -1;
  name_.clear();
}

void StagedCopy::remove() {
  if (name_.empty()) return;
  files_.remove(dir_, name_);
  forget();
}

int StagedCopy::copyFrom(Handle source, std::uint64_t size) {
  if (const int error = copyData(files_, source, handle_, size)) {
    if (isLackOfSpace(error)) return error;
    failFile(FileOperation::Write, error);
  }
  const auto carried = files_.carryAttributes(source, handle_);
  if (carried.error != 0) failFile(FileOperation::Write, carried.error);
  return carried.value ? 0 : -1;
}

void StagedCopy::flush() {
  if (const int error = files_.sync(handle_)) failFile(FileOperation::Write, error);
}

bool StagedCopy::replace(const std::string& base) {
  if (const int error = files_.rename(dir_, name_, base)) {
    if (error == EBUSY || error == EXDEV || error == EPERM) return false;
    failFile(FileOperation::Write, error);
  }
  forget();
  // Some file systems cannot flush a directory (EINVAL); the rename stands.
  if (const int error = files_.sync(dir_); error != 0 && error != EINVAL)
    failFile(FileOperation::Write, error);
  return true;
}

Handle StagedCopy::release() { return std::exchange(handle_, kNoHandle); }

}  // namespace korbilan
