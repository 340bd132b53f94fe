// SPDX-License-Identifier: MIT
// How a whole run ended, as the run itself knows it: what the ending report
// on standard error is made from.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
  std::string printer;                    // the printer's path or queue
  std::string printerTrouble;             // the port's own words, when it has them
  std::vector<std::string> fileWarnings;  // said whatever the ending, a line each
};

// A run without a screen tells a script what it can act on: a file that is
// not there (as a listing ends) and one that is in use (try again) from
// the file's trouble.
void endForScripts(RunOutcome& outcome);

// A run that only reads ends on a failure with the status the typed run
// gives the same fault (a file that is no regular file: Silent, as there),
// then as endForScripts says.
void endReading(RunOutcome& outcome, const Failure& failure);

}  // namespace korbilan
