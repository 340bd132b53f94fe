// SPDX-License-Identifier: MIT
#include "services/file/in_place_commit.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string>

#include "services/failure.h"
#include "services/file/file_errors.h"
#include "services/file/hidden_names.h"
#include "services/file/journal_mark.h"

namespace korbilan {
namespace {

[[noreturn]] void failWrite(int error) { failFile(FileOperation::Write, error); }

}  // namespace

// The range as it is to be, and the size of the writes it is made of: the
// file can tear only between them.
InPlaceCommit::Plan InPlaceCommit::plan(const std::vector<PendingWrite>& pending,
                                        std::uint64_t size) {
  Plan plan;
  for (const PendingWrite& w : pending)
    plan.writtenEnd = std::max(plan.writtenEnd, w.offset + w.bytes.size());
  plan.finalSize = std::max(opened().size, size);
  // The writes are records held in memory, so their end fits in it too.
  plan.after.assign(static_cast<std::size_t>(plan.writtenEnd), 0);
  const auto got =
      files_.read(target_.file,
                  std::span(plan.after)
                      .first(static_cast<std::size_t>(std::min(plan.writtenEnd, opened().size))),
                  0);
  if (got.error != 0) failFile(FileOperation::Read, got.error);
  for (const PendingWrite& w : pending) {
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
void InPlaceCommit::makeJournal(const Plan& plan, std::optional<RollbackJournal>& journal,
                                std::optional<OwnedHandle>& stateDirectory) {
  bool marked = true;
  while (path_ == WritePath::JournalBeside || path_ == WritePath::JournalInStateDirectory) {
    const bool beside = path_ == WritePath::JournalBeside;
    Handle dir = target_.dir;
    std::string name;  // beside the file: a hidden name of its own
    if (!beside) {
      if (!stateDirectory)
        stateDirectory.emplace(files_, ownStateDirectory(files_, true, warnings_));
      dir = stateDirectory->get();
      name = stateJournalName(opened().device, opened().inode);
    }
    journal.emplace(files_, dir, target_.base, target_.file, plan.after, plan.unit, plan.finalSize,
                    marked, name);
    if (!journal->written()) {
      journal.reset();
      path_ = nextWritePath(path_, beside ? Setback::JournalRefused : Setback::StateJournalRefused);
      continue;
    }
    // Only a member could read it through the group: others may not.
    if (!journal->ofFilesGroup() && (opened().mode & 0040) != 0 && (opened().mode & 0004) == 0) {
      warnings_.add(target_.shown +
                    ": warning: its rollback journal is not of the file's group, so another " +
                    "member could not put a rewrite cut short back");
    }
    if (!marked || setMark(*journal, beside)) return;
    journal.reset();
    // Without a mark a run through another link would not find the journal.
    if (opened().links > 1)
      fail(ErrorCode::DiskWriteProtect, 0, FailureReason::LinksWithoutMarks,
           std::to_string(opened().links));
    marked = false;
  }
}

// The mark, set on the file and flushed: only who may write the file can
// set it, and a run through any of its names finds it. False, with nothing
// set, where the file refuses it (a file system without user attributes, no
// room for one, a read-only mount) or the journal's place cannot be named.
bool InPlaceCommit::setMark(const RollbackJournal& journal, bool beside) {
  const auto status = journal.status();
  if (status.error != 0) return false;
  JournalMark mark;
  mark.fileDevice = opened().device;
  mark.fileInode = opened().inode;
  mark.place = beside ? JournalMark::Place::Beside : JournalMark::Place::StateDirectory;
  mark.writer = files_.user();
  if (beside) {
    const auto path = files_.pathOf(target_.dir);
    if (path.error != 0 || path.value.empty() || path.value[0] != '/') return false;
    mark.directory = path.value == "/" ? "" : path.value;
  }
  mark.name = journal.name();
  mark.journalInode = status.value.inode;
  mark.journalSize = status.value.size;
  mark.journalChanged = status.value.changed;
  mark.journalDigest = journal.digest();
  if (files_.setAttribute(target_.file, kJournalMarkAttribute, encodeMark(mark)) != 0) return false;
  if (const int error = files_.sync(target_.file)) {
    files_.removeAttribute(target_.file, kJournalMarkAttribute);
    failWrite(error);
  }
  marked_ = true;
  return true;
}

// The mark goes before the journal: a mark whose journal is gone would leave
// the file refused as perhaps torn. A mark that stays keeps its journal, for
// the next run to find the file whole and remove both.
void InPlaceCommit::discardJournal(RollbackJournal& journal) {
  if (marked_) {
    marked_ = false;
    if (files_.removeAttribute(target_.file, kJournalMarkAttribute) != 0 ||
        files_.sync(target_.file) != 0)
      return journal.keep();
  }
  journal.discard();
}

// Room for every byte to come, so that a lack of space is found before
// anything is written. A reservation refused may still have made the file
// longer (fallocate keeps the blocks it got): the length goes back and the
// mark with its journal, so that what the run says of the file is true.
void InPlaceCommit::reserveRoom(const Plan& plan, std::vector<PendingWrite>& pending,
                                RollbackJournal* journal) {
  const std::uint64_t grows = plan.finalSize > opened().size ? plan.finalSize : 0;
  const int error = files_.reserve(target_.file, std::max(plan.writtenEnd, grows));
  if (error == 0 || error == EOPNOTSUPP || error == EINVAL) return;
  pending.clear();
  const std::uint64_t now = putLengthBack();
  if (journal != nullptr) discardJournal(*journal);
  if (now != opened().size) {
    Failure failure{fileErrorCode(FileOperation::Write, error), error,
                    FailureReason::LengthNotPutBack};
    failure.lengthNow = now;
    failure.lengthWas = opened().size;
    throw failure;
  }
  failWrite(error);
}

// The file cut back to the length it was read with, and flushed, when it
// is longer now (nothing of what was read is ever cut); the length it has
// after.
std::uint64_t InPlaceCommit::putLengthBack() {
  const auto status = files_.status(target_.file);
  if (status.error != 0) return opened().size;
  if (status.value.size <= opened().size) return status.value.size;
  if (files_.resize(target_.file, opened().size) != 0 || files_.sync(target_.file) != 0) {
    const auto after = files_.status(target_.file);
    return after.error == 0 ? after.value.size : status.value.size;
  }
  return opened().size;
}

void InPlaceCommit::overwrite(const Plan& plan, const std::vector<PendingWrite>& pending,
                              RollbackJournal* journal) {
  // Without a journal a kill here could leave a mix; held signals wait.
  HeldSignals held(signals_);
  // Said once the writes are under way: a refusal before them leaves the file as it was.
  if (journal == nullptr) {
    const std::string state = files_.stateDirectoryPath();
    warnings_.add(
        target_.shown + " was written in place without a rollback journal (none could be made " +
        (state.empty() ? "beside it, and there is no state directory, as neither " +
                             std::string("XDG_STATE_HOME nor HOME is set to an absolute path")
                       : "beside it or in " + state) +
        "); a kill or power loss during those writes could have torn it");
  }
  for (const PendingWrite& w : pending) {
    if (const int error = files_.write(target_.file, w.bytes, w.offset)) failWrite(error);
  }
  if (plan.finalSize > opened().size) {
    if (const int error = files_.resize(target_.file, plan.finalSize)) failWrite(error);
  }
  if (const int error = files_.sync(target_.file)) failWrite(error);
  // Still under the held signals: a signal that waited must not find the
  // journal of an overwrite that is complete, or the next run would undo it.
  if (journal != nullptr) discardJournal(*journal);
  signals_.setState(target_.shown + " was rewritten");
}

std::uint64_t InPlaceCommit::commit(std::vector<PendingWrite>& pending, std::uint64_t size) {
  const Plan plan = this->plan(pending, size);
  std::optional<OwnedHandle> stateDirectory;
  std::optional<RollbackJournal> journal;
  makeJournal(plan, journal, stateDirectory);
  switch (path_) {
    case WritePath::JournalBeside:
      signals_.setState(target_.shown + " is being rewritten; the next run puts it back");
      break;
    case WritePath::JournalInStateDirectory:
      signals_.setState(target_.shown + " is being rewritten; your next run puts it back");
      break;
    default:
      signals_.setState(target_.shown + " was being written without a journal and may be torn");
      break;
  }
  reserveRoom(plan, pending, journal ? &*journal : nullptr);
  // Once more, as the last step before the first write, with the times the
  // mark and the reservation gave the file left aside.
  if (!stillAsRead(files_, target_.file, target_.asRead, files_.status(target_.file),
                   std::max(opened().size, std::max(plan.writtenEnd, plan.finalSize)))) {
    pending.clear();
    if (journal) discardJournal(*journal);
    fail(ErrorCode::AccessConflict, 0, FailureReason::ChangedByAnotherProgram);
  }
  try {
    overwrite(plan, pending, journal ? &*journal : nullptr);
  } catch (const Failure&) {
    pending.clear();
    // Kept, for the next run to put back, when it cannot be put back now.
    if (journal) {
      // Named before the restore: a journal kept for the next run is no
      // longer this run's to name.
      const std::string shown = path_ == WritePath::JournalBeside
                                    ? journal->name()
                                    : files_.stateDirectoryPath() + "/" + journal->name();
      const int error = journal->restore(target_.file);
      if (error != 0) fail(ErrorCode::DiskMediaError, error, FailureReason::RollbackFailed, shown);
      discardJournal(*journal);
    }
    throw;
  }
  pending.clear();
  return plan.finalSize;
}

}  // namespace korbilan
