// The whole run wired to in-memory doubles: scripted keys, a memory file,
// a recording printer and a fixed clock.
#pragma once

#include <string>
#include <vector>

#include "app/main_flow.h"
#include "testing/fake_printer_port.h"
#include "testing/fake_terminal.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_store.h"
#include "testing/screen_text.h"

namespace korbilan::testing {

struct Harness {
  explicit Harness(std::vector<std::string> keys = {}, bool printerPresent = true)
      : terminal(std::move(keys)), port(printerPresent) {}

  Ending run() { return flow.run(); }
  std::string row(int r) const { return trimmedRow(console.screen(), r); }

  FakeTerminal terminal;
  FixedClock clock;
  MemoryFileStore store;
  FakePrinterPort port;
  Console console{terminal, clock};
  Printer printer{port};
  RecordFile file{store};
  MainFlow flow{console, file, printer, clock};
};

}  // namespace korbilan::testing
