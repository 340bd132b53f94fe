#include "app/main_flow.h"

#include "app/listing.h"
#include "app/rewrite.h"

namespace korbilan {

// 70 characters: name and version, then the credit section.
const char* const kBanner =
    "KORBILAN  version 3.0    12/22/26    by KORBILAN Tools Co.    555-0142";

MainFlow::MainFlow(Console& console, RecordFile& file, Printer& printer, Clock& clock,
                   Clock::Duration finishedPause)
    : console_(console),
      file_(file),
      printer_(printer),
      clock_(clock),
      finishedPause_(finishedPause),
      trap_(console, file) {}

Ending MainFlow::run() {
  Ending ending = Ending::Normal;
  try {
    runSteps();
    return Ending::Normal;
  } catch (const Failure& failure) {
    ending = trap_.handle(failure.code, step_);
  }
  endProgram();
  return ending;
}

std::string MainFlow::waitKey() {
  for (;;) {
    std::string key = console_.pollKey();
    if (!key.empty()) return key;
    console_.idle();
  }
}

void MainFlow::at(int row, int column, std::string_view text) {
  console_.moveCursor(row, column);
  console_.writeString(text, Separator::EndLine);
}

void MainFlow::openingScreen() {
  step_ = 1;
  console_.setColours(15, 1, 0);
  console_.clear();
  step_ = 2;
  console_.tabTo(6);
  console_.writeString(kBanner, Separator::EndLine);
  step_ = 3;
  at(4, 12, "A program to sort and print VORPEL telephone directories.");
  step_ = 4;
  console_.tabTo(12);
  console_.writeString("Note:  Prefix file not printed to preserve long distance",
                       Separator::EndLine);
  step_ = 5;
  console_.tabTo(12);
  console_.writeString("access security.", Separator::EndLine);
}

bool MainFlow::menu() {
  for (;;) {
    step_ = 6;
    console_.moveCursor(8, 12);
    // Too long for the rest of row 8, so it starts at column 1 of row 9.
    console_.writeString(
        "SELECT:    Sort by  N(ame)  or  by T(elephone number)  or  E(xit to DOS) ? ");
    step_ = 7;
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
    if (key == "e" || key == "E") return false;
  }
}

void MainFlow::runSteps() {
  openingScreen();
  if (!menu()) return normalEnding();

  step_ = 10;
  trap_.arm(TrapStage::FileStage);
  step_ = 11;
  file_.open(kDirectoryFileName, kRecordLength);
  lineCounter_ = 1;
  step_ = 12;
  at(10, 12, "Sorting VORPEL Telephone Directory");
  step_ = 13;
  collectAndSort(file_, console_, order_, table_);
  step_ = 14;
  rewriteDirectory(file_, console_, table_);

  step_ = 15;
  console_.beep();
  at(17, 12, "Do you want hardcopy output ? ");
  const std::string answer = waitKey();
  if (answer != "y" && answer != "Y") return normalEnding();
  step_ = 16;
  at(18, 12, "Place printer at top of form and press any key.");
  waitKey();
  step_ = 17;
  trap_.arm(TrapStage::PrinterStage);
  step_ = 18;
  printListing(file_, printer_, clock_, lineCounter_);
  finish();
}

void MainFlow::finish() {
  step_ = 19;
  file_.closeAll();
  console_.beep();
  for (int i = 0; i < kFinishedRepeats; ++i) {
    at(20, 12, "Finished");
    clock_.sleepFor(finishedPause_);
  }
  normalEnding();
}

void MainFlow::normalEnding() {
  console_.setColours(7, 0, 0);
  console_.clear();
  endProgram();
}

void MainFlow::endProgram() {
  console_.lineEnd();
  file_.closeAll();
  console_.stopBeep();
  console_.flush();
}

}  // namespace korbilan
