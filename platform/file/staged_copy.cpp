#include "platform/file/staged_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/file/file_errors.h"
#include "platform/file/full_io.h"
#include "platform/file/hidden_file.h"
#include "platform/file/hidden_names.h"
#include "platform/process/fatal_signals.h"

namespace korbilan {

StagedCopy::StagedCopy(int dirFd, const std::string& base) : dirFd_(dirFd) {
  // A signal between creating the file and registering it would leave it behind.
  fatal_signals::HoldFatalSignals held;
  HiddenFile made = createHiddenFile(dirFd, stagedCopyPrefix(base));
  if (made.fd < 0) {
    error_ = made.error;
    return;
  }
  fd_ = made.fd;
  name_ = std::move(made.name);
  // By the directory's descriptor: the directory may be renamed meanwhile.
  cleanupSlot_ = fatal_signals::addUnlink(dirFd_, name_);
  // Locked while this run lives: a run that finds it unlocked removes it.
  lockWholeFile(fd_, F_WRLCK);
}

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : dirFd_(other.dirFd_),
      name_(std::exchange(other.name_, {})),
      fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      cleanupSlot_(std::exchange(other.cleanupSlot_, -1)) {}

StagedCopy::~StagedCopy() {
  remove();
  if (fd_ >= 0) ::close(fd_);
}

void StagedCopy::forget() {
  fatal_signals::removeUnlink(cleanupSlot_);
  cleanupSlot_ = -1;
  name_.clear();
}

void StagedCopy::remove() {
  if (name_.empty()) return;
  unlinkat(dirFd_, name_.c_str(), 0);
  forget();
}

int StagedCopy::copyFrom(int source, const struct stat& original) {
  std::vector<std::uint8_t> block(std::size_t{64} * 1024);
  const off_t size = original.st_size;
  for (off_t at = 0; at < size;) {
    // Only the data is copied; a hole is skipped and stays a hole.
    off_t data = lseek(source, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // nothing but a hole up to the end
    if (data < 0) data = at;                // no hole finding here: copy it all
    off_t hole = lseek(source, data, SEEK_HOLE);
    if (hole < 0) hole = size;
    for (at = data; at < hole;) {
      const auto want = static_cast<std::size_t>(std::min<off_t>(hole - at, 64 * 1024));
      const ssize_t got = readFully(source, block.data(), want, at);
      if (got < 0) failFile(FileOperation::Read, errno);
      if (got == 0) break;
      if (const int error = writeFully(fd_, block.data(), static_cast<std::size_t>(got), at)) {
        if (isLackOfSpace(error)) return error;
        failFile(FileOperation::Write, error);
      }
      at += got;
    }
    at = std::max(at, hole);
  }
  if (ftruncate(fd_, size) != 0) {
    if (isLackOfSpace(errno)) return errno;
    failFile(FileOperation::Write, errno);
  }
  return 0;
}

void StagedCopy::flush() {
  if (fsync(fd_) != 0) failFile(FileOperation::Write, errno);
}

bool StagedCopy::replace(const std::string& base) {
  if (renameat(dirFd_, name_.c_str(), dirFd_, base.c_str()) != 0) {
    if (errno == EBUSY || errno == EXDEV || errno == EPERM) return false;
    failFile(FileOperation::Write, errno);
  }
  forget();
  // Some file systems cannot flush a directory (EINVAL); the rename stands.
  if (fsync(dirFd_) != 0 && errno != EINVAL) failFile(FileOperation::Write, errno);
  return true;
}

int StagedCopy::release() { return std::exchange(fd_, -1); }

}  // namespace korbilan
