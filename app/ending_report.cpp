// SPDX-License-Identifier: MIT
#include "app/ending_report.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "app/directory_record.h"
#include "app/error_trap.h"
#include "services/file/file_system.h"
#include "services/outside_text.h"
#include "services/printer.h"

namespace korbilan {
namespace {

// 9216 as 9,216.
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (auto at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string errorWords(int error) { return std::strerror(error); }

// Used only when the outcome brings no printer words of its own. The default covers
// DeviceUnavailable, which endingReport sends here although isPrinterClass does not include it.
std::string printerWords(ErrorCode code) {
  switch (code) {
    case ErrorCode::OutOfPaper:
      return "out of paper";
    case ErrorCode::DeviceFault:
      return "printer fault";
    case ErrorCode::DeviceTimeout:
      return "the printer took nothing for " + std::to_string(kPrinterTimeout.count()) + " seconds";
    default:
      return "no printer";
  }
}

std::string fileWords(const Failure& failure) {
  switch (failure.reason) {
    case FailureReason::LockedByAnotherRun:
      return "in use by another program";
    case FailureReason::ChangedByAnotherProgram:
      return "changed by another program during the run, and left as it made it";
    case FailureReason::CaseVariant:
      return "not found, but " + quotedOutsideText(failure.detail) +
             " is here; names are case-sensitive, so " + "rename it to " + kDirectoryFileName +
             " to use it";
    case FailureReason::PlantedLink:
      return "a symbolic link owned by " + failure.detail +
             " in a directory others may write, which is not followed";
    case FailureReason::LinkToOthersFile:
      return "a symbolic link owned by " + failure.detail + ", which is not followed";
    case FailureReason::RollbackFailed:
      return errorWords(failure.error != 0 ? failure.error : EIO) + " while putting it back from " +
             quotedOutsideText(failure.detail) + "; it is still torn, and the next run tries again";
    case FailureReason::LengthNotPutBack:
      return errorWords(failure.error) + "; its entries are unchanged, but it is now " +
             grouped(failure.lengthNow) + " bytes long (it was " + grouped(failure.lengthWas) + ")";
    case FailureReason::JournalMissing:
      return std::string("a rewrite in place was cut short, and its rollback journal ") +
             failure.detail + " cannot be read, so the file may be torn; it is left as it is: " +
             "once it is checked, clear the mark with setfattr -x " + kJournalMarkAttribute + " " +
             kDirectoryFileName;
    case FailureReason::MarkedJournalOfAnotherFile:
      return std::string("a rewrite in place was cut short, and its rollback journal ") +
             failure.detail + " was made for another file (this one may be a copy of it), " +
             "so the file may be torn; it is left as it is: once it is checked, clear the " +
             "mark with setfattr -x " + kJournalMarkAttribute + " " + kDirectoryFileName;
    case FailureReason::JournalOfAnotherFile:
      return "a rewrite in place was cut short, and the rollback journal " +
             quotedOutsideText(failure.detail) +
             " was made for another file (this one may be a copy of it), so the file may be " +
             "torn; it is left as it is: once it is checked, remove that journal";
    case FailureReason::LinksWithoutMarks:
      return "it has " + failure.detail +
             " links and its file system keeps no marks, so a rewrite in place could not be " +
             "found again through the others; sort it through one link with the others " +
             "removed, or on a file system with user extended attributes";
    case FailureReason::ChangedDuringReplace:
      return std::string("another program wrote ") + kDirectoryFileName +
             " while it was being replaced; its change is not in the sorted file";
    case FailureReason::PhoneTooLong:
      return "a telephone number longer than 14 characters cannot be sorted (record " +
             failure.detail + ")";
    case FailureReason::BackupFailed:
      return "the backup " + quotedOutsideText(failure.detail) + " could not be made" +
             (failure.error != 0 ? " (" + std::string(std::strerror(failure.error)) + ")"
                                 : std::string());
    case FailureReason::NotInOrder:
      return failure.detail;
    case FailureReason::RewriteToPutBack:
      return "a rewrite was cut short and waits to be put back, which the next sort does";
    case FailureReason::None:
      break;
  }
  if (failure.error != 0) return std::strerror(failure.error);
  switch (failure.code) {
    case ErrorCode::BadFileNumber:
      return "not a regular file";
    case ErrorCode::IllegalFunctionCall:
      return "a telephone number longer than 14 characters cannot be sorted";
    default:
      return std::string(errorName(failure.code));
  }
}

}  // namespace

std::string endingReport(const RunOutcome& outcome) {
  if (outcome.ending == Ending::Normal || !outcome.failure) return {};
  const Failure& failure = *outcome.failure;
  std::string line;
  if (outcome.ending == Ending::FatalReport) {
    line = "fatal error " + std::to_string(numberOf(outcome.reportedCode)) + " at step " +
           std::to_string(outcome.reportedStep);
  } else if (isPrinterClass(failure.code) || failure.code == ErrorCode::DeviceUnavailable) {
    const std::string words =
        outcome.printerTrouble.empty() ? printerWords(failure.code) : outcome.printerTrouble;
    // A default queue that was never found has no name of its own.
    line = outcome.printer.empty() ? "printer: " + words
                                   : "printer " + quotedOutsideText(outcome.printer) + ": " + words;
  } else {
    line = std::string(kDirectoryFileName) + ": " + fileWords(failure);
    // Another run's, another program's, or words that say what became of it.
    if (failure.code == ErrorCode::AccessConflict ||
        failure.reason == FailureReason::RollbackFailed ||
        failure.reason == FailureReason::LengthNotPutBack)
      return line;
  }
  // What became of the file, once it was opened: a script tells "sorted,
  // but no printer" from "nothing written" by it.
  if (outcome.fileOpened)
    line += outcome.rewritten ? "; the directory was rewritten" : "; the file is unchanged";
  return line;
}

}  // namespace korbilan
