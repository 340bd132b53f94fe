// SPDX-License-Identifier: MIT
// The run's services on in-memory doubles: scripted keys, the real directory
// file protocol on a file system in memory with fault injection under it, a
// recording printer and a fixed clock. PhaseRig opens a directory image for
// one phase; Harness wires the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ending_report.h"
#include "app/main_flow.h"
#include "testing/fake_printer_port.h"
#include "testing/fake_terminal.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"
#include "testing/recording_signal_hooks.h"
#include "testing/screen_text.h"

namespace korbilan::testing {

// The directory the run is started in, the runner's own.
constexpr const char* kRunDirectory = "/home/user/dialer";
constexpr std::uint32_t kRunner = 1000;

struct Doubles {
  explicit Doubles(std::vector<std::string> keys = {}, bool printerPresent = true)
      : terminal(std::move(keys)), port(printerPresent) {
    disk.openDirectory(kRunDirectory);
    disk.setWorkingDirectory(kRunDirectory);
    disk.setUser(kRunner);
  }

  std::string row(int r) const { return trimmedRow(console.screen(), r); }

  // The directory file as a reader of it sees it; nothing while there is none.
  std::optional<std::vector<std::uint8_t>> image() const {
    return disk.bytesOf(kRunDirectory, kDirectoryFileName);
  }
  void setImage(std::vector<std::uint8_t> bytes) {
    disk.putFile(kRunDirectory, kDirectoryFileName, std::move(bytes), kRunner);
  }
  // The write that carries record k of a rewrite fails with error.
  void failWriteOfRecord(long k, int error) {
    faults.failWriteOf(static_cast<std::uint64_t>(k - 1) * kRecordLength, kRecordLength, error);
  }

  FakeTerminal terminal;
  FixedClock clock;
  MemoryFileSystem disk;
  FaultyFileSystem faults{disk};
  RecordingSignalHooks signals;
  DirectoryFile directory{faults, signals};
  FakePrinterPort port;
  Console console{terminal, clock};
  Printer printer{port};
  RecordFile file{directory};
};

// A phase on its own: the image is the directory file, already open.
struct PhaseRig : Doubles {
  explicit PhaseRig(std::vector<std::uint8_t> image = {}) {
    setImage(std::move(image));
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
