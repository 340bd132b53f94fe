#include "platform/staged_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_errors.h"
#include "platform/full_io.h"
#include "platform/signal_cleanup.h"

namespace korbilan {
namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

bool isLackOfSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// What a file system that will not carry an attribute answers.
bool cannotCarry(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EACCES ||
         error == EINVAL || error == ENOTTY;
}

// Inode flags a copy takes from the original: those a user may set, less the
// two that would stop the rename or any later change.
constexpr unsigned kCarriedFlags = FS_FL_USER_MODIFIABLE & ~(FS_IMMUTABLE_FL | FS_APPEND_FL);

std::vector<char> attributeNames(int fd) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return {};
  }
}

// The value of an attribute, or false when it cannot be read.
bool attributeValue(int fd, const char* name, std::vector<char>& value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

}  // namespace

StagedCopy::StagedCopy(const std::string& dir, const std::string& base) {
  const std::string path = dir + "/." + base + ".XXXXXX";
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
  // Locked while this run lives: a run that finds it unlocked removes it.
  lockWholeFile(fd_, F_WRLCK);
}

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : path_(std::exchange(other.path_, {})),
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

bool StagedCopy::isStagedCopyOf(const std::string& name, const std::string& base) {
  const std::string prefix = "." + base + ".";
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  return name.find('.', prefix.size()) == std::string::npos;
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

bool StagedCopy::takeAttributes(int source, const struct stat& original) {
  if (fchown(fd_, original.st_uid, original.st_gid) != 0) {
    if (cannotCarry(errno)) return false;
    failFile(FileOperation::Write, errno);
  }
  if (fchmod(fd_, original.st_mode & 07777) != 0) failFile(FileOperation::Write, errno);

  // Every attribute the original has, ACLs among them; none it has not, so
  // that a default ACL the directory gave the new file does not stay.
  bool hasAccessAcl = false;
  const std::vector<char> names = attributeNames(source);
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (!attributeValue(source, name, value)) continue;  // one we may not read
    if (std::strcmp(name, kAccessAcl) == 0) hasAccessAcl = true;
    if (fsetxattr(fd_, name, value.data(), value.size(), 0) != 0) {
      if (cannotCarry(errno)) return false;
      failFile(FileOperation::Write, errno);
    }
  }
  if (!hasAccessAcl && fremovexattr(fd_, kAccessAcl) != 0 && errno != ENODATA &&
      !cannotCarry(errno)) {
    failFile(FileOperation::Write, errno);
  }

  unsigned flags = 0;
  unsigned copyFlags = 0;
  if (ioctl(source, FS_IOC_GETFLAGS, &flags) == 0 && ioctl(fd_, FS_IOC_GETFLAGS, &copyFlags) == 0) {
    const unsigned wanted = (copyFlags & ~kCarriedFlags) | (flags & kCarriedFlags);
    if (wanted != copyFlags && ioctl(fd_, FS_IOC_SETFLAGS, &wanted) != 0) return false;
  }

  // What the copy really has now: a set-ID bit the system cleared, or an ACL
  // that changed the mode, means it is not the same file.
  struct stat copy {};
  if (fstat(fd_, &copy) != 0) failFile(FileOperation::Read, errno);
  return copy.st_uid == original.st_uid && copy.st_gid == original.st_gid &&
         (copy.st_mode & 07777) == (original.st_mode & 07777);
}

void StagedCopy::flush() {
  if (fsync(fd_) != 0) failFile(FileOperation::Write, errno);
}

bool StagedCopy::replace(int dirFd, const std::string& base) {
  const auto slash = path_.rfind('/');
  const std::string name = path_.substr(slash + 1);
  if (renameat(dirFd, name.c_str(), dirFd, base.c_str()) != 0) {
    if (errno == EBUSY || errno == EXDEV || errno == EPERM) return false;
    failFile(FileOperation::Write, errno);
  }
  signal_cleanup::setStagedFile(nullptr);
  path_.clear();
  // Some file systems cannot flush a directory (EINVAL); the rename stands.
  if (fsync(dirFd) != 0 && errno != EINVAL) failFile(FileOperation::Write, errno);
  return true;
}

int StagedCopy::release() { return std::exchange(fd_, -1); }

}  // namespace korbilan
