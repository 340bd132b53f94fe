// SPDX-License-Identifier: MIT
#include "app/screenless_run.h"

#include <string>

#include "app/main_flow.h"
#include "app/no_terminal.h"
#include "services/console.h"

namespace korbilan {
namespace {

// The real date and time, without the pauses that pace a screen nobody sees.
class UnpacedClock final : public Clock {
 public:
  explicit UnpacedClock(Clock& clock) : clock_(clock) {}

  Date today() const override { return clock_.today(); }
  TimePoint now() const override { return clock_.now(); }
  void sleepFor(Duration) override {}

 private:
  // Held by reference, so the wrapped clock must outlive this one.
  Clock& clock_;
};

}  // namespace

RunOutcome runScreenless(RecordFile& file, Printer& printer, Clock& clock, SortOrder order,
                         bool print) {
  NoTerminal terminal;
  UnpacedClock unpaced(clock);
  Console console(terminal, unpaced, Console::Seen::Never);
  MainFlow flow(console, file, printer, unpaced, Answers{order, print, false});
  RunOutcome outcome = flow.run();
  endForScripts(outcome);
  return outcome;
}

}  // namespace korbilan
