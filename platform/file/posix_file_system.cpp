// SPDX-License-Identifier: MIT
#include "platform/file/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file/file_attributes.h"
#include "platform/file/full_io.h"
#include "platform/file/lock_wait.h"
#include "platform/file/state_directory.h"

namespace korbilan {
namespace {

// 0, or the errno of a call that failed.
int errorOf(int result) { return result == 0 ? 0 : errno; }

// For calls that return 0 on success. A call cut short by a signal is made again, and other errors
// are returned at once.
template <typename Call>
int retry(Call call) {
  int result;
  do {
    result = call();
  } while (result != 0 && errno == EINTR);
  return errorOf(result);
}

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

// What the protocol reads of a stat; appendOnly is left to the caller.
FileStatus fileStatusOf(const struct stat& status) {
  FileStatus out;
  out.kind = kindOf(status.st_mode);
  out.device = status.st_dev;
  out.inode = status.st_ino;
  out.size = static_cast<std::uint64_t>(status.st_size);
  out.links = status.st_nlink;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type, which is already
  // in kind: 0100644 becomes 0644.
  out.mode = status.st_mode & 07777;
  out.owner = status.st_uid;
  out.group = status.st_gid;
  out.modified = {status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  // The kernel sets this time itself. A program that writes and then restores the modification
  // time with futimens still moves it.
  out.changed = {status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
  return out;
}

// flock() on NFS is made of the byte-range locks lock() already takes.
bool onNfs(int fd) {
  struct statfs where {};
  return fstatfs(fd, &where) == 0 && where.f_type == NFS_SUPER_MAGIC;
}

int flockWaiting(int fd, short operation) {
  return retry([&] { return flock(fd, operation); });
}

}  // namespace

int PosixFileSystem::descriptorOf(Handle handle) const {
  if (handle != kWorkingDirectory) return handle;
  return workingDirectory_ >= 0 ? workingDirectory_ : AT_FDCWD;
}

// With O_NOFOLLOW a link as the last part of name fails with ELOOP, while links in the directories
// before it are followed. mode counts only when a file is created, and the umask is taken off it.
Result<Handle> PosixFileSystem::open(Handle dir, const std::string& name, Access access,
                                     Create create, std::uint32_t mode) {
  // O_NONBLOCK, so that a FIFO of that name cannot stall the open; a regular
  // file's reads and writes ignore it.
  int flags =
      (access == Access::Read ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // O_EXCL turns an existing name, even a dangling link, into EEXIST. Without Exclusive nothing is
  // created and a missing file is ENOENT.
  if (create == Create::Exclusive) flags |= O_CREAT | O_EXCL;
  int fd;
  do {
    fd = openat(descriptorOf(dir), name.c_str(), flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {kNoHandle, errno};
  return {fd, 0};
}

// Not retried on EINTR: Linux has released the descriptor by then, and a second close could hit a
// file opened since under the same number.
int PosixFileSystem::close(Handle handle) { return errorOf(::close(handle)); }

Result<std::size_t> PosixFileSystem::read(Handle handle, std::span<std::uint8_t> out,
                                          std::uint64_t at) {
  const ssize_t got = readFully(handle, out.data(), out.size(), static_cast<off_t>(at));
  if (got < 0) return {0, errno};
  return {static_cast<std::size_t>(got), 0};
}

// The result is passed on unchanged, so writeFully has to report 0 or an errno number itself.
int PosixFileSystem::write(Handle handle, std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return writeFully(handle, bytes.data(), bytes.size(), static_cast<off_t>(at));
}

int PosixFileSystem::sync(Handle handle) {
  return retry([&] { return fsync(handle); });
}

int PosixFileSystem::resize(Handle handle, std::uint64_t size) {
  return retry([&] { return ftruncate(handle, static_cast<off_t>(size)); });
}

int PosixFileSystem::reserve(Handle handle, std::uint64_t size) {
  // posix_fallocate returns the error number and does not set errno, so errorOf would be wrong
  // here. It also lengthens a file shorter than size, and a size of 0 is EINVAL.
  return posix_fallocate(handle, 0, static_cast<off_t>(size));
}

int PosixFileSystem::rename(Handle dir, const std::string& from, const std::string& to) {
  return errorOf(renameat(dir, from.c_str(), dir, to.c_str()));
}

int PosixFileSystem::remove(Handle dir, const std::string& name) {
  // With flags 0 only non-directories are removed, and a link goes itself, not its target.
  return errorOf(unlinkat(dir, name.c_str(), 0));
}

int PosixFileSystem::lock(Handle handle, LockKind kind) {
  return lockWholeFile(handle, kind == LockKind::Shared ? F_RDLCK : F_WRLCK);
}

int PosixFileSystem::lockAgainstOtherPrograms(Handle handle, LockKind kind) {
  if (onNfs(handle)) return 0;
  return retry(
      [&] { return flock(handle, (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB); });
}

int PosixFileSystem::waitForLock(Handle handle, LockKind kind, Deadline until) {
  return waitForLockOn(handle, lockWholeFileWaiting, kind == LockKind::Shared ? F_RDLCK : F_WRLCK,
                       until);
}

int PosixFileSystem::waitForLockAgainstOtherPrograms(Handle handle, LockKind kind, Deadline until) {
  if (onNfs(handle)) return 0;
  return waitForLockOn(handle, flockWaiting, kind == LockKind::Shared ? LOCK_SH : LOCK_EX, until);
}

Result<FileStatus> PosixFileSystem::status(Handle handle) {
  struct stat status {};
  if (fstat(handle, &status) != 0) return {{}, errno};
  FileStatus out = fileStatusOf(status);
  unsigned flags = 0;
  // In an append-only directory files can be created but not renamed or removed. If the file
  // system does not know the flag, appendOnly keeps its default.
  if (S_ISDIR(status.st_mode) && ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0)
    out.appendOnly = (flags & FS_APPEND_FL) != 0;
  return {out, 0};
}

Result<FileStatus> PosixFileSystem::statusOf(Handle dir, const std::string& name) {
  struct stat status {};
  // A link is described itself and not its target. appendOnly is not looked up here.
  if (fstatat(descriptorOf(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return {{}, errno};
  return {fileStatusOf(status), 0};
}

Result<std::vector<std::string>> PosixFileSystem::list(Handle dir) {
  // closedir also closes the descriptor it was given, so it gets a duplicate and the caller's dir
  // stays open. The duplicate shares the read position, hence the rewind below.
  const int listing = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    if (listing >= 0) ::close(listing);
    return {{}, error};
  }
  // From the start, whoever listed it before.
  rewinddir(entries);
  // The names include "." and "..".
  std::vector<std::string> names;
  while (const dirent* entry = readdir(entries)) names.emplace_back(entry->d_name);
  closedir(entries);
  return {std::move(names), 0};
}

Result<Handle> PosixFileSystem::openDirectory(Handle at, const std::string& path) {
  int fd;
  do {
    fd = openat(descriptorOf(at), path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A directory we may search but not read still takes a rename.
  if (fd < 0 && errno == EACCES)
    fd = openat(descriptorOf(at), path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {kNoHandle, errno};
  return {fd, 0};
}

Result<Handle> PosixFileSystem::openLink(Handle dir, const std::string& name) {
  // O_PATH with O_NOFOLLOW gives a handle on the link itself, where open would fail. status then
  // describes that very link even if the name is replaced meanwhile.
  const int fd = openat(descriptorOf(dir), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {kNoHandle, errno};
  return {fd, 0};
}

Result<std::string> PosixFileSystem::readLink(Handle dir, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t got = readlinkat(descriptorOf(dir), name.c_str(), target.data(), target.size());
    if (got < 0) return {{}, errno};
    // readlinkat cuts a long target without saying so and adds no null. A result that fills the
    // buffer may be incomplete: 255 bytes are accepted, 256 lead to another try with 512.
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return {std::move(target), 0};
    }
    target.resize(target.size() * 2);
  }
}

Result<std::string> PosixFileSystem::pathOf(Handle dir) {
  dir = descriptorOf(dir);
  const std::string self =
      dir == AT_FDCWD ? std::string("/proc/self/cwd") : "/proc/self/fd/" + std::to_string(dir);
  return readLink(kWorkingDirectory, self);
}

int PosixFileSystem::setGroup(Handle handle, std::uint32_t group) {
  // An owner of -1 stays unchanged. Changing the group can clear the setuid and setgid bits, so a
  // mode that has them must be set afterwards.
  return errorOf(fchown(handle, static_cast<uid_t>(-1), static_cast<gid_t>(group)));
}

int PosixFileSystem::setAttribute(Handle handle, const std::string& name,
                                  std::span<const std::uint8_t> value) {
  return errorOf(fsetxattr(handle, name.c_str(), value.data(), value.size(), 0));
}

int PosixFileSystem::removeAttribute(Handle handle, const std::string& name) {
  return errorOf(fremovexattr(handle, name.c_str()));
}

int PosixFileSystem::setMode(Handle handle, std::uint32_t mode) {
  // Unlike the mode given to open, this one is not reduced by the umask.
  return errorOf(fchmod(handle, static_cast<mode_t>(mode)));
}

// Returns the next stretch of data from at, its end excluded, and ENXIO when only a hole or the
// end of the file follows. With 4 KiB blocks, 9600 bytes before a long hole give 0 to 12288, and
// asking again at 12288 gives ENXIO.
Result<DataExtent> PosixFileSystem::nextData(Handle handle, std::uint64_t at, std::uint64_t size) {
  off_t data = lseek(handle, static_cast<off_t>(at), SEEK_DATA);
  if (data < 0 && errno == ENXIO) return {{}, ENXIO};
  if (data < 0) return {{at, size}, 0};  // no hole finding here: all of it
  off_t hole = lseek(handle, data, SEEK_HOLE);
  if (hole < 0) hole = static_cast<off_t>(size);
  return {{static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole)}, 0};
}

Result<std::vector<std::uint8_t>> PosixFileSystem::attribute(Handle handle,
                                                             const std::string& name) {
  for (;;) {
    const ssize_t size = fgetxattr(handle, name.c_str(), nullptr, 0);
    if (size < 0) return {{}, errno};
    std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(handle, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return {std::move(value), 0};
    }
    // ERANGE means the value grew between the two calls, so its size is asked for again.
    if (errno != ERANGE) return {{}, errno};
  }
}

Result<bool> PosixFileSystem::carryAttributes(Handle from, Handle to) {
  struct stat original {};
  if (fstat(from, &original) != 0) return {false, errno};
  // The qualification is needed: inside the class the plain name finds this method and not the
  // free function.
  return korbilan::carryAttributes(from, to, original);
}

std::uint32_t PosixFileSystem::user() { return geteuid(); }

std::vector<std::uint32_t> PosixFileSystem::groupsOf(std::uint32_t user) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // A return of 0 with found still null means there is no such user, which also gives an empty
  // list.
  if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    // When 64 places are too few, getgrouplist has put the needed number in count, so a second
    // call with that size normally succeeds.
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return {};
  }
  return {groups.begin(), groups.begin() + count};
}

std::string PosixFileSystem::userName(std::uint32_t user) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(user);
}

int PosixFileSystem::random(std::span<std::uint8_t> out) {
  const ssize_t got = getrandom(out.data(), out.size(), 0);
  if (got == static_cast<ssize_t>(out.size())) return 0;
  // A partly filled buffer counts as a failure, so random bytes are never mixed with unset ones.
  return got < 0 ? errno : EAGAIN;
}

Result<Handle> PosixFileSystem::stateDirectory(bool create) {
  const int fd = openStateDirectory(create);
  // A failure must not carry error 0, which would read as success, so ENOENT stands in when errno
  // was not set.
  if (fd < 0) return {kNoHandle, errno != 0 ? errno : ENOENT};
  return {fd, 0};
}

// Without korbilan:: this would call itself without end.
std::string PosixFileSystem::stateDirectoryPath() { return korbilan::stateDirectoryPath(); }

}  // namespace korbilan
