// The directory file's crash safety, on any file system: after any ending,
// signal or power loss the file holds the old directory or the new one, and
// nothing another user left beside it decides what is written into it.
//
// It opens the file by its name (services/file/file_opener.h) and locks it
// against other writers until it is closed. The first write stages
// a copy of the whole file beside it, carrying every attribute; commit
// checks that the file is unchanged and renames the copy over it. Where no
// copy can be made or renamed (see services/file/write_path.h), the writes
// are kept until commit and made in place: the file first gets its final
// length with real blocks, the bytes about to be overwritten go to a
// rollback journal (beside it, else in the runner's state directory), and
// the fatal signals are held while the records are written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/clock.h"
#include "services/file/backup_copy.h"
#include "services/file/file_opener.h"
#include "services/file/file_system.h"
#include "services/file/rollback_journal.h"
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
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  struct Write {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  struct InPlacePlan {
    std::vector<std::uint8_t> after;  // the range the writes cover, as it is to be
    std::uint64_t unit = 0;           // the size the writes are cut in
    std::uint64_t writtenEnd = 0;
    std::uint64_t finalSize = 0;
  };

  void openNamed(const std::string& name, OpenFor purpose);
  void adopt(OpenedFile opened, WritePath path);
  void adoptLocked(OpenedFile opened, bool reading);
  void prepareForRewrite();
  void prepareForReading();
  bool stillNamed();
  void lock(LockKind kind);
  std::vector<std::string> stagedCopies();
  void recoverLeftovers();
  Handle ownStateDirectory(bool create);
  void warn(const std::string& line);
  bool setMark(const RollbackJournal& journal, bool beside);
  void discardJournal(RollbackJournal& journal);
  void refuseUnfinishedRewrite();
  void keepFirstBytes();
  void setBack(Setback setback);
  void prepareWrite();
  void keepBackupIfChanged();
  bool changesFile();
  void stage();
  void checkUnchanged();
  bool stillAsRead(Handle file, const Result<FileStatus>& now, std::uint64_t mostSize);
  bool commitStaged();
  void commitInPlace();
  InPlacePlan planInPlace();
  void makeJournal(const InPlacePlan& plan, std::optional<RollbackJournal>& journal,
                   std::optional<OwnedHandle>& stateDirectory);
  void reserveRoom(const InPlacePlan& plan, RollbackJournal* journal);
  std::uint64_t putLengthBack();
  void overwrite(const InPlacePlan& plan, RollbackJournal* journal);

  FileSystem& files_;
  SignalHooks& signals_;
  Handle dir_ = kNoHandle;
  Handle file_ = kNoHandle;
  std::string base_;
  std::string shown_;
  std::vector<std::string> warnings_;
  const Clock* waitClock_ = nullptr;  // set while held files are waited for
  Clock::TimePoint until_{};
  std::string backup_;  // the backup's name, while one is still to be kept
  std::optional<BackupCopy> backupCopy_;
  bool marked_ = false;  // the file carries the mark of this run's journal
  // How a rewrite goes, and for a read-only file the errno that refused it.
  WritePath path_ = WritePath::Undecided;
  int refused_ = 0;
  FileStatus opened_;                 // the file as it was read
  std::vector<std::uint8_t> asRead_;  // and its first bytes, to compare before the commit
  std::optional<StagedCopy> staged_;
  std::uint64_t size_ = 0;      // of the file as the run sees it
  std::vector<Write> pending_;  // the writes, kept for the commit
};

}  // namespace korbilan
