// SPDX-License-Identifier: MIT
#include "app/ending_report.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace korbilan {
namespace {

// Fills an outcome as a failed run would leave it. With opened left false the line has no clause
// about the file; with it true, rewritten chooses between the two clauses. An empty trouble makes
// endingReport fall back on its own printer words.
RunOutcome outcome(Ending ending, Failure failure, bool opened = false, bool rewritten = false,
                   std::string printer = "", std::string trouble = "") {
  RunOutcome out;
  out.ending = ending;
  out.failure = failure;
  // Shows only in the fatal rows, where IllegalFunctionCall appears as number 5.
  out.reportedCode = failure.code;
  // An arbitrary step that the fatal rows expect back as "step 7".
  out.reportedStep = 7;
  out.fileOpened = opened;
  out.rewritten = rewritten;
  out.printer = std::move(printer);
  out.printerTrouble = std::move(trouble);
  return out;
}

TEST(EndingReport, OneLineForEachWayARunEndsBadly) {
  struct Case {
    const char* name;
    RunOutcome outcome;
    const char* line;
  } cases[] = {
      {"normal", RunOutcome{}, ""},
      {"a directory where the file should be",
       outcome(Ending::Silent, {ErrorCode::BadFileNumber, EISDIR}), "VORPEL.FON: Is a directory"},
      {"a FIFO where the file should be", outcome(Ending::Silent, {ErrorCode::BadFileNumber}),
       "VORPEL.FON: not a regular file"},
      {"disk full during the rewrite", outcome(Ending::Silent, {ErrorCode::DiskFull, ENOSPC}, true),
       "VORPEL.FON: No space left on device; the file is unchanged"},
      {"read-only file system",
       outcome(Ending::FileTrouble, {ErrorCode::DiskWriteProtect, EROFS}, true),
       "VORPEL.FON: Read-only file system; the file is unchanged"},
      {"a read-back failure after the rewrite",
       outcome(Ending::Silent, {ErrorCode::DiskMediaError, EIO}, true, true),
       "VORPEL.FON: Input/output error; the directory was rewritten"},
      {"a telephone number the sort cannot key",
       outcome(Ending::FileTrouble, {ErrorCode::IllegalFunctionCall}, true),
       "VORPEL.FON: a telephone number longer than 14 characters cannot be sorted; the file is "
       "unchanged"},
      {"one named by its record",
       outcome(Ending::FileTrouble,
               {ErrorCode::IllegalFunctionCall, 0, FailureReason::PhoneTooLong, "17"}, true),
       "VORPEL.FON: a telephone number longer than 14 characters cannot be sorted (record 17); "
       "the file is unchanged"},
      {"no printer device",
       outcome(Ending::Silent, {ErrorCode::DeviceUnavailable}, true, true, "/dev/lp0",
               "No such file or directory"),
       "printer /dev/lp0: No such file or directory; the directory was rewritten"},
      {"a queue out of paper",
       outcome(Ending::PrinterTrouble, {ErrorCode::OutOfPaper}, true, true, "Office",
               "out of paper"),
       "printer Office: out of paper; the directory was rewritten"},
      {"a queue whose name would steer the terminal",
       outcome(Ending::PrinterTrouble, {ErrorCode::OutOfPaper}, true, true, "Off\x1b]0;x\x07",
               "out of paper"),
       "printer Off\\x1B]0;x\\x07: out of paper; the directory was rewritten"},
      {"a device that stopped taking bytes, in the channel's words",
       outcome(Ending::PrinterTrouble, {ErrorCode::DeviceTimeout}, true, true, "/dev/lp0"),
       "printer /dev/lp0: the printer took nothing for 10 seconds; the directory was rewritten"},
      {"another run holds the file",
       outcome(Ending::FileTrouble,
               {ErrorCode::AccessConflict, EWOULDBLOCK, FailureReason::LockedByAnotherRun}),
       "VORPEL.FON: in use by another program"},
      {"another program changed it during the run",
       outcome(Ending::FileTrouble,
               {ErrorCode::AccessConflict, 0, FailureReason::ChangedByAnotherProgram}, true),
       "VORPEL.FON: changed by another program during the run, and left as it made it"},
      {"a put-back that failed says the file is still torn, and names the journal kept",
       outcome(Ending::Silent,
               {ErrorCode::DiskMediaError, EIO, FailureReason::RollbackFailed,
                ".VORPEL.FON.journal.Ab3dE9"},
               true),
       "VORPEL.FON: Input/output error while putting it back from .VORPEL.FON.journal.Ab3dE9; it "
       "is still torn, and the next run tries again"},
      {"a growth refused whose length could not be put back",
       outcome(Ending::Silent,
               {ErrorCode::DiskFull, ENOSPC, FailureReason::LengthNotPutBack, "", 9216, 4800},
               true),
       "VORPEL.FON: No space left on device; its entries are unchanged, but it is now 9,216 bytes "
       "long (it was 4,800)"},
      {"lengths past a million",
       outcome(Ending::Silent,
               {ErrorCode::DiskFull, EFBIG, FailureReason::LengthNotPutBack, "", 1234567, 480},
               true),
       "VORPEL.FON: File too large; its entries are unchanged, but it is now 1,234,567 bytes "
       "long (it was 480)"},
      {"a file with links on a file system that keeps no marks",
       outcome(Ending::FileTrouble,
               {ErrorCode::DiskWriteProtect, 0, FailureReason::LinksWithoutMarks, "2"}, true),
       "VORPEL.FON: it has 2 links and its file system keeps no marks, so a rewrite in place "
       "could not be found again through the others; sort it through one link with the others "
       "removed, or on a file system with user extended attributes; the file is unchanged"},
      {"a mark whose journal names another file",
       outcome(Ending::FileTrouble,
               {ErrorCode::DiskMediaError, 0, FailureReason::MarkedJournalOfAnotherFile,
                "/srv/.VORPEL.FON.journal.Ab3dE9 of kim"}),
       "VORPEL.FON: a rewrite in place was cut short, and its rollback journal "
       "/srv/.VORPEL.FON.journal.Ab3dE9 of kim was made for another file (this one may be a copy "
       "of it), so the file may be torn; it is left as it is: once it is checked, clear the mark "
       "with setfattr -x user.korbilan.journal VORPEL.FON"},
      {"a file torn as another file's journal would have it",
       outcome(Ending::FileTrouble,
               {ErrorCode::DiskMediaError, 0, FailureReason::JournalOfAnotherFile,
                ".VORPEL.FON.journal.\x1b"}),
       "VORPEL.FON: a rewrite in place was cut short, and the rollback journal "
       ".VORPEL.FON.journal.\\x1B was made for another file (this one may be a copy of it), so "
       "the file may be torn; it is left as it is: once it is checked, remove that journal"},
      {"the fatal report", outcome(Ending::FatalReport, {ErrorCode::IllegalFunctionCall}),
       "fatal error 5 at step 7"},
      {"the fatal report once the file was opened",
       outcome(Ending::FatalReport, {ErrorCode::IllegalFunctionCall}, true),
       "fatal error 5 at step 7; the file is unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(endingReport(c.outcome), c.line);
  }
}

}  // namespace
}  // namespace korbilan
