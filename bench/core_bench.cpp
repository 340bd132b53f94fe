// The core work on in-memory services: collection, the worst-case sort with
// every exchange shown in the screen model, and the rewrite; and the listing
// of 200 entries to memory.
#include <benchmark/benchmark.h>

#include "app/listing.h"
#include "app/rewrite.h"
#include "testing/directories.h"
#include "testing/fake_printer_port.h"
#include "testing/fake_terminal.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_store.h"

namespace korbilan {
namespace {

void sortAndRewrite(benchmark::State& state, SortOrder order) {
  const auto image = testing::worstCaseDirectory();
  testing::FixedClock clock;
  for (auto _ : state) {
    testing::MemoryFileStore store(image);
    RecordFile file(store);
    testing::FakeTerminal terminal;
    Console console(terminal, clock);
    EntryTable table;
    file.open("VORPEL.FON", kRecordLength);
    collectAndSort(file, console, order, table);
    rewriteDirectory(file, console, table);
    console.flush();
    benchmark::DoNotOptimize(store.committed.data());
  }
}

void benchSortAndRewriteByName(benchmark::State& state) {
  sortAndRewrite(state, SortOrder::ByName);
}
void benchSortAndRewriteByTelephone(benchmark::State& state) {
  sortAndRewrite(state, SortOrder::ByTelephone);
}

void benchListingToMemory(benchmark::State& state) {
  testing::MemoryFileStore store(testing::worstCaseDirectory());
  RecordFile file(store);
  file.open("VORPEL.FON", kRecordLength);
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
