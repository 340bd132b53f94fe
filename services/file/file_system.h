// SPDX-License-Identifier: MIT
// The machine as the directory file's protocol sees it: the few calls it
// makes of a file system, on handles. Every call gives 0 or the errno that
// stopped it (a Result carries the value beside it) and never throws, so
// the protocol alone decides what an error means for the run. Files are
// always named relative to a directory handle and never through a symbolic
// link: the protocol reads a link and decides itself where it leads.
// platform/file/posix_file_system.h is the real one; the tests run the
// protocol on testing/memory_file_system.h, with
// testing/faulty_file_system.h to fail or kill any call.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korbilan {

using Handle = int;
constexpr Handle kNoHandle = -1;
// The directory the run was started in (after the change to DIRECTORY).
constexpr Handle kWorkingDirectory = -100;

template <typename T>
struct Result {
  T value{};
  int error = 0;  // an errno; the value means nothing unless this is 0
};

struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

enum class FileKind { Regular, Directory, Link, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  std::uint32_t mode = 0;  // the permission bits, set-ID and sticky bits among them
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  FileTime modified;
  FileTime changed;
  bool appendOnly = false;  // the inode flag: new entries or bytes only, nothing removed
};

// Which file, whatever name or link reaches it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Where data lies from an offset on: [start, end), then a hole or the end.
struct DataExtent {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

enum class Access { Read, ReadWrite };
enum class Create { No, Exclusive };
enum class LockKind { Shared, Exclusive };

// The attribute a rewrite in place sets on the directory file while its
// rollback journal is needed (services/file/journal_mark.h).
constexpr const char* kJournalMarkAttribute = "user.korbilan.journal";

// The permission bits the protocol reads.
constexpr std::uint32_t kSetIds = 06000;
constexpr std::uint32_t kSticky = 01000;
constexpr std::uint32_t kReadBits = 0444;
constexpr std::uint32_t kOwnerRead = 0400;
constexpr std::uint32_t kOwnerWrite = 0200;
constexpr std::uint32_t kGroupWrite = 0020;
constexpr std::uint32_t kOthersWrite = 0002;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual Result<Handle> open(Handle dir, const std::string& name, Access access, Create create,
                              std::uint32_t mode = 0600) = 0;
  virtual int close(Handle handle) = 0;
  // As many bytes as there are, fewer only at the end of the file.
  virtual Result<std::size_t> read(Handle handle, std::span<std::uint8_t> out,
                                   std::uint64_t at) = 0;
  // All of the bytes, or an error.
  virtual int write(Handle handle, std::span<const std::uint8_t> bytes, std::uint64_t at) = 0;
  virtual int sync(Handle handle) = 0;
  virtual int resize(Handle handle, std::uint64_t size) = 0;
  // Real blocks for the first size bytes, so that a lack of space shows now.
  virtual int reserve(Handle handle, std::uint64_t size) = 0;
  virtual int rename(Handle dir, const std::string& from, const std::string& to) = 0;
  virtual int remove(Handle dir, const std::string& name) = 0;
  // A lock of the open file that lasts until it is closed, refused at once
  // (EWOULDBLOCK) when another holds one that conflicts; the second kind is
  // the one other programs take on whole files, where it does not collide
  // with the first.
  virtual int lock(Handle handle, LockKind kind) = 0;
  virtual int lockAgainstOtherPrograms(Handle handle, LockKind kind) = 0;
  // The same locks waited for: 0 the moment the holder lets go, EWOULDBLOCK
  // once until has passed (time_point::max() waits as long as it takes).
  using Deadline = std::chrono::steady_clock::time_point;
  virtual int waitForLock(Handle handle, LockKind kind, Deadline until) = 0;
  virtual int waitForLockAgainstOtherPrograms(Handle handle, LockKind kind, Deadline until) = 0;
  virtual Result<FileStatus> status(Handle handle) = 0;
  // Of the entry itself: a symbolic link is a link.
  virtual Result<FileStatus> statusOf(Handle dir, const std::string& name) = 0;
  virtual Result<std::vector<std::string>> list(Handle dir) = 0;
  // A directory by its path, relative to at, symbolic links on the way
  // followed; opened for search alone where it may not be read.
  virtual Result<Handle> openDirectory(Handle at, const std::string& path) = 0;
  // A symbolic link itself, held so that its owner (status) and what it
  // holds (readLink with an empty name) are read from the one link.
  virtual Result<Handle> openLink(Handle dir, const std::string& name) = 0;
  // What a symbolic link holds, as it holds it; name empty: the link held
  // by dir, from openLink.
  virtual Result<std::string> readLink(Handle dir, const std::string& name) = 0;
  // The path a directory handle was resolved to, from the root.
  virtual Result<std::string> pathOf(Handle dir) = 0;
  // A file's group given to it; EPERM unless the runner owns it and is of that group.
  virtual int setGroup(Handle handle, std::uint32_t group) = 0;
  virtual int setMode(Handle handle, std::uint32_t mode) = 0;
  // The next extent of data at or after at; the whole rest of the file where
  // holes cannot be found. ENXIO past the last data.
  virtual Result<DataExtent> nextData(Handle handle, std::uint64_t at, std::uint64_t size) = 0;
  // An extended attribute's value; ENODATA when it has none.
  virtual Result<std::vector<std::uint8_t>> attribute(Handle handle, const std::string& name) = 0;
  // An extended attribute set, or removed (ENODATA when it had none). The
  // system lets only someone who may write the file do either.
  virtual int setAttribute(Handle handle, const std::string& name,
                           std::span<const std::uint8_t> value) = 0;
  virtual int removeAttribute(Handle handle, const std::string& name) = 0;
  // Owner, group, mode, extended attributes and inode flags of from, given
  // to to, all but the program's own bookkeeping (kJournalMarkAttribute):
  // false when any of them cannot be carried.
  virtual Result<bool> carryAttributes(Handle from, Handle to) = 0;

  // The runner and the users it meets.
  virtual std::uint32_t user() = 0;
  virtual std::vector<std::uint32_t> groupsOf(std::uint32_t user) = 0;
  // A user's login name, or "uid N" for one the system does not name.
  virtual std::string userName(std::uint32_t user) = 0;
  virtual int random(std::span<std::uint8_t> out) = 0;
  // The runner's own directory for journals that cannot go beside the file.
  virtual Result<Handle> stateDirectory(bool create) = 0;
  virtual std::string stateDirectoryPath() = 0;
};

// A handle that is closed when it goes out of scope, thrown past or not.
class OwnedHandle {
 public:
  OwnedHandle(FileSystem& files, Handle handle) : files_(files), handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ != kNoHandle) files_.close(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  Handle get() const { return handle_; }

 private:
  FileSystem& files_;
  Handle handle_;
};

}  // namespace korbilan
