// SPDX-License-Identifier: MIT
// The core work on in-memory services (the real file protocol on a file
// system in memory): collection, the worst-case sort with
// every exchange shown in the screen model, and the rewrite; and the listing
// of 200 entries to memory.
#include <benchmark/benchmark.h>

#include "app/listing.h"
#include "app/rewrite.h"
#include "testing/directories.h"
#include "testing/fake_printer_port.h"
#include "testing/fake_terminal.h"
#include "testing/fixed_clock.h"
#include "testing/harness.h"

namespace korbilan {
namespace {

void sortAndRewrite(benchmark::State& state, SortOrder order) {
  const auto image = testing::worstCaseDirectory();
  for (auto _ : state) {
    testing::PhaseRig rig(image);
    EntryTable table;
    collectAndSort(rig.file, rig.console, order, table);
    rewriteDirectory(rig.file, rig.console, table);
    rig.console.flush();
    benchmark::DoNotOptimize(rig.image());
  }
}

void benchSortAndRewriteByName(benchmark::State& state) {
  sortAndRewrite(state, SortOrder::ByName);
}
void benchSortAndRewriteByTelephone(benchmark::State& state) {
  sortAndRewrite(state, SortOrder::ByTelephone);
}

void benchListingToMemory(benchmark::State& state) {
  testing::PhaseRig rig(testing::worstCaseDirectory());
  RecordFile& file = rig.file;
  testing::FixedClock clock;
  for (auto _ : state) {
    testing::FakePrinterPort port;
    Printer printer(port);
    int lineCounter = 1;
    printListing(file, printer, clock, lineCounter);
    benchmark::DoNotOptimize(port.bytes.data());
  }
}

BENCHMARK(benchSortAndRewriteByName)->Unit(benchmark::kMillisecond);
BENCHMARK(benchSortAndRewriteByTelephone)->Unit(benchmark::kMillisecond);
BENCHMARK(benchListingToMemory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korbilan
