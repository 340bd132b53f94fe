// SPDX-License-Identifier: MIT
#include "app/error_trap.h"

#include <gtest/gtest.h>

#include "testing/harness.h"

namespace korbilan {
namespace {

// The leading blanks are the cells to the left of the message, so the column is checked along with
// the words.
constexpr const char* kFileMessage = "           Trouble with VORPEL.FON file.  Fix and rerun.";
constexpr const char* kPrinterMessage = "           TURN YOUR PRINTER ON PLEASE!!!!";

// The console and file belong to the base, so they exist before the trap binds its references to
// them.
struct Trap : testing::PhaseRig {
  Trap() {
    // Background 1 is set before clearing so that the whole screen has it; the stage test looks
    // for it afterwards.
    console.setColours(15, 1, 0);
    console.clear();
  }

  ErrorTrap trap{console, file};
};

// A printer code gets the printer message under either stage, but a file code gets its message
// only under FileStage and is silent under PrinterStage.
TEST(ErrorTrap, EachClassUnderEachStage) {
  struct Case {
    const char* name;
    TrapStage stage;
    ErrorCode code;
    Ending ending;
    const char* row20;
    int beeps;
  } cases[] = {
      {"file class, file stage", TrapStage::FileStage, ErrorCode::DiskWriteProtect,
       Ending::FileTrouble, kFileMessage, 1},
      {"illegal function call is file class", TrapStage::FileStage, ErrorCode::IllegalFunctionCall,
       Ending::FileTrouble, kFileMessage, 1},
      {"printer class, file stage", TrapStage::FileStage, ErrorCode::DeviceTimeout,
       Ending::PrinterTrouble, kPrinterMessage, 1},
      {"disk full has no message", TrapStage::FileStage, ErrorCode::DiskFull, Ending::Silent, "",
       0},
      {"bad record number has no message", TrapStage::FileStage, ErrorCode::BadRecordNumber,
       Ending::Silent, "", 0},
      {"printer class, printer stage", TrapStage::PrinterStage, ErrorCode::OutOfPaper,
       Ending::PrinterTrouble, kPrinterMessage, 1},
      {"file class, printer stage is silent", TrapStage::PrinterStage, ErrorCode::DiskMediaError,
       Ending::Silent, "", 0},
      {"no printer port is silent", TrapStage::PrinterStage, ErrorCode::DeviceUnavailable,
       Ending::Silent, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each row, since the stage, screen and beep count would carry over.
    Trap t;
    t.trap.arm(c.stage);
    EXPECT_EQ(t.trap.handle(c.code, 13), c.ending);
    EXPECT_EQ(t.row(20), c.row20);
    EXPECT_EQ(t.terminal.beeps, c.beeps);
    EXPECT_FALSE(t.directory.isOpen());
    // The blue screen stays: the trap neither resets colours nor clears.
    EXPECT_EQ(t.console.screen().at(1, 1).background, 1);
  }
}

TEST(ErrorTrap, WithNoStageArmedItIsTheFatalReport) {
  Trap t;
  // The report starts with a line end, so from row 9 it lands on row 10.
  t.console.moveCursor(9, 1);
  EXPECT_EQ(t.trap.handle(ErrorCode::IllegalFunctionCall, 6), Ending::FatalReport);
  EXPECT_EQ(t.row(10), "Illegal function call in line 6");
  EXPECT_EQ(t.row(20), "");
  EXPECT_FALSE(t.directory.isOpen());
}

TEST(ErrorTrap, AFailingFirstCloseGivesTheFatalReportForItsCode) {
  Trap t;
  // Under FileStage the trap closes the file before it looks at the code. That close fails, the
  // failure is caught in handle, and the report shows step 20, kTrapStep, instead of the 14 passed
  // in.
  t.faults.failAt(testing::Call::Close, 1, EACCES);
  t.trap.arm(TrapStage::FileStage);
  t.console.moveCursor(15, 1);
  EXPECT_EQ(t.trap.handle(ErrorCode::DiskWriteProtect, 14), Ending::FatalReport);
  EXPECT_EQ(t.row(16), "Disk Write Protect in line 20");
  // The close failed before the file message could be written.
  EXPECT_EQ(t.row(20), "");
}

TEST(ErrorTrap, ACodeWithoutANameIsUnprintable) {
  Trap t;
  t.console.moveCursor(1, 1);
  // No stage is armed, so the code goes straight to the fatal report.
  t.trap.handle(ErrorCode::AccessConflict, 3);
  EXPECT_EQ(t.row(2), "Unprintable error in line 3");
}

}  // namespace
}  // namespace korbilan
