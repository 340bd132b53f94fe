// SPDX-License-Identifier: MIT
// Failures of the services, and the one the sort raises itself, carried as an
// ErrorCode inside a Failure exception up to the single trap of the main flow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace korbilan {

enum class ErrorCode : int {
  IllegalFunctionCall = 5,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNumber = 52,
  // No directory file where one was expected: for the listing, or beside a
  // name that differs only in case (a run otherwise creates it).
  FileNotFound = 53,
  DeviceIoError = 57,
  DiskFull = 61,
  // Never raised: a record past the end of the file reads as zero bytes.
  InputPastEnd = 62,
  BadRecordNumber = 63,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  DiskWriteProtect = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  // The file is not this run's to use as it stands: another run or program
  // holds it, changed it during the run, or a dead run left a rewrite to put
  // back. FailureReason says which.
  AccessConflict = 75,
  // Never raised: kept so that the trap's table stays whole.
  Code76 = 76,
};

// Why, where one code has more than one meaning.
enum class FailureReason {
  None,
  LockedByAnotherRun,       // another run, or another program, holds the file's lock
  ChangedByAnotherProgram,  // the file was changed by someone else during the run
  CaseVariant,              // absent, but a name differing only in case is there (detail)
  RewriteToPutBack,         // an interrupted rewrite's journal waits for the next sort
  PlantedLink,              // a symbolic link another user may have planted (detail: its owner)
  LinkToOthersFile,         // a link of one user to another's file (detail: both)
  PhoneTooLong,             // a telephone number too long to sort (detail: its record)
  NotInOrder,               // --check: a sort would change the file (detail: where)
  BackupFailed,             // --backup: the backup could not be made (detail: its name)
  RollbackFailed,           // a journal could not be put back yet (detail: its name)
  JournalMissing,           // the file's mark names a journal that cannot be had (detail: where)
  // A growth or reservation refused, and the length it left could not be
  // put back: the entries are as they were (lengths: now, and as read).
  LengthNotPutBack,
  // A journal the file may be torn against was made for another file (this
  // one a copy): the mark names it (detail: where), or it lies beside the
  // file with no mark (detail: its name).
  MarkedJournalOfAnotherFile,
  JournalOfAnotherFile,
  // The file has other links and its file system keeps no marks, so a
  // rewrite in place could not be found through them (detail: how many).
  LinksWithoutMarks,
  ChangedDuringReplace,  // another program wrote the old file while it was being replaced
};

struct Failure {
  ErrorCode code;
  int error = 0;  // the system's errno behind the code, when there is one
  FailureReason reason = FailureReason::None;
  std::string detail = {};                     // what the reason names, where it names something
  std::uint64_t lengthNow = 0, lengthWas = 0;  // LengthNotPutBack: the file's, in bytes
};

[[noreturn]] inline void fail(ErrorCode code, int error = 0,
                              FailureReason reason = FailureReason::None, std::string detail = {}) {
  throw Failure{code, error, reason, std::move(detail)};
}

constexpr int numberOf(ErrorCode code) { return static_cast<int>(code); }

// The name the fatal report shows for a code.
std::string_view errorName(ErrorCode code);

}  // namespace korbilan
