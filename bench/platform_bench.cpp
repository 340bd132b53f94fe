// SPDX-License-Identifier: MIT
// The real machine's part: the file work alone, on the real file system, as
// the run does it (read 200 records, write 200 records into the staged copy,
// flush and rename), which is the limit the whole run is measured against;
// and the listing of 200 entries to a regular-file printer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/directory_record.h"
#include "app/listing.h"
#include "platform/file/posix_directory_file.h"
#include "platform/printer/stream_port.h"
#include "platform/process/system_clock.h"
#include "services/record_file.h"
#include "testing/directories.h"
#include "testing/harness.h"
#include "testing/helpers.h"

namespace korbilan {
namespace {

// The run's file work on the real file system: read 200 records, write 200,
// commit. A second name for the file makes the store write it in place, with
// its rollback journal, instead of through a staged copy.
void fileWork(benchmark::State& state, bool inPlace) {
  namespace fs = std::filesystem;
  const testing::TempDir temp("bench");
  const fs::path& dir = temp.path();
  const fs::path path = dir / "VORPEL.FON";
  const auto image = testing::worstCaseDirectory();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(dir / "OTHER.FON");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(image.data()),
                static_cast<std::streamsize>(image.size()));
    }
    if (inPlace) fs::create_hard_link(path, dir / "OTHER.FON");
    state.ResumeTiming();
    PosixDirectoryFile directory;
    RecordFile file(directory.file);
    file.open(path.string(), 48);
    for (int k = 1; k <= 200; ++k) file.read(k);
    for (int k = 1; k <= 200; ++k) {
      file.write(k, std::span(image).subspan(static_cast<std::size_t>(k - 1) * 48, 48));
    }
    file.commit();
    file.close();
  }
}

void benchFileWorkAlone(benchmark::State& state) { fileWork(state, false); }
void benchFileWorkInPlaceJournaled(benchmark::State& state) { fileWork(state, true); }

void benchListingToRegularFile(benchmark::State& state) {
  testing::PhaseRig rig(testing::worstCaseDirectory());
  RecordFile& file = rig.file;
  SystemClock clock;
  const testing::TempDir temp("bench-prn");
  const std::string path = (temp.path() / "LISTING.PRN").string();
  std::ofstream(path).close();  // a printer file is there before a run
  for (auto _ : state) {
    StreamPrinterPort port(path);
    Printer printer(port);
    int lineCounter = 1;
    printListing(file, printer, clock, lineCounter);
    state.PauseTiming();
    if (truncate(path.c_str(), 0) != 0) state.SkipWithError("cannot empty the listing file");
    state.ResumeTiming();
  }
}

BENCHMARK(benchFileWorkAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(benchFileWorkInPlaceJournaled)->Unit(benchmark::kMillisecond);
BENCHMARK(benchListingToRegularFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korbilan
