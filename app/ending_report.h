// The one line a run that did not end normally leaves on standard error once
// the terminal is given back: what failed, in the system's own words where
// it has them, and whether the directory was rewritten.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/ending.h"
#include "services/failure.h"

namespace korbilan {

struct RunOutcome {
  Ending ending = Ending::Normal;
  std::optional<Failure> failure;  // what ended the run, when something did
  ErrorCode reportedCode = ErrorCode::IllegalFunctionCall;  // for the fatal report
  int reportedStep = 0;
  bool fileOpened = false;
  bool rewritten = false;
  std::string printer;         // the printer's path or queue
  std::string printerTrouble;  // the port's own words, when it has them
};

// Without the program's name; empty for a normal ending.
std::string endingReport(const RunOutcome& outcome);

}  // namespace korbilan
