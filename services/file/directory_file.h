// SPDX-License-Identifier: MIT
// The directory file's crash safety, on any file system: after any ending,
// signal or power loss the file holds the old directory or the new one, and
// nothing another user left beside it decides what is written into it.
//
// Here: the lock, the open, and the choice of the way a rewrite goes. It
// opens the file by its name (services/file/file_opener.h) and locks it
// against other writers until it is closed. The first write stages a copy
// of the whole file beside it (services/file/staged_copy.h); commit checks
// that the file is unchanged and renames the copy over it. Where no copy
// can be made or renamed (see services/file/write_path.h), the writes are
// kept until commit and made in place (services/file/in_place_commit.h).
// A backup is services/file/backup_copy.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/clock.h"
#include "services/file/backup_copy.h"
#include "services/file/file_as_read.h"
#include "services/file/file_opener.h"
#include "services/file/file_system.h"
#include "services/file/signal_hooks.h"
#include "services/file/staged_copy.h"
#include "services/file/write_path.h"

namespace korbilan {

class DirectoryFile {
 public:
  DirectoryFile(FileSystem& files, SignalHooks& signals) : files_(files), signals_(signals) {}
  // announce: the name the run will open, for the words a fatal signal
  // leaves before it is opened.
  DirectoryFile(FileSystem& files, SignalHooks& signals, const std::string& announce);
  ~DirectoryFile();
  DirectoryFile(const DirectoryFile&) = delete;
  DirectoryFile& operator=(const DirectoryFile&) = delete;

  // By its name, for a rewrite (made empty when absent where create says
  // so) or for reading only.
  // Once it is locked, the name is looked at again: where it now means
  // another file (a run that held the lock renamed a new one over it), that
  // one is opened and locked instead.
  void open(const std::string& name, bool create = true) {
    openNamed(name, create ? OpenFor::Rewrite : OpenFor::RewriteExisting);
  }
  void openToRead(const std::string& name) { openNamed(name, OpenFor::Reading); }

  // For a run that may rewrite it: locks it, puts back a rewrite that a run
  // that is gone left torn, removes that run's staged copies, and keeps the
  // first bytes to compare at commit.
  void take(OpenedFile opened);
  // For reading only: a shared lock, and a refusal when a rewrite waits to
  // be put back.
  void takeToRead(OpenedFile opened);

  std::uint64_t size() const;
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out);
  void write(std::uint64_t offset, std::span<const std::uint8_t> data);
  void extend(std::uint64_t newSize);
  void commit();
  void close();

  bool isOpen() const { return file_ != kNoHandle; }
  // While another run or program holds the file, its lock is waited for
  // until then, on that clock (Clock::TimePoint::max() for as long as it
  // takes). Without it, a held file ends the run at once.
  void waitForLocks(const Clock& clock, Clock::TimePoint until) {
    waitClock_ = &clock;
    until_ = until;
  }
  // Before the file first changes, the directory as the run read it is
  // kept beside it under this name (see backupName), replacing an older
  // one; a rewrite that leaves the file as it was replaces none.
  void keepBackupAs(std::string name) { backup_ = std::move(name); }
  // The open file as it is now (a staged rewrite gives it a new inode);
  // nothing when none is open.
  std::optional<FileIdentity> identity() const;
  WritePath path() const { return path_; }
  // Said on standard error even after a normal ending, a line each.
  const std::vector<std::string>& warnings() const { return warnings_.lines(); }

 private:
  void openNamed(const std::string& name, OpenFor purpose);
  void adopt(OpenedFile opened, WritePath path);
  void adoptLocked(OpenedFile opened, bool reading);
  void prepareForRewrite();
  void prepareForReading();
  bool stillNamed();
  void lock(LockKind kind);
  std::vector<std::string> stagedCopies();
  void recoverLeftovers();
  void refuseUnfinishedRewrite();
  void keepFirstBytes();
  void setBack(Setback setback);
  void prepareWrite();
  void keepBackupIfChanged();
  bool changesFile();
  void stage();
  void checkUnchanged();
  bool commitStaged();

  FileSystem& files_;
  SignalHooks& signals_;
  Handle dir_ = kNoHandle;
  Handle file_ = kNoHandle;
  std::string base_;
  std::string shown_;
  Warnings warnings_;
  const Clock* waitClock_ = nullptr;  // set while held files are waited for
  Clock::TimePoint until_{};
  std::string backup_;  // the backup's name, while one is still to be kept
  std::optional<BackupCopy> backupCopy_;
  // How a rewrite goes, and for a read-only file the errno that refused it.
  WritePath path_ = WritePath::Undecided;
  int refused_ = 0;
  FileAsRead asRead_;
  std::optional<StagedCopy> staged_;
  std::uint64_t size_ = 0;             // of the file as the run sees it
  std::vector<PendingWrite> pending_;  // the writes, kept for the commit
};

}  // namespace korbilan
