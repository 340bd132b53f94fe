// SPDX-License-Identifier: MIT
#include "app/main_flow.h"

#include "app/listing.h"
#include "app/rewrite.h"

namespace korbilan {

// 70 characters: name and version, then the credit section.
const char* const kBanner =
    "KORBILAN  version 3.0    12/22/26    by KORBILAN Tools Co.    555-0142";

MainFlow::MainFlow(Console& console, RecordFile& file, Printer& printer, Clock& clock,
                   std::optional<Answers> answers)
    : console_(console),
      file_(file),
      printer_(printer),
      clock_(clock),
      trap_(console, file),
      answers_(answers) {}

RunOutcome MainFlow::run() {
  RunOutcome outcome;
  try {
    runSteps();  // both normal endings end the program themselves
  } catch (const Failure& failure) {
    // The screen is not cleared on this path, so a message shown by the trap stays in view.
    outcome.failure = failure;
    outcome.ending = trap_.handle(failure.code, step_);
    endProgram();
  }
  outcome.reportedCode = trap_.reportedCode();
  outcome.reportedStep = trap_.reportedStep();
  outcome.fileOpened = file_.wasOpened();
  outcome.rewritten = file_.rewritten();
  outcome.fileWarnings = file_.warnings();
  // Empty unless the rewrite was completed, since guesses_ is filled right after it.
  outcome.fileWarnings.insert(outcome.fileWarnings.end(), guesses_.begin(), guesses_.end());
  outcome.printer = printer_.port().name();
  outcome.printerTrouble = printer_.port().trouble();
  return outcome;
}

// A key may be more than one byte, such as byte 0 and a scan code, so callers compare the whole
// string. The wait may end without a key; the loop then polls again.
std::string MainFlow::waitKey() {
  for (;;) {
    std::string key = console_.pollKey();
    if (!key.empty()) return key;
    console_.waitForKey();
  }
}

// The line end leaves the cursor at the start of the next row.
void MainFlow::at(ScreenPlace place, std::string_view text) {
  moveTo(console_, place);
  console_.writeString(text, Separator::EndLine);
}

void MainFlow::openingScreen() {
  // Set before the work it counts, so that a failure is reported with the step it happened in.
  step_ = 1;
  console_.setColours(15, 1, 0);
  console_.clear();
  step_ = 2;
  console_.tabTo(screen_layout::kBannerColumn);
  console_.writeString(kBanner, Separator::EndLine);
  step_ = 3;
  at(screen_layout::kIntroduction, "A program to sort and print VORPEL telephone directories.");
  step_ = 4;
  console_.tabTo(screen_layout::kTextColumn);
  console_.writeString("Note:  Prefix file not printed to preserve long distance",
                       Separator::EndLine);
  step_ = 5;
  console_.tabTo(screen_layout::kTextColumn);
  console_.writeString("access security.", Separator::EndLine);
}

bool MainFlow::menu() {
  for (;;) {
    step_ = 6;
    moveTo(console_, screen_layout::kMenu);
    // Too long for the rest of row 8, so it starts at column 1 of row 9.
    console_.writeString(
        "SELECT:    Sort by  N(ame)  or  by T(elephone number)  or  E(xit to DOS) ? ");
    step_ = 7;
    // The prompt is drawn even when the answer is known; only the key and its echo are left out.
    if (answers_) {
      order_ = answers_->order;
      return true;
    }
    const std::string key = waitKey();
    // Echoed through the byte table, so a control key acts on the screen.
    console_.writeString(key, Separator::EndLine);
    step_ = 8;
    if (key == "n" || key == "N") {
      order_ = SortOrder::ByName;
      return true;
    }
    if (key == "t" || key == "T") {
      order_ = SortOrder::ByTelephone;
      return true;
    }
    step_ = 9;
    // Any other key falls through to the top of the loop, which draws the prompt again over the
    // old one.
    if (key == "e" || key == "E") return false;
  }
}

void MainFlow::runSteps() {
  openingScreen();
  if (!menu()) return normalEnding();

  // Armed before the open, so that a failure to open already counts as one of the file stage.
  trap_.arm(TrapStage::FileStage);
  // A typed run creates a missing file; a run with answers does so only when they ask for it.
  file_.open(kDirectoryFileName, kRecordLength, !answers_ || answers_->createWhenAbsent);
  lineCounter_ = 1;
  at(screen_layout::kSortingTitle, "Sorting VORPEL Telephone Directory");
  // Must be read before the rewrite, which changes it: a file just created grows to 200 records of
  // 48 bytes, 9600 in all.
  const std::uint64_t size = file_.size();
  collectAndSort(file_, console_, order_, table_);
  rewriteDirectory(file_, console_, table_);
  guesses_ = guessesOf(table_, size);

  console_.beep();
  at(screen_layout::kHardcopyQuestion, "Do you want hardcopy output ? ");
  if (!wantsHardcopy()) return normalEnding();
  at(screen_layout::kPrinterPrompt, "Place printer at top of form and press any key.");
  if (!answers_) waitKey();
  trap_.arm(TrapStage::PrinterStage);
  printListing(file_, printer_, clock_, lineCounter_);
  finish();
}

bool MainFlow::wantsHardcopy() {
  if (answers_) return answers_->hardcopy;
  const std::string answer = waitKey();
  // Any key but these two means no.
  return answer == "y" || answer == "Y";
}

void MainFlow::finish() {
  // Closed before the display, so the file is not held while "Finished" is in view.
  file_.close();
  console_.beep();
  // Paced against one deadline, so that the time each write takes does not
  // add up over the repeats.
  const Clock::TimePoint start = clock_.now();
  // Repeat 10 is due 20 ms after start: if 17 ms have passed it sleeps 3, and if 25 have passed it
  // does not sleep. The 500 repeats of 2 ms make one second. start is read after the beep, so that
  // a wait for an earlier tone does not use up part of it.
  for (int i = 1; i <= kFinishedRepeats; ++i) {
    at(screen_layout::kMessage, "Finished");
    const Clock::Duration left = start + i * kFinishedPause - clock_.now();
    if (left > Clock::Duration::zero()) clock_.sleepFor(left);
  }
  normalEnding();
}

void MainFlow::normalEnding() {
  // The colours come first because clearing fills the screen with them.
  console_.setColours(7, 0, 0);
  console_.clear();
  endProgram();
}

void MainFlow::endProgram() {
  console_.lineEnd();
  // The file may never have been opened, or finish() may have closed it already, so close() has to
  // accept both.
  file_.close();
  console_.stopBeep();
  console_.flush();
}

}  // namespace korbilan
