// SPDX-License-Identifier: MIT
// What happens to a failure once the main flow has caught it: the armed stage
// decides between the file message, the printer message and a silent ending;
// with no stage armed, or when handling itself fails, the fatal report.
#pragma once

#include "app/ending.h"
#include "services/console.h"
#include "services/failure.h"
#include "services/record_file.h"

namespace korbilan {

enum class TrapStage { None, FileStage, PrinterStage };

// The step number the fatal report gives for a failure inside the trap.
constexpr int kTrapStep = 20;

bool isFileClass(ErrorCode code);
bool isPrinterClass(ErrorCode code);

class ErrorTrap {
 public:
  ErrorTrap(Console& console, RecordFile& file);

  void arm(TrapStage stage) { stage_ = stage; }

  // Shows at most one message and closes all files; step names where the
  // failure happened, for the fatal report.
  Ending handle(ErrorCode code, int step);

  // What the fatal report showed, when it was shown.
  ErrorCode reportedCode() const { return reportedCode_; }
  int reportedStep() const { return reportedStep_; }

 private:
  Ending handleArmed(ErrorCode code);
  Ending message(const char* text, Ending ending);
  Ending fatalReport(ErrorCode code, int step);

  Console& console_;
  RecordFile& file_;
  TrapStage stage_ = TrapStage::None;
  ErrorCode reportedCode_ = ErrorCode::IllegalFunctionCall;
  int reportedStep_ = 0;
};

}  // namespace korbilan
