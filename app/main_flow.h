// SPDX-License-Identifier: MIT
// The whole run: the opening screen and menu, then each phase once in a fixed
// order, and the ending. Failures of any phase come back here as one catch
// and go to the error trap.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/collect_sort.h"
#include "app/ending.h"
#include "app/error_trap.h"
#include "app/run_outcome.h"
#include "app/screen_layout.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/printer.h"
#include "services/record_file.h"

namespace korbilan {

constexpr int kFinishedRepeats = 500;
// Paces the "Finished" display so it stays about a second in view.
constexpr Clock::Duration kFinishedPause = std::chrono::milliseconds(2);

extern const char* const kBanner;

// The menu's and the hardcopy question's answers, given before the run for
// a run that asks nothing.
struct Answers {
  SortOrder order = SortOrder::ByName;
  bool hardcopy = false;
  bool createWhenAbsent = false;  // a missing directory file is made, as the typed run does
};

class MainFlow {
 public:
  MainFlow(Console& console, RecordFile& file, Printer& printer, Clock& clock,
           std::optional<Answers> answers = std::nullopt);

  // The whole run, and how it ended.
  RunOutcome run();

  // Polls until a key arrives; shows nothing.
  std::string waitKey();

 private:
  void runSteps();
  void openingScreen();
  bool menu();  // false when the user chose to exit
  bool wantsHardcopy();
  void finish();
  void normalEnding();
  void endProgram();
  void at(ScreenPlace place, std::string_view text);

  Console& console_;
  RecordFile& file_;
  Printer& printer_;
  Clock& clock_;
  ErrorTrap trap_;
  const std::optional<Answers> answers_;
  SortOrder order_ = SortOrder::ByName;
  EntryTable table_;
  std::vector<std::string> guesses_;  // said once the run is over
  int lineCounter_ = 1;
  // The step under way, for the fatal report. Only the steps before the
  // file stage is armed are counted: after it, the trap handles every failure.
  int step_ = 1;
};

}  // namespace korbilan
