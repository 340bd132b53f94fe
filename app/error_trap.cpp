// SPDX-License-Identifier: MIT
#include "app/error_trap.h"

#include <string>

#include "app/screen_layout.h"

namespace korbilan {

bool isFileClass(ErrorCode code) {
  switch (code) {
    case ErrorCode::IllegalFunctionCall:
    case ErrorCode::FileNotFound:
    case ErrorCode::InputPastEnd:
    case ErrorCode::DiskWriteProtect:
    case ErrorCode::DiskNotReady:
    case ErrorCode::DiskMediaError:
    case ErrorCode::AccessConflict:
    case ErrorCode::Code76:
      return true;
    default:
      return false;
  }
}

bool isPrinterClass(ErrorCode code) {
  return code == ErrorCode::DeviceTimeout || code == ErrorCode::DeviceFault ||
         code == ErrorCode::OutOfPaper;
}

ErrorTrap::ErrorTrap(Console& console, RecordFile& file) : console_(console), file_(file) {}

Ending ErrorTrap::handle(ErrorCode code, int step) {
  if (stage_ == TrapStage::None) return fatalReport(code, step);
  try {
    return handleArmed(code);
  } catch (const Failure& again) {
    // Nothing handles a failure raised while handling one.
    return fatalReport(again.code, kTrapStep);
  }
}

Ending ErrorTrap::handleArmed(ErrorCode code) {
  if (stage_ == TrapStage::FileStage) {
    file_.close();
    if (isFileClass(code))
      return message("Trouble with VORPEL.FON file.  Fix and rerun.", Ending::FileTrouble);
  }
  if (isPrinterClass(code))
    return message("TURN YOUR PRINTER ON PLEASE!!!!", Ending::PrinterTrouble);
  file_.close();
  return Ending::Silent;
}

Ending ErrorTrap::message(const char* text, Ending ending) {
  console_.beep();
  moveTo(console_, screen_layout::kMessage);
  console_.writeString(text, Separator::EndLine);
  // The printer stage's close; after the file stage's own close before the
  // message, this second one finds nothing open and does nothing.
  file_.close();
  return ending;
}

Ending ErrorTrap::fatalReport(ErrorCode code, int step) {
  reportedCode_ = code;
  reportedStep_ = step;
  console_.lineEnd();
  console_.writeString(errorName(code));
  console_.writeString(" in line ");
  console_.writeString(std::to_string(step), Separator::EndLine);
  try {
    file_.close();
  } catch (const Failure&) {
    // Already reporting; the ending closes what it can.
  }
  return Ending::FatalReport;
}

}  // namespace korbilan
