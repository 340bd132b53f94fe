#include "services/file/directory_file.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <optional>
#include <utility>

#include "services/file/file_errors.h"
#include "services/file/hidden_file.h"
#include "services/file/hidden_names.h"
#include "services/file/journal_mark.h"
#include "services/file/recovery.h"
#include "services/file/rollback_journal.h"
#include "services/outside_text.h"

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
  opened_ = status.value;
  size_ = opened_.size;
}

void DirectoryFile::keepFirstBytes() {
  const auto status = files_.status(file_);
  if (status.error != 0) failFile(FileOperation::Read, status.error);
  opened_ = status.value;
  size_ = opened_.size;
  asRead_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size_, kComparedBytes)));
  const auto got = files_.read(file_, asRead_, 0);
  if (got.error != 0) failFile(FileOperation::Read, got.error);
  asRead_.resize(got.value);
}

// One run at a time: another program's lock, of either kind, ends this run
// before anything is read, unless it is waited for. File systems without
// locks are let be.
void DirectoryFile::lock(LockKind kind) {
  const auto held = [](int error) { return error == EWOULDBLOCK || error == EACCES; };
  const bool waits = waitClock_ != nullptr;
  int error = files_.lock(file_, kind);
  if (held(error) && waits) error = files_.waitForLock(file_, kind, until_);
  if (!held(error)) {
    error = files_.lockAgainstOtherPrograms(file_, kind);
    if (error == EWOULDBLOCK && waits)
      error = files_.waitForLockAgainstOtherPrograms(file_, kind, until_);
    if (error != EWOULDBLOCK) return;
  }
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

// The runner's state directory, when it is the runner's alone: one that
// someone else owns or may write could have its journals taken away.
// kNoHandle where there is none to use; the caller closes it.
Handle DirectoryFile::ownStateDirectory(bool create) {
  const auto state = files_.stateDirectory(create);
  if (state.error != 0) return kNoHandle;
  const auto status = files_.status(state.value);
  if (status.error == 0 && status.value.owner == files_.user() &&
      (status.value.mode & (kGroupWrite | kOthersWrite)) == 0)
    return state.value;
  files_.close(state.value);
  warn("state directory " + quotedOutsideText(files_.stateDirectoryPath()) +
       " is not yours alone; it is not used");
  return kNoHandle;
}

void DirectoryFile::warn(const std::string& line) {
  if (std::ranges::find(warnings_, line) == warnings_.end()) warnings_.push_back(line);
}

// A rewrite cut short that no live run holds and that would put the old
// bytes back (or may have torn the file, with no journal to tell): the file
// is not to be read as it is until a run that writes puts it back.
void DirectoryFile::refuseUnfinishedRewrite() {
  const OwnedHandle state(files_, ownStateDirectory(false));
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
    const OwnedHandle state(files_, ownStateDirectory(false));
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
  for (const Write& w : pending_) {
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
  bool same = now.error == 0 && now.value.modified == opened_.modified &&
              now.value.changed == opened_.changed && stillAsRead(file_, now, opened_.size);
  if (same && staged_) {
    const auto named = files_.statusOf(dir_, base_);
    same = named.error == 0 && named.value.device == opened_.device &&
           named.value.inode == opened_.inode;
  }
  if (!same) fail(ErrorCode::AccessConflict, 0, FailureReason::ChangedByAnotherProgram);
}

// The bytes of the file (its status now) as they were read, and a size no
// other than the run's own doing could give it, up to mostSize: all that
// is compared once the run has changed the file's times itself (its mark,
// its reservation).
bool DirectoryFile::stillAsRead(Handle file, const Result<FileStatus>& now,
                                std::uint64_t mostSize) {
  std::vector<std::uint8_t> bytes(asRead_.size());
  const auto got = files_.read(file, bytes, 0);
  return now.error == 0 && now.value.size >= opened_.size && now.value.size <= mostSize &&
         got.error == 0 && got.value == bytes.size() && bytes == asRead_;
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
  commitInPlace();
}

// The backup replaces the older one only when the rewrite changes a byte
// or the length of the file: the last order that differed stays.
void DirectoryFile::keepBackupIfChanged() {
  if (changesFile()) {
    backupCopy_->keep();
    backup_.clear();
  }
  backupCopy_.reset();
}

bool DirectoryFile::changesFile() {
  if (size_ > opened_.size) return true;
  std::uint64_t end = 0;
  for (const Write& w : pending_) end = std::max(end, w.offset + w.bytes.size());
  if (end > opened_.size) return true;
  std::vector<std::uint8_t> before(end);
  const auto got = files_.read(file_, before, 0);
  if (got.error != 0 || got.value != end) return true;
  std::vector<std::uint8_t> after = before;
  for (const Write& w : pending_)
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
  const bool untouched = old.error == 0 && old.value.modified == opened_.modified &&
                         stillAsRead(file_, old, opened_.size);
  // The renamed file is now the directory file; reads go on through it.
  files_.close(file_);
  file_ = staged_->release();
  staged_.reset();
  pending_.clear();
  if (!untouched) fail(ErrorCode::AccessConflict, 0, FailureReason::ChangedDuringReplace);
  return true;
}

// The range as it is to be, and the size of the writes it is made of: the
// file can tear only between them.
DirectoryFile::InPlacePlan DirectoryFile::planInPlace() {
  InPlacePlan plan;
  for (const Write& w : pending_)
    plan.writtenEnd = std::max(plan.writtenEnd, w.offset + w.bytes.size());
  plan.finalSize = std::max(opened_.size, size_);
  // The writes are records held in memory, so their end fits in it too.
  plan.after.assign(static_cast<std::size_t>(plan.writtenEnd), 0);
  const auto got =
      files_.read(file_,
                  std::span(plan.after)
                      .first(static_cast<std::size_t>(std::min(plan.writtenEnd, opened_.size))),
                  0);
  if (got.error != 0) failFile(FileOperation::Read, got.error);
  for (const Write& w : pending_) {
    std::ranges::copy(w.bytes, plan.after.begin() + static_cast<std::ptrdiff_t>(w.offset));
    plan.unit = std::gcd(plan.unit, std::gcd(w.offset, static_cast<std::uint64_t>(w.bytes.size())));
  }
  return plan;
}

// The journal, made while nothing has changed: beside the file, else in this
// user's state directory (whose handle outlives the journal, which it may
// yet remove); none where neither takes it, and the path says so. Then the
// mark that vouches for it is set on the file; a file that takes no mark
// gets a journal of the kind judged without one.
void DirectoryFile::makeJournal(const InPlacePlan& plan, std::optional<RollbackJournal>& journal,
                                std::optional<OwnedHandle>& stateDirectory) {
  bool marked = true;
  while (path_ == WritePath::JournalBeside || path_ == WritePath::JournalInStateDirectory) {
    const bool beside = path_ == WritePath::JournalBeside;
    Handle dir = dir_;
    std::string name;  // beside the file: a hidden name of its own
    if (!beside) {
      if (!stateDirectory) stateDirectory.emplace(files_, ownStateDirectory(true));
      dir = stateDirectory->get();
      name = stateJournalName(opened_.device, opened_.inode);
    }
    journal.emplace(files_, dir, base_, file_, plan.after, plan.unit, plan.finalSize, marked, name);
    if (!journal->written()) {
      journal.reset();
      setBack(beside ? Setback::JournalRefused : Setback::StateJournalRefused);
      continue;
    }
    // Only a member could read it through the group: others may not.
    if (!journal->ofFilesGroup() && (opened_.mode & 0040) != 0 && (opened_.mode & 0004) == 0) {
      warn(shown_ + ": warning: its rollback journal is not of the file's group, so another " +
           "member could not put a rewrite cut short back");
    }
    if (!marked || setMark(*journal, beside)) return;
    journal.reset();
    // Without a mark a run through another link would not find the journal.
    if (opened_.links > 1)
      fail(ErrorCode::DiskWriteProtect, 0, FailureReason::LinksWithoutMarks,
           std::to_string(opened_.links));
    marked = false;
  }
}

// The mark, set on the file and flushed: only who may write the file can
// set it, and a run through any of its names finds it. False, with nothing
// set, where the file refuses it (a file system without user attributes, no
// room for one, a read-only mount) or the journal's place cannot be named.
bool DirectoryFile::setMark(const RollbackJournal& journal, bool beside) {
  const auto status = journal.status();
  if (status.error != 0) return false;
  JournalMark mark;
  mark.fileDevice = opened_.device;
  mark.fileInode = opened_.inode;
  mark.place = beside ? JournalMark::Place::Beside : JournalMark::Place::StateDirectory;
  mark.writer = files_.user();
  if (beside) {
    const auto path = files_.pathOf(dir_);
    if (path.error != 0 || path.value.empty() || path.value[0] != '/') return false;
    mark.directory = path.value == "/" ? "" : path.value;
  }
  mark.name = journal.name();
  mark.journalInode = status.value.inode;
  mark.journalSize = status.value.size;
  mark.journalChanged = status.value.changed;
  mark.journalDigest = journal.digest();
  if (files_.setAttribute(file_, kJournalMarkAttribute, encodeMark(mark)) != 0) return false;
  if (const int error = files_.sync(file_)) {
    files_.removeAttribute(file_, kJournalMarkAttribute);
    failWrite(error);
  }
  marked_ = true;
  return true;
}

// The mark goes before the journal: a mark whose journal is gone would leave
// the file refused as perhaps torn. A mark that stays keeps its journal, for
// the next run to find the file whole and remove both.
void DirectoryFile::discardJournal(RollbackJournal& journal) {
  if (marked_) {
    marked_ = false;
    if (files_.removeAttribute(file_, kJournalMarkAttribute) != 0 || files_.sync(file_) != 0)
      return journal.keep();
  }
  journal.discard();
}

// Room for every byte to come, so that a lack of space is found before
// anything is written. A reservation refused may still have made the file
// longer (fallocate keeps the blocks it got): the length goes back and the
// mark with its journal, so that what the run says of the file is true.
void DirectoryFile::reserveRoom(const InPlacePlan& plan, RollbackJournal* journal) {
  const std::uint64_t grows = plan.finalSize > opened_.size ? plan.finalSize : 0;
  const int error = files_.reserve(file_, std::max(plan.writtenEnd, grows));
  if (error == 0 || error == EOPNOTSUPP || error == EINVAL) return;
  pending_.clear();
  const std::uint64_t now = putLengthBack();
  if (journal != nullptr) discardJournal(*journal);
  if (now != opened_.size) {
    Failure failure{fileErrorCode(FileOperation::Write, error), error,
                    FailureReason::LengthNotPutBack};
    failure.lengthNow = now;
    failure.lengthWas = opened_.size;
    throw failure;
  }
  failWrite(error);
}

// The file cut back to the length it was read with, and flushed, when it
// is longer now (nothing of what was read is ever cut); the length it has
// after.
std::uint64_t DirectoryFile::putLengthBack() {
  const auto status = files_.status(file_);
  if (status.error != 0) return opened_.size;
  if (status.value.size <= opened_.size) return status.value.size;
  if (files_.resize(file_, opened_.size) != 0 || files_.sync(file_) != 0) {
    const auto after = files_.status(file_);
    return after.error == 0 ? after.value.size : status.value.size;
  }
  return opened_.size;
}

void DirectoryFile::overwrite(const InPlacePlan& plan, RollbackJournal* journal) {
  // Without a journal a kill here could leave a mix; held signals wait.
  HeldSignals held(signals_);
  // Said once the writes are under way: a refusal before them leaves the file as it was.
  if (journal == nullptr) {
    const std::string state = files_.stateDirectoryPath();
    warn(shown_ + " was written in place without a rollback journal (none could be made " +
         (state.empty() ? "beside it, and there is no state directory, as neither " +
                              std::string("XDG_STATE_HOME nor HOME is set to an absolute path")
                        : "beside it or in " + state) +
         "); a kill or power loss during those writes could have torn it");
  }
  for (const Write& w : pending_) {
    if (const int error = files_.write(file_, w.bytes, w.offset)) failWrite(error);
  }
  if (plan.finalSize > opened_.size) {
    if (const int error = files_.resize(file_, plan.finalSize)) failWrite(error);
  }
  if (const int error = files_.sync(file_)) failWrite(error);
  // Still under the held signals: a signal that waited must not find the
  // journal of an overwrite that is complete, or the next run would undo it.
  if (journal != nullptr) discardJournal(*journal);
  signals_.setState(shown_ + " was rewritten");
}

void DirectoryFile::commitInPlace() {
  const InPlacePlan plan = planInPlace();
  std::optional<OwnedHandle> stateDirectory;
  std::optional<RollbackJournal> journal;
  makeJournal(plan, journal, stateDirectory);
  switch (path_) {
    case WritePath::JournalBeside:
      signals_.setState(shown_ + " is being rewritten; the next run puts it back");
      break;
    case WritePath::JournalInStateDirectory:
      signals_.setState(shown_ + " is being rewritten; your next run puts it back");
      break;
    default:
      signals_.setState(shown_ + " was being written without a journal and may be torn");
      break;
  }
  reserveRoom(plan, journal ? &*journal : nullptr);
  // Once more, as the last step before the first write, with the times the
  // mark and the reservation gave the file left aside.
  if (!stillAsRead(file_, files_.status(file_),
                   std::max(opened_.size, std::max(plan.writtenEnd, plan.finalSize)))) {
    pending_.clear();
    if (journal) discardJournal(*journal);
    fail(ErrorCode::AccessConflict, 0, FailureReason::ChangedByAnotherProgram);
  }
  try {
    overwrite(plan, journal ? &*journal : nullptr);
  } catch (const Failure&) {
    pending_.clear();
    // Kept, for the next run to put back, when it cannot be put back now.
    if (journal) {
      // Named before the restore: a journal kept for the next run is no
      // longer this run's to name.
      const std::string shown = path_ == WritePath::JournalBeside
                                    ? journal->name()
                                    : files_.stateDirectoryPath() + "/" + journal->name();
      const int error = journal->restore(file_);
      if (error != 0) fail(ErrorCode::DiskMediaError, error, FailureReason::RollbackFailed, shown);
      discardJournal(*journal);
    }
    throw;
  }
  pending_.clear();
  size_ = plan.finalSize;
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
