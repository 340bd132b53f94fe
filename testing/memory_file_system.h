// SPDX-License-Identifier: MIT
// A file system in memory for the directory file's protocol: directories of
// named files with owners, modes, links, times, attributes and both kinds
// of lock, users and their groups, and a runner's state directory.
// restart() is a machine after a kill: every handle and lock of the run that
// was is gone, the files stay as the run left them. Beside what a program
// reads, it keeps what has reached the disk, as fsync promises on Linux and
// no more: a file's bytes, size and attributes when the file is flushed, a
// directory's entries (created, renamed, linked, removed) when the directory
// is flushed. powerLoss() is a machine after the power was cut.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/file/file_system.h"

namespace korbilan::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();

  // The tests' side: a directory, made when missing, and a handle to it;
  // files put in and read back by name.
  Handle openDirectory(const std::string& path);
  void putFile(const std::string& dir, const std::string& name, std::vector<std::uint8_t> bytes,
               std::uint32_t owner, std::uint32_t mode = 0644);
  std::optional<std::vector<std::uint8_t>> bytesOf(const std::string& dir,
                                                   const std::string& name) const;
  std::vector<std::string> names(const std::string& dir) const;
  // The file or directory of this name, to change behind the run's back.
  struct Node;
  Node* node(const std::string& dir, const std::string& name);
  // Another name for the same file.
  void link(const std::string& dir, const std::string& name, const std::string& newName);
  // A file removed and a new one made that gets its inode, as a file system may.
  void replaceReusingInode(const std::string& dir, const std::string& name,
                           std::vector<std::uint8_t> bytes);
  // A symbolic link holding target, as ln -s makes it.
  void symlink(const std::string& dir, const std::string& name, const std::string& target,
               std::uint32_t owner);
  // Where the run starts: the directory kWorkingDirectory names.
  void setWorkingDirectory(std::string path) { workingDirectory_ = std::move(path); }
  void restart();
  // Every file and directory put back to what reached the disk; with a
  // seed, each file keeps in addition a chosen part of its unflushed writes,
  // in 512-byte sectors, any length it had since it was flushed, its
  // attributes as flushed or as left, and each directory some first of its unflushed changes (a
  // journal keeps their order): disks write out of order. Handles go as in restart().
  void powerLoss();
  void powerLoss(std::uint64_t seed);
  // Everything as it is now on disk: what the tests set up, and what they
  // changed through node(), is there before the run starts.
  void settle();
  // A disk that holds only this many bytes more (growth of any file, new or
  // old, takes from it): a write or a growth past it fails with ENOSPC, a
  // reservation past it leaves the file as long as the room allowed and
  // fails, as fallocate may. Nothing: no limit.
  void setRoom(std::optional<std::uint64_t> bytes) { room_ = bytes; }
  // A file-size limit (setrlimit RLIMIT_FSIZE): a write past it writes up to
  // it and fails with EFBIG, a growth or a reservation past it fails.
  void setFileSizeLimit(std::optional<std::uint64_t> bytes) { sizeLimit_ = bytes; }
  // A file system without fallocate (ramfs): every reservation EOPNOTSUPP.
  void setReserveUnsupported(bool unsupported) { noReserve_ = unsupported; }
  // How many handles are open, the tests' own among them.
  std::size_t openHandles() const { return open_.size(); }
  void setUser(std::uint32_t uid) { user_ = uid; }
  void setGroups(std::uint32_t uid, std::vector<std::uint32_t> groups) { groups_[uid] = groups; }
  void setStateDirectory(std::string path) { statePath_ = std::move(path); }
  // The device number every file reports, as a disk attached again may change it.
  void setDevice(std::uint64_t device) { device_ = device; }
  // Another name for a file, in another directory.
  void linkInto(const std::string& dir, const std::string& name, const std::string& otherDir,
                const std::string& newName);
  // A lock another program holds on the file, until the handle it gives is closed.
  Handle holdLock(const std::string& dir, const std::string& name, bool otherProgramsKind);
  // What the holders do while a run waits for a lock: called when a wait
  // begins, and the lock tried again after it. A wait that still finds the
  // lock held runs out of time, and waiting that way is all a wait costs.
  std::function<void()> whileWaiting;
  int waits = 0;
  std::uint64_t randomCalls = 0;

  struct Node {
    bool directory = false;
    std::vector<std::uint8_t> bytes;
    std::map<std::string, std::shared_ptr<Node>> entries;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;  // 0: the one every file reports (setDevice); else another disk's
    std::uint64_t links = 1;
    std::uint32_t mode = 0644;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool appendOnly = false;
    bool noMoreFiles = false;               // new entries refused (EACCES)
    std::optional<std::string> linkTarget;  // a symbolic link, holding this
    // Users an access ACL entry lets read but not write, whatever the mode says.
    std::vector<std::uint32_t> readOnlyUsers;
    bool refusesUserAttributes = false;  // as vfat or NFSv3: ENOTSUP
    bool fifo = false;                   // neither a file nor a directory
    std::map<std::string, std::vector<std::uint8_t>> attributes;
    // What has reached the disk: a file's bytes and attributes, a
    // directory's entries, and each state of its entries since (oldest first).
    std::vector<std::uint8_t> diskBytes;
    std::map<std::string, std::vector<std::uint8_t>> diskAttributes;
    std::map<std::string, std::shared_ptr<Node>> diskEntries;
    std::vector<std::map<std::string, std::shared_ptr<Node>>> unflushed;
    // A file's lengths since it was flushed, in order: a file system may
    // have committed any of them.
    std::vector<std::uint64_t> unflushedSizes;
  };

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
  std::uint32_t user() override { return user_; }
  std::vector<std::uint32_t> groupsOf(std::uint32_t user) override;
  std::string userName(std::uint32_t user) override { return "user" + std::to_string(user); }
  int random(std::span<std::uint8_t> out) override;
  Result<Handle> stateDirectory(bool create) override;
  std::string stateDirectoryPath() override { return statePath_; }

 private:
  struct Open {
    std::shared_ptr<Node> node;
    bool writable = false;
    std::optional<LockKind> locks[2];  // of each kind
    std::string path;                  // a directory's, without links
  };

  Open* find(Handle handle);
  std::shared_ptr<Node> lookUp(const std::string& path) const;
  std::shared_ptr<Node> directory(const std::string& path, bool create);
  Handle add(std::shared_ptr<Node> node, bool writable, std::string path = {});
  // The directory at path (from the directory at, when relative), links
  // followed, and its path without them.
  Result<std::string> resolve(Handle at, const std::string& path);
  int takeLock(Handle handle, LockKind kind, int which);
  int waitForLockOf(Handle handle, LockKind kind, int which);
  void touch(Node& node);
  FileStatus statusOfNode(const Node& node) const;
  // A directory's entries changed by the run: not on disk until it is flushed.
  void entriesChanged(Node& dir);
  // Room for a file to become size bytes long: 0, or why not.
  int grow(const Node& file, std::uint64_t size);
  void cutPower(std::optional<std::uint64_t> seed);
  void resized(Node& file) { file.unflushedSizes.push_back(file.bytes.size()); }

  std::shared_ptr<Node> root_;
  std::map<Handle, Open> open_;
  Handle next_ = 3;
  std::uint64_t nextInode_ = 100;
  std::int64_t clock_ = 1;
  std::uint32_t user_ = 1000;
  std::map<std::uint32_t, std::vector<std::uint32_t>> groups_;
  std::string statePath_ = "/home/state/korbilan";
  std::string workingDirectory_ = "/";
  std::uint64_t device_ = 7;
  std::uint64_t randomState_ = 12345;
  std::optional<std::uint64_t> room_;
  std::optional<std::uint64_t> sizeLimit_;
  bool noReserve_ = false;
};

}  // namespace korbilan::testing
