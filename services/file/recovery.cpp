// SPDX-License-Identifier: MIT
#include "services/file/recovery.h"

#include <cerrno>
#include <utility>

#include "services/failure.h"
#include "services/file/file_errors.h"
#include "services/file/hidden_names.h"
#include "services/file/journal_digest.h"
#include "services/file/journal_format.h"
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

// The mark on the file, of this file or carried to it by a copy (cp -a,
// rsync -X, a backup restored); one that is no mark at all is nobody's and
// is removed where the runner may write the file.
std::optional<JournalMark> Recovery::markOnFile(bool mayRemove) {
  const auto value = files_.attribute(file_, kJournalMarkAttribute);
  if (value.error != 0) return std::nullopt;
  if (auto mark = decodeMark(value.value)) return mark;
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

// A mark of the first format names the journal as its writer left it
// (inode, size, change time); a hashed one, by its bytes, wherever a copy
// of it lies: its size here, its hash when it is read to be applied.
bool Recovery::isMarksJournal(const JournalMark& mark, Handle journal) {
  const auto status = files_.status(journal);
  if (status.error != 0) return false;
  if (!mark.journalDigest) return isMarkedJournal(mark, status.value);
  return status.value.kind == FileKind::Regular && status.value.size == mark.journalSize;
}

// The journal the mark names: beside the name opened (a run through another
// link of the file, or a copy that came with its journal), then, for the
// file the mark was set on, where it was made, and in the runner's own
// state directory.
std::optional<Recovery::Located> Recovery::locate(const JournalMark& mark, bool copy) {
  auto tryIn = [&](Handle dir, bool ownDir, std::string shown) -> std::optional<Located> {
    const auto journal = openRegular(files_, dir, mark.name);
    if (journal) {
      if (isMarksJournal(mark, *journal)) return Located{dir, ownDir, *journal, std::move(shown)};
      files_.close(*journal);
    }
    if (ownDir) files_.close(dir);
    return std::nullopt;
  };
  if (auto found = tryIn(dir_, false, mark.name)) return found;
  // A copy's journal came with it, beside it; or, for a file on a disk
  // attached again under another device number, it is in this runner's
  // state directory, where its own runs put it.
  if (copy) {
    if (mark.place != JournalMark::Place::StateDirectory || stateDirectory_ == kNoHandle)
      return std::nullopt;
    return tryIn(stateDirectory_, false, statePath_ + "/" + mark.name);
  }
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

bool Recovery::settleMarked(const JournalMark& mark, bool apply) {
  const auto status = files_.status(file_);
  if (status.error != 0) failFile(FileOperation::Read, status.error);
  const bool copy = !mark.names(status.value);
  // A copy's mark of the first format cannot tell its journal by its
  // bytes: the file may be torn, and is left as it is.
  if (copy && !mark.journalDigest)
    fail(ErrorCode::DiskMediaError, 0, FailureReason::MarkedJournalOfAnotherFile, placeOf(mark));
  auto found = locate(mark, copy);
  // The file may be torn, and nothing can tell: left as it is, never sorted.
  if (!found) fail(ErrorCode::DiskMediaError, 0, FailureReason::JournalMissing, placeOf(mark));
  int error = 0;
  const auto judgement =
      apply ? RollbackJournal::rollBack(files_, found->journal, file_, mark.journalDigest, error)
            : RollbackJournal::judge(files_, found->journal, file_, mark.journalDigest);
  files_.close(std::exchange(found->journal, kNoHandle));
  const std::string shown = found->shown;
  using Outcome = RollbackJournal::Outcome;
  if (judgement.outcome == Outcome::NotAJournal) {
    close(*found);
    fail(ErrorCode::DiskMediaError, 0, FailureReason::JournalMissing, placeOf(mark));
  }
  // A journal of the first format tells its file by its header alone.
  if (!mark.journalDigest && !judgement.namesFile) {
    close(*found);
    fail(ErrorCode::DiskMediaError, 0, FailureReason::MarkedJournalOfAnotherFile, placeOf(mark));
  }
  if (judgement.outcome == Outcome::Failed) {
    close(*found);
    if (!apply) return false;
    fail(ErrorCode::DiskMediaError, error, FailureReason::RollbackFailed, shown);
  }
  if (!apply) {
    close(*found);
    return judgement.outcome == Outcome::PutBack;
  }
  // Put back, or nothing to put back: the mark goes first, so that no run
  // ever finds a mark whose journal is gone. Another file's journal (a
  // copy's) stays: the file it names may still need it.
  if (files_.removeAttribute(file_, kJournalMarkAttribute) == 0) files_.sync(file_);
  if (judgement.namesFile) {
    files_.remove(found->dir, mark.name);
    files_.sync(found->dir);
  }
  close(*found);
  return false;
}

bool Recovery::settleUnmarked(Handle dir, const std::string& name, const std::string& shown,
                              bool apply) {
  const auto opened = openRegular(files_, dir, name);
  if (!opened) return false;
  const auto file = files_.status(file_);
  if (file.error != 0) return false;
  using Outcome = RollbackJournal::Outcome;
  RollbackJournal::Judgement judgement;
  int error = 0;
  bool remove = false;
  {
    const OwnedHandle journal(files_, *opened);
    // Still locked: the run that made it is at work.
    if (files_.lock(journal.get(), LockKind::Shared) != 0) return false;
    const auto header = RollbackJournal::headerOf(files_, journal.get());
    const auto status = files_.status(journal.get());
    const bool runners = status.error == 0 && status.value.owner == files_.user();
    const bool namesFile =
        header && header->device == file.value.device && header->inode == file.value.inode;
    if (!header) {
      // No journal at all (one a run killed at once left empty, or a
      // damaged one): the runner's own goes; another user's is left alone.
      remove = runners;
    } else if (header->marked && namesFile) {
      // It was to be vouched for by a mark this file does not carry: no
      // write ever followed it.
      remove = true;
    } else if (RollbackJournal::trusted(files_, journal.get(), file_)) {
      judgement = apply ? RollbackJournal::rollBack(files_, journal.get(), file_, {}, error)
                        : RollbackJournal::judge(files_, journal.get(), file_, {});
      remove = namesFile && (judgement.outcome != Outcome::NotAJournal || runners);
    }
  }
  // Torn as another file's journal would have it: a copy made with the
  // journal beside it, which nothing vouches for as this file's.
  if (judgement.outcome == Outcome::OfAnotherFile)
    fail(ErrorCode::DiskMediaError, 0, FailureReason::JournalOfAnotherFile, shown);
  if (!apply) return judgement.outcome == Outcome::PutBack;
  if (judgement.outcome == Outcome::Failed)
    fail(ErrorCode::DiskMediaError, error, FailureReason::RollbackFailed, shown);
  // Removed where this user may (in a sticky directory another user's
  // journal stays, and does no harm).
  if (remove) {
    files_.remove(dir, name);
    files_.sync(dir);
  }
  return false;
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
  if (const auto mark = markOnFile(true)) settleMarked(*mark, true);
  for (const std::string& name : journalsBeside()) settleUnmarked(dir_, name, name, true);
  for (const std::string& name : journalsInStateDirectory())
    settleUnmarked(stateDirectory_, name, statePath_ + "/" + name, true);
}

bool Recovery::waitsToBePutBack() {
  if (const auto mark = markOnFile(false)) return settleMarked(*mark, false);
  for (const std::string& name : journalsBeside()) {
    if (settleUnmarked(dir_, name, name, false)) return true;
  }
  for (const std::string& name : journalsInStateDirectory()) {
    if (settleUnmarked(stateDirectory_, name, statePath_ + "/" + name, false)) return true;
  }
  return false;
}

}  // namespace korbilan
