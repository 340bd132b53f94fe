// SPDX-License-Identifier: MIT
#include "platform/file/file_attributes.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "services/file/file_system.h"

namespace korbilan {
namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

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

Result<bool> carryAttributes(int source, int copyFd, const struct stat& original) {
  if (fchown(copyFd, original.st_uid, original.st_gid) != 0) {
    if (cannotCarry(errno)) return {false, 0};
    return {false, errno};
  }
  if (fchmod(copyFd, original.st_mode & 07777) != 0) return {false, errno};

  // Every attribute the original has, ACLs among them; none it has not, so
  // that a default ACL the directory gave the new file does not stay.
  bool hasAccessAcl = false;
  const std::vector<char> names = attributeNames(source);
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    // The program's own bookkeeping belongs to this inode only.
    if (std::strcmp(name, kJournalMarkAttribute) == 0) continue;
    if (!attributeValue(source, name, value)) continue;  // one we may not read
    if (std::strcmp(name, kAccessAcl) == 0) hasAccessAcl = true;
    if (fsetxattr(copyFd, name, value.data(), value.size(), 0) != 0) {
      if (cannotCarry(errno)) return {false, 0};
      return {false, errno};
    }
  }
  if (!hasAccessAcl && fremovexattr(copyFd, kAccessAcl) != 0 && errno != ENODATA &&
      !cannotCarry(errno)) {
    return {false, errno};
  }

  unsigned flags = 0;
  unsigned copyFlags = 0;
  if (ioctl(source, FS_IOC_GETFLAGS, &flags) == 0 &&
      ioctl(copyFd, FS_IOC_GETFLAGS, &copyFlags) == 0) {
    const unsigned wanted = (copyFlags & ~kCarriedFlags) | (flags & kCarriedFlags);
    if (wanted != copyFlags && ioctl(copyFd, FS_IOC_SETFLAGS, &wanted) != 0) return {false, 0};
  }

  // What the copy really has now: a set-ID bit the system cleared, or an ACL
  // that changed the mode, means it is not the same file.
  struct stat copy {};
  if (fstat(copyFd, &copy) != 0) return {false, errno};
  return {copy.st_uid == original.st_uid && copy.st_gid == original.st_gid &&
              (copy.st_mode & 07777) == (original.st_mode & 07777),
          0};
}

}  // namespace korbilan
