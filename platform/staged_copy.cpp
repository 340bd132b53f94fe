#include "platform/staged_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/file_errors.h"
#include "platform/signal_cleanup.h"

namespace korbilan {
namespace {

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

StagedCopy::StagedCopy(const std::string& target) : target_(target) {
  const std::string path = directoryOf(target) + "/." + baseOf(target) + ".XXXXXX";
  std::vector<char> pattern(path.begin(), path.end());
  pattern.push_back('\0');
  // A signal between creating the file and registering it would leave it behind.
  signal_cleanup::HoldFatalSignals held;
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  path_ = pattern.data();
  signal_cleanup::setStagedFile(path_.c_str());
}

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::exchange(other.path_, {})),
      fd_(std::exchange(other.fd_, -1)),
      error_(other.error_) {}

StagedCopy::~StagedCopy() {
  remove();
  if (fd_ >= 0) ::close(fd_);
}

void StagedCopy::remove() {
  if (path_.empty()) return;
  unlink(path_.c_str());
  signal_cleanup::setStagedFile(nullptr);
  path_.clear();
}

void StagedCopy::copyFrom(int source) {
  std::vector<std::uint8_t> block(std::size_t{64} * 1024);
  for (off_t at = 0;;) {
    const ssize_t got = pread(source, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failFile(FileOperation::Read, errno);
    if (got == 0) break;
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote =
          pwrite(fd_, block.data() + put, static_cast<std::size_t>(got - put), at + put);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) failFile(FileOperation::Write, errno);
      put += wrote;
    }
    at += got;
  }
}

bool StagedCopy::takeModeAndOwner(const struct stat& original) {
  if (fchmod(fd_, original.st_mode & 07777) != 0) failFile(FileOperation::Write, errno);
  if ((original.st_uid != geteuid() || original.st_gid != getegid()) &&
      fchown(fd_, original.st_uid, original.st_gid) != 0) {
    if (errno == EPERM) return false;
    failFile(FileOperation::Write, errno);
  }
  return true;
}

void StagedCopy::replaceTarget() {
  if (fsync(fd_) != 0) failFile(FileOperation::Write, errno);
  if (rename(path_.c_str(), target_.c_str()) != 0) failFile(FileOperation::Write, errno);
  signal_cleanup::setStagedFile(nullptr);
  path_.clear();
  int directory;
  do {
    directory = ::open(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (directory < 0 && errno == EINTR);
  if (directory < 0) return;
  const int synced = fsync(directory);
  const int error = errno;
  ::close(directory);
  // Some file systems cannot flush a directory (EINVAL); the rename stands.
  if (synced != 0 && error != EINVAL) failFile(FileOperation::Write, error);
}

int StagedCopy::release() { return std::exchange(fd_, -1); }

}  // namespace korbilan
