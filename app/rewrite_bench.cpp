// The core work on in-memory services: collection, the worst-case sort with
// every exchange shown in the screen model, and the rewrite; and the listing
// of 200 entries, to memory and to a regular file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/listing.h"
#include "app/rewrite.h"
#include "services/printer_lp.h"
#include "services/system_clock.h"
#include "testing/fake_printer_port.h"
#include "testing/fake_terminal.h"
#include "testing/memory_file_store.h"
#include "testing/worst_case.h"

namespace korbilan {
namespace {

void sortAndRewrite(benchmark::State& state, SortOrder order) {
  // Built once, outside the timed loop, so that each round starts from the same worst case.
  const auto image = testing::worstCaseDirectory();
  SystemClock clock;
  for (auto _ : state) {
    // A new store for each round: the rewrite commits the sorted directory, so a second round on
    // the same store would find its entries already in order. The setup of store, file and console
    // is timed along with the work.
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

void benchSortAndRewriteByName(benchmark::State& state) { sortAndRewrite(state, SortOrder::ByName); }
void benchSortAndRewriteByTelephone(benchmark::State& state) {
  sortAndRewrite(state, SortOrder::ByTelephone);
}

void benchListingToMemory(benchmark::State& state) {
  // The file is opened once, before the loop, so opening it is not part of the figure.
  testing::MemoryFileStore store(testing::worstCaseDirectory());
  RecordFile file(store);
  file.open("VORPEL.FON", kRecordLength);
  SystemClock clock;
  for (auto _ : state) {
    testing::FakePrinterPort port;
    Printer printer(port);
    // Back to 1 for each round, so that every listing begins from the same count.
    int lineCounter = 1;
    printListing(file, printer, clock, lineCounter);
    benchmark::DoNotOptimize(port.bytes.data());
  }
}

void benchListingToRegularFile(benchmark::State& state) {
  testing::MemoryFileStore store(testing::worstCaseDirectory());
  RecordFile file(store);
  file.open("VORPEL.FON", kRecordLength);
  SystemClock clock;
  // An array, not a pointer to a literal, because mkstemp writes the name it chose over the X's.
  char path[] = "/tmp/korbilan-bench-prn-XXXXXX";
  const int fd = mkstemp(path);
  // Only the path is needed from here on: the port is given the name, not this descriptor.
  close(fd);
  for (auto _ : state) {
    LpPrinterPort port(path);
    Printer printer(port);
    int lineCounter = 1;
    printListing(file, printer, clock, lineCounter);
    // The last listing is cleared away with the timer stopped, so the figure holds the printing
    // and not the emptying.
    state.PauseTiming();
    truncate(path, 0);
    state.ResumeTiming();
  }
  unlink(path);
}

BENCHMARK(benchSortAndRewriteByName)->Unit(benchmark::kMillisecond);
BENCHMARK(benchSortAndRewriteByTelephone)->Unit(benchmark::kMillisecond);
BENCHMARK(benchListingToMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(benchListingToRegularFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korbilan
