// SPDX-License-Identifier: MIT
// The file system calls of the directory file's protocol on this machine:
// handles are descriptors, every call retried over interruptions, every
// error its errno.
#pragma once

#include "services/file/file_system.h"

namespace korbilan {

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() = default;
  // Names relative to kWorkingDirectory are looked up from this directory's
  // descriptor, which the caller keeps open, instead of the process's own.
  explicit PosixFileSystem(int workingDirectory) : workingDirectory_(workingDirectory) {}

  Result<Handle> open(Handle dir, const std::string& name, Access access, Create create,
                      std::uint32_t mode) override;
  int close(Handle handle) override;
  Result<std::size_t> read(Handle handle, std::span<std::uint8_t> out, std::uint64_t at) override;
  int write(Handle handle, std::span<const std::uint8_t> bytes, std::uint64_t at) override;
  int sync(Handle handle) override;
  int resize(Handle handle, std::uint64_t size) override;
  int reserve(Handle handle, std::uint64_t size) override;
  int rename(Handle dir, const std::string& from, const std::string& to) override;
  int remove(Handle dir, const std::string& name) override;
  int lock(Handle handle, LockKind kind) override;
  // flock(), except on NFS, where it is made of the same byte-range locks.
  int lockAgainstOtherPrograms(Handle handle, LockKind kind) override;
  int waitForLock(Handle handle, LockKind kind, Deadline until) override;
  int waitForLockAgainstOtherPrograms(Handle handle, LockKind kind, Deadline until) override;
  Result<FileStatus> status(Handle handle) override;
  Result<FileStatus> statusOf(Handle dir, const std::string& name) override;
  Result<std::vector<std::string>> list(Handle dir) override;
  Result<Handle> openDirectory(Handle at, const std::string& path) override;
  Result<Handle> openLink(Handle dir, const std::string& name) override;
  Result<std::string> readLink(Handle dir, const std::string& name) override;
  Result<std::string> pathOf(Handle dir) override;
  int setGroup(Handle handle, std::uint32_t group) override;
  int setAttribute(Handle handle, const std::string& name,
                   std::span<const std::uint8_t> value) override;
  int removeAttribute(Handle handle, const std::string& name) override;
  int setMode(Handle handle, std::uint32_t mode) override;
  Result<DataExtent> nextData(Handle handle, std::uint64_t at, std::uint64_t size) override;
  Result<std::vector<std::uint8_t>> attribute(Handle handle, const std::string& name) override;
  Result<bool> carryAttributes(Handle from, Handle to) override;
  std::uint32_t user() override;
  std::vector<std::uint32_t> groupsOf(std::uint32_t user) override;
  std::string userName(std::uint32_t user) override;
  int random(std::span<std::uint8_t> out) override;
  Result<Handle> stateDirectory(bool create) override;
  std::string stateDirectoryPath() override;

 private:
  int descriptorOf(Handle handle) const;

  int workingDirectory_ = -1;  // none: the process's working directory
};

}  // namespace korbilan
