// SPDX-License-Identifier: MIT
#include "services/file/directory_file.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "services/file/file_errors.h"
#include "services/file/hidden_file.h"
#include "services/file/hidden_names.h"
#include "services/file/in_place_commit.h"
#include "services/file/recovery.h"

namespace korbilan {
namespace {

// The bytes compared before the commit, to see a writer that put the
// modification time back: the whole directory and then some.
constexpr std::size_t kComparedBytes = 64 * 1024;

[[noreturn]] void failWrite(int error) { failFile(FileOperation::Write, error); }

}  // namespace

DirectoryFile::DirectoryFile(FileSystem& files, SignalHooks& signals, const std::string& announce)
    : DirectoryFile(files, signals) {
  signals_.setState(announce + " is unchanged");
}

DirectoryFile::~DirectoryFile() {
  try {
    close();
  } catch (const Failure&) {
    // Closing at exit: nothing is left to report it to.
  }
}

void DirectoryFile::adopt(OpenedFile opened, WritePath path) {
  close();
  file_ = opened.file;
  dir_ = opened.directory;
  base_ = std::move(opened.base);
  shown_ = std::move(opened.shown);
  refused_ = opened.refused;
  path_ = path;
  warnings_.clear();
}

void DirectoryFile::adoptLocked(OpenedFile opened, bool reading) {
  if (reading) opened.refused = EBADF;  // never written through
  const bool readOnly = reading || opened.refused != 0;
  adopt(std::move(opened), readOnly ? WritePath::ReadOnly : WritePath::Undecided);
  lock(readOnly ? LockKind::Shared : LockKind::Exclusive);
}

void DirectoryFile::take(OpenedFile opened) {
  adoptLocked(std::move(opened), false);
  prepareForRewrite();
}

void DirectoryFile::takeToRead(OpenedFile opened) {
  adoptLocked(std::move(opened), true);
  prepareForReading();
}

// The file the name means once its lock is had: while the run waited, the
// one that held it may have renamed a new file over the name, and the lock
// of the old one guards nothing. Looked up again within the same wait;
// without one, a name that keeps changing under the lock is a file in use.
void DirectoryFile::openNamed(const std::string& name, OpenFor purpose) {
  constexpr int kMostLookups = 8;
  const bool reading = purpose == OpenFor::Reading;
  for (int lookups = 1;; ++lookups) {
    adoptLocked(openByName(files_, name, purpose), reading);
    if (stillNamed()) break;
    close();
    if (waitClock_ != nullptr ? waitClock_->now() >= until_ : lookups == kMostLookups)
      fail(ErrorCode::AccessConflict, EWOULDBLOCK, FailureReason::LockedByAnotherRun);
  }
  if (reading)
    prepareForReading();
  else
    prepareForRewrite();
}

bool DirectoryFile::stillNamed() {
  const auto named = files_.statusOf(dir_, base_);
  const auto held = files_.status(file_);
  return named.error == 0 && held.error == 0 && named.value.device == held.value.device &&
         named.value.inode == held.value.inode;
}

void DirectoryFile::prepareForRewrite() {
  recoverLeftovers();
  signals_.setState(shown_ + " is unchanged");
  keepFirstBytes();
}

void DirectoryFile::prepareForReading() {
  refuseUnfinishedRewrite();
  const auto status = files_.status(file_);
  if (status.error != 0) failFile(FileOperation::Read, status.error);
  asRead_.status = status.value;
  size_ = asRead_.status.size;
}

void DirectoryFile::keepFirstBytes() {
  const auto status = files_.status(file_);
  if (status.error != 0) failFile(FileOperation::Read, status.error);
  asRead_.status = status.value;
  size_ = asRead_.status.size;
  asRead_.firstBytes.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(size_, kComparedBytes)));
  const auto got = files_.read(file_, asRead_.firstBytes, 0);
  if (got.error != 0) failFile(FileOperation::Read, got.error);
  asRead_.firstBytes.resize(got.value);
}

// One run at a time: another program's lock, of either kind, ends this run
// before anything is read, unless it is waited for. File systems without
// locks are let be.
void DirectoryFile::lock(LockKind kind) {
  const bool waits = waitClock_ != nullptr;
  // A wait that ends without the lock, for whatever reason, leaves the file
  // to its holder.
  const int error = files_.lock(file_, kind);
  bool held = error == EWOULDBLOCK || error == EACCES;
  if (held && waits) held = files_.waitForLock(file_, kind, until_) != 0;
  if (!held) {
    held = files_.lockAgainstOtherPrograms(file_, kind) == EWOULDBLOCK;
    if (held && waits) held = files_.waitForLockAgainstOtherPrograms(file_, kind, until_) != 0;
  }
  if (!held) return;
  close();
  fail(ErrorCode::AccessConflict, EWOULDBLOCK, FailureReason::LockedByAnotherRun);
}

// The staged copies runs that are gone left beside the file. Each is locked
// by the run that made it, so one still locked is left alone.
std::vector<std::string> DirectoryFile::stagedCopies() {
  std::vector<std::string> found;
  for (const std::string& name : files_.list(dir_).value) {
    if (isStagedCopyOf(name, base_)) found.push_back(name);
  }
  return found;
}

// A rewrite cut short that no live run holds and that would put the old
// bytes back (or may have torn the file, with no journal to tell): the file
// is not to be read as it is until a run that writes puts it back.
void DirectoryFile::refuseUnfinishedRewrite() {
  const OwnedHandle state(files_, ownStateDirectory(files_, false, warnings_));
  Recovery recovery(files_, dir_, base_, file_, state.get(), files_.stateDirectoryPath());
  bool waits = false;
  try {
    waits = recovery.waitsToBePutBack();
  } catch (const Failure&) {
    close();
    throw;
  }
  if (!waits) return;
  close();
  fail(ErrorCode::AccessConflict, 0, FailureReason::RewriteToPutBack);
}

// A rewrite cut short is put back into the file first; a staged copy is removed.
void DirectoryFile::recoverLeftovers() {
  // Nothing can be put back through a read-only handle: left for a run that can.
  if (path_ != WritePath::ReadOnly) {
    const OwnedHandle state(files_, ownStateDirectory(files_, false, warnings_));
    Recovery recovery(files_, dir_, base_, file_, state.get(), files_.stateDirectoryPath());
    try {
      recovery.recover();
    } catch (const Failure&) {
      close();
      throw;
    }
  }
  for (const std::string& name : stagedCopies()) {
    const auto copy = files_.open(dir_, name, Access::ReadWrite, Create::No);
    if (copy.error != 0) continue;
    const auto status = files_.status(copy.value);
    if (status.error == 0 && status.value.kind == FileKind::Regular &&
        files_.lock(copy.value, LockKind::Exclusive) == 0)
      files_.remove(dir_, name);
    files_.close(copy.value);
  }
}

std::uint64_t DirectoryFile::size() const {
  if (file_ == kNoHandle) fail(ErrorCode::BadFileNumber);
  // Kept up to date by every write and growth: one call fewer per record written.
  return size_;
}

std::size_t DirectoryFile::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (file_ == kNoHandle) fail(ErrorCode::BadFileNumber);
  const auto got = files_.read(staged_ ? staged_->handle() : file_, out, offset);
  if (got.error != 0) failFile(FileOperation::Read, got.error);
  std::size_t done = got.value;  // short at the end: the caller zero-fills
  if (staged_ || pending_.empty()) return done;
  // Writes kept for the commit are read back as if made.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::uint8_t{0});
  if (offset < size_)
    done = std::max(done,
                    static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset)));
  for (const PendingWrite& w : pending_) {
    const std::uint64_t start = std::max(offset, w.offset);
    const std::uint64_t end = std::min(offset + out.size(), w.offset + w.bytes.size());
    // Both differences lie within buffers in memory.
    for (std::uint64_t at = start; at < end; ++at)
      out[static_cast<std::size_t>(at - offset)] = w.bytes[static_cast<std::size_t>(at - w.offset)];
  }
  return done;
}

void DirectoryFile::setBack(Setback setback) { path_ = nextWritePath(path_, setback); }

void DirectoryFile::prepareWrite() {
  if (file_ == kNoHandle) fail(ErrorCode::BadFileNumber);
  if (path_ == WritePath::ReadOnly) fail(ErrorCode::DiskWriteProtect, refused_);
  if (!backup_.empty() && !backupCopy_)
    backupCopy_.emplace(files_, signals_, dir_, base_, file_, backup_);
  // Staged again for each rewrite: the renamed copy is the file now.
  if ((path_ == WritePath::Undecided || path_ == WritePath::Staged) && !staged_) stage();
}

void DirectoryFile::stage() {
  const auto original = files_.status(file_);
  if (original.error != 0) failFile(FileOperation::Read, original.error);
  if (original.value.links > 1) return setBack(Setback::OtherLinks);
  if (const auto dir = files_.status(dir_); dir.error == 0 && dir.value.appendOnly)
    return setBack(Setback::AppendOnlyDirectory);
  StagedCopy copy(files_, signals_, dir_, base_);
  if (const int refused = copy.error(); refused != 0) {
    if (!isRefused(refused) && !isLackOfSpace(refused)) failWrite(refused);
    return setBack(Setback::CopyRefused);
  }
  // From here on a failure, or a reason to write in place, removes the copy.
  if (copy.copyFrom(file_, original.value.size) != 0) return setBack(Setback::CopyIncomplete);
  staged_.emplace(std::move(copy));
  path_ = WritePath::Staged;
}

void DirectoryFile::write(std::uint64_t offset, std::span<const std::uint8_t> data) {
  prepareWrite();
  if (staged_) {
    if (const int error = files_.write(staged_->handle(), data, offset)) failWrite(error);
  }
  // Kept in either case: a rename refused at commit falls back to writing in place.
  pending_.push_back({offset, {data.begin(), data.end()}});
  size_ = std::max<std::uint64_t>(size_, offset + data.size());
}

void DirectoryFile::extend(std::uint64_t newSize) {
  prepareWrite();
  if (newSize <= size()) return;
  if (staged_) {
    if (const int error = files_.resize(staged_->handle(), newSize)) failWrite(error);
  }
  size_ = newSize;
}

// Nothing is written over a file that another program changed since it was
// read, nor renamed over a name that now means another file.
void DirectoryFile::checkUnchanged() {
  // Size, times and the bytes themselves: a writer may put the modification
  // time back (cp -p, rsync -t, touch -r), but not the change time.
  const auto now = files_.status(file_);
  bool same = now.error == 0 && now.value.modified == asRead_.status.modified &&
              now.value.changed == asRead_.status.changed &&
              stillAsRead(files_, file_, asRead_, now, asRead_.status.size);
  if (same && staged_) {
    const auto named = files_.statusOf(dir_, base_);
    same = named.error == 0 && named.value.device == asRead_.status.device &&
           named.value.inode == asRead_.status.inode;
  }
  if (!same) fail(ErrorCode::AccessConflict, 0, FailureReason::ChangedByAnotherProgram);
}

void DirectoryFile::commit() {
  if (file_ == kNoHandle) fail(ErrorCode::BadFileNumber);
  if (pending_.empty() && !staged_) return;
  if (staged_) staged_->flush();
  try {
    checkUnchanged();
  } catch (const Failure&) {
    staged_.reset();  // the other program's file stays as it made it
    backupCopy_.reset();
    pending_.clear();
    throw;
  }
  if (backupCopy_) keepBackupIfChanged();
  if (staged_ && commitStaged()) return;
  size_ = InPlaceCommit(files_, signals_, {dir_, file_, base_, shown_, asRead_}, path_, warnings_)
              .commit(pending_, size_);
}

// The backup replaces the older one only when the rewrite changes a byte
// or the length of the file: the last order that differed stays.
void DirectoryFile::keepBackupIfChanged() {
  if (changesFile()) {
    backupCopy_->keep();
    backup_.clear();
    // Where the backup's name was another link of the file, the file has
    // one link fewer now, and the writes in place need no mark for it.
    if (asRead_.status.links > 1) {
      if (const auto now = files_.status(file_); now.error == 0)
        asRead_.status.links = now.value.links;
    }
  }
  backupCopy_.reset();
}

bool DirectoryFile::changesFile() {
  if (size_ > asRead_.status.size) return true;
  std::uint64_t end = 0;
  for (const PendingWrite& w : pending_) end = std::max(end, w.offset + w.bytes.size());
  if (end > asRead_.status.size) return true;
  std::vector<std::uint8_t> before(static_cast<std::size_t>(end));  // the writes' end, in memory
  const auto got = files_.read(file_, before, 0);
  if (got.error != 0 || got.value != end) return true;
  std::vector<std::uint8_t> after = before;
  for (const PendingWrite& w : pending_)
    std::ranges::copy(w.bytes, after.begin() + static_cast<std::ptrdiff_t>(w.offset));
  return after != before;
}

bool DirectoryFile::commitStaged() {
  // A signal must not come between the rename and the words that say so.
  HeldSignals held(signals_);
  if (!staged_->replace(base_)) {
    staged_.reset();  // the rename was refused: the same writes, in place
    setBack(Setback::RenameRefused);
    return false;
  }
  signals_.setState(shown_ + " was rewritten");
  // The old file, still open, looked at once more: a writer that took no
  // lock and struck between the last comparison and the rename is told.
  const auto old = files_.status(file_);
  const bool untouched = old.error == 0 && old.value.modified == asRead_.status.modified &&
                         stillAsRead(files_, file_, asRead_, old, asRead_.status.size);
  // The renamed file is now the directory file; reads go on through it.
  files_.close(file_);
  file_ = staged_->release();
  staged_.reset();
  pending_.clear();
  if (!untouched) fail(ErrorCode::AccessConflict, 0, FailureReason::ChangedDuringReplace);
  return true;
}

std::optional<FileIdentity> DirectoryFile::identity() const {
  if (file_ == kNoHandle) return std::nullopt;
  const auto status = files_.status(file_);
  if (status.error != 0) return std::nullopt;
  return FileIdentity{status.value.device, status.value.inode};
}

void DirectoryFile::close() {
  staged_.reset();
  backupCopy_.reset();
  pending_.clear();
  const int error = file_ != kNoHandle ? files_.close(std::exchange(file_, kNoHandle)) : 0;
  if (dir_ != kNoHandle) files_.close(std::exchange(dir_, kNoHandle));
  if (error != 0 && error != EINTR) failWrite(error);
}

}  // namespace korbilan
