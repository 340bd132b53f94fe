// The run's services on in-memory doubles: scripted keys, a memory file with
// fault injection over it, a recording printer and a fixed clock. PhaseRig
// opens a directory image for one phase; Harness wires the whole run.
#pragma once

#include <string>
#include <vector>

#include "app/ending_report.h"
#include "app/main_flow.h"
#include "testing/fake_printer_port.h"
#include "testing/fake_terminal.h"
#include "testing/faulty_file_store.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_store.h"
#include "testing/screen_text.h"

namespace korbilan::testing {

struct Doubles {
  explicit Doubles(std::vector<std::string> keys = {}, bool printerPresent = true)
      : terminal(std::move(keys)), port(printerPresent) {}

  std::string row(int r) const { return trimmedRow(console.screen(), r); }

  FakeTerminal terminal;
  FixedClock clock;
  MemoryFileStore store;
  FaultyFileStore faults{store};
  FakePrinterPort port;
  Console console{terminal, clock};
  Printer printer{port};
  RecordFile file{faults};
};

// A phase on its own: the image is the directory file, already open.
struct PhaseRig : Doubles {
  explicit PhaseRig(std::vector<std::uint8_t> image = {}) {
    store.committed = std::move(image);
    file.open(kDirectoryFileName, kRecordLength);
  }
};

struct Harness : Doubles {
  explicit Harness(std::vector<std::string> keys = {}, bool printerPresent = true)
      : Doubles(std::move(keys), printerPresent) {}

  Ending run() {
    outcome = flow.run();
    return outcome.ending;
  }
  // The line the run leaves on standard error, without the program's name.
  std::string report() const { return endingReport(outcome); }

  MainFlow flow{console, file, printer, clock};
  RunOutcome outcome;
};

}  // namespace korbilan::testing
