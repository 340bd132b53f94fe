#include "services/file/recovery.h"

#include <cerrno>
#include <utility>

#include "services/failure.h"
#include "services/file/hidden_names.h"
#include "services/file/rollback_journal.h"
#include "services/outside_text.h"

namespace korbilan {
namespace {

// A journal is only ever read from a regular file: a FIFO, a socket or a
// device named like one is nobody's journal.
std::optional<Handle> openRegular(FileSystem& files, Handle dir, const std::string& name) {
  const auto opened = files.open(dir, name, Access::Read, Create::No);
  if (opened.error != 0) return std::nullopt;
  const auto status = files.status(opened.value);
  if (status.error == 0 && status.value.kind == FileKind::Regular) return opened.value;
  files.close(opened.value);
  return std::nullopt;
}

}  // namespace

Recovery::Recovery(FileSystem& files, Handle dir, const std::string& base, Handle file,
                   Handle stateDirectory, std::string statePath)
    : files_(files),
      dir_(dir),
      base_(base),
      file_(file),
      stateDirectory_(stateDirectory),
      statePath_(std::move(statePath)) {}

// The mark, when it is this file's: one of another inode came with a copy
// of the file (cp -a, rsync -X, a backup restored), and one that is no mark
// at all is nobody's; either is removed where the runner may write the file.
std::optional<JournalMark> Recovery::markOfThisFile(bool mayRemove) {
  const auto value = files_.attribute(file_, kJournalMarkAttribute);
  if (value.error != 0) return std::nullopt;
  const auto mark = decodeMark(value.value);
  const auto status = files_.status(file_);
  if (mark && status.error == 0 && mark->fileInode == status.value.inode) return mark;
  // Not flushed: one a power loss brings back is ignored as this one was,
  // and removed again by the next run.
  if (mayRemove) files_.removeAttribute(file_, kJournalMarkAttribute);
  return std::nullopt;
}

// The mark's words are whoever wrote it: written with control bytes spelled out.
std::string Recovery::placeOf(const JournalMark& mark) {
  if (mark.place == JournalMark::Place::Beside)
    return quotedOutsideText(mark.directory + "/" + mark.name) + " of " +
           files_.userName(mark.writer);
  return quotedOutsideText(mark.name) + " in the state directory of " +
         files_.userName(mark.writer);
}

// The journal the mark names, as its writer left it: beside the name opened
// (a run through another link of the file), then where it was made, then in
// the runner's own state directory.
std::optional<Recovery::Located> Recovery::locate(const JournalMark& mark) {
  auto tryIn = [&](Handle dir, bool ownDir, std::string shown) -> std::optional<Located> {
    const auto journal = openRegular(files_, dir, mark.name);
    if (journal) {
      const auto status = files_.status(*journal);
      if (status.error == 0 && isMarkedJournal(mark, status.value))
        return Located{dir, ownDir, *journal, std::move(shown)};
      files_.close(*journal);
    }
    if (ownDir) files_.close(dir);
    return std::nullopt;
  };
  if (auto found = tryIn(dir_, false, mark.name)) return found;
  if (mark.place == JournalMark::Place::Beside && !mark.directory.empty()) {
    const auto there = files_.openDirectory(kWorkingDirectory, mark.directory);
    if (there.error == 0) {
      if (auto found = tryIn(there.value, true, mark.directory + "/" + mark.name)) return found;
    }
  }
  if (stateDirectory_ != kNoHandle)
    return tryIn(stateDirectory_, false, statePath_ + "/" + mark.name);
  return std::nullopt;
}

void Recovery::close(Located& found) {
  if (found.journal != kNoHandle) files_.close(std::exchange(found.journal, kNoHandle));
  if (found.ownDir) files_.close(std::exchange(found.dir, kNoHandle));
}

void Recovery::recoverMarked(const JournalMark& mark) {
  auto found = locate(mark);
  // The file may be torn, and nothing can tell: left as it is, never sorted.
  if (!found) fail(ErrorCode::DiskMediaError, 0, FailureReason::JournalMissing, placeOf(mark));
  int error = 0;
  const auto outcome = RollbackJournal::rollBack(files_, found->journal, file_, error);
  files_.close(std::exchange(found->journal, kNoHandle));
  if (outcome == RollbackJournal::Outcome::Failed) {
    const std::string shown = found->shown;
    close(*found);
    fail(ErrorCode::DiskMediaError, error, FailureReason::RollbackFailed, shown);
  }
  if (outcome == RollbackJournal::Outcome::NotAJournal) {
    close(*found);
    fail(ErrorCode::DiskMediaError, 0, FailureReason::JournalMissing, placeOf(mark));
  }
  // Put back, or nothing to put back: the mark goes first, so that no run
  // ever finds a mark whose journal is gone.
  if (files_.removeAttribute(file_, kJournalMarkAttribute) == 0) files_.sync(file_);
  files_.remove(found->dir, mark.name);
  files_.sync(found->dir);
  close(*found);
}

void Recovery::recoverUnmarked(Handle dir, const std::string& name, const std::string& shown) {
  const auto opened = openRegular(files_, dir, name);
  if (!opened) return;
  int error = 0;
  bool remove = false;
  RollbackJournal::Outcome outcome = RollbackJournal::Outcome::NotAJournal;
  {
    const OwnedHandle journal(files_, *opened);
    // Still locked: the run that made it is at work.
    if (files_.lock(journal.get(), LockKind::Shared) != 0) return;
    const auto header = RollbackJournal::headerOf(files_, journal.get());
    const auto status = files_.status(journal.get());
    // No journal at all (one a run killed at once left empty, or a damaged
    // one): the runner's own goes; another user's is left alone.
    const bool runners = status.error == 0 && status.value.owner == files_.user();
    if (!header) {
      remove = runners;
    } else if (header->marked) {
      // It was to be vouched for by a mark that is not there: no write
      // ever followed it.
      remove = true;
    } else if (RollbackJournal::trusted(files_, journal.get(), file_)) {
      outcome = RollbackJournal::rollBack(files_, journal.get(), file_, error);
      remove = outcome != RollbackJournal::Outcome::NotAJournal || runners;
    }
  }
  if (outcome == RollbackJournal::Outcome::Failed)
    fail(ErrorCode::DiskMediaError, error, FailureReason::RollbackFailed, shown);
  // Removed where this user may (in a sticky directory another user's
  // journal stays, and does no harm).
  if (!remove) return;
  files_.remove(dir, name);
  files_.sync(dir);
}

std::vector<std::string> Recovery::journalsBeside() {
  std::vector<std::string> found;
  for (const std::string& name : files_.list(dir_).value) {
    if (isJournalOf(name, base_)) found.push_back(name);
  }
  return found;
}

// This user's journals of this file, made where none could go beside it.
std::vector<std::string> Recovery::journalsInStateDirectory() {
  std::vector<std::string> found;
  const auto status = files_.status(file_);
  if (stateDirectory_ == kNoHandle || status.error != 0) return found;
  for (const std::string& name : files_.list(stateDirectory_).value) {
    if (isStateJournalOf(name, status.value.inode)) found.push_back(name);
  }
  return found;
}

void Recovery::recover() {
  if (const auto mark = markOfThisFile(true)) recoverMarked(*mark);
  for (const std::string& name : journalsBeside()) recoverUnmarked(dir_, name, name);
  for (const std::string& name : journalsInStateDirectory())
    recoverUnmarked(stateDirectory_, name, statePath_ + "/" + name);
}

bool Recovery::unmarkedWaits(Handle dir, const std::string& name) {
  const auto opened = openRegular(files_, dir, name);
  if (!opened) return false;
  const OwnedHandle journal(files_, *opened);
  const auto header = RollbackJournal::headerOf(files_, journal.get());
  return files_.lock(journal.get(), LockKind::Shared) == 0 && header && !header->marked &&
         RollbackJournal::waitsToBePutBack(files_, journal.get(), file_);
}

bool Recovery::waitsToBePutBack() {
  if (const auto mark = markOfThisFile(false)) {
    auto found = locate(*mark);
    // May be torn, and no sort will put it back: said as the sort says it.
    if (!found) fail(ErrorCode::DiskMediaError, 0, FailureReason::JournalMissing, placeOf(*mark));
    const auto outcome = RollbackJournal::judge(files_, found->journal, file_);
    close(*found);
    if (outcome == RollbackJournal::Outcome::NotAJournal)
      fail(ErrorCode::DiskMediaError, 0, FailureReason::JournalMissing, placeOf(*mark));
    return outcome == RollbackJournal::Outcome::PutBack;
  }
  for (const std::string& name : journalsBeside()) {
    if (unmarkedWaits(dir_, name)) return true;
  }
  for (const std::string& name : journalsInStateDirectory()) {
    if (unmarkedWaits(stateDirectory_, name)) return true;
  }
  return false;
}

}  // namespace korbilan
