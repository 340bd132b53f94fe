#include "app/screenless_run.h"

#include <deque>
#include <string>

#include "app/main_flow.h"
#include "services/console.h"

namespace korbilan {
namespace {

// Shows nothing, and answers each question with the next scripted key.
class ScriptedTerminal final : public Terminal {
 public:
  explicit ScriptedTerminal(std::deque<std::string> keys) : keys_(std::move(keys)) {}

  void show(const Screen&) override {}
  std::string readKey() override {
    // Past the script a blank: any further prompt ends rather than waits.
    if (keys_.empty()) return " ";
    std::string key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void waitForKey() override {}
  void tone() override {}
  void stopTone() override {}

 private:
  std::deque<std::string> keys_;
};

// The real date and time, without the pauses that pace a screen nobody sees.
class UnpacedClock final : public Clock {
 public:
  explicit UnpacedClock(Clock& clock) : clock_(clock) {}

  Date today() const override { return clock_.today(); }
  TimePoint now() const override { return clock_.now(); }
  void sleepFor(Duration) override {}

 private:
  Clock& clock_;
};

}  // namespace

RunOutcome runScreenless(RecordFile& file, Printer& printer, Clock& clock, SortOrder order,
                         bool print) {
  ScriptedTerminal terminal({order == SortOrder::ByName ? "n" : "t", print ? "y" : "n", " "});
  UnpacedClock unpaced(clock);
  Console console(terminal, unpaced, Console::Seen::Never);
  MainFlow flow(console, file, printer, unpaced);
  return flow.run();
}

}  // namespace korbilan
