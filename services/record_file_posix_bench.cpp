// The limit the whole run is measured against: the file work alone, on the
// real file system, as the run does it (read 200 records, write 200 records
// into the staged copy, flush and rename).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "services/record_file_posix.h"
#include "testing/worst_case.h"

namespace korbilan {
namespace {

void benchFileWorkAlone(benchmark::State& state) {
  namespace fs = std::filesystem;
  char name[] = "/tmp/korbilan-bench-XXXXXX";
  const fs::path dir = mkdtemp(name);
  const fs::path path = dir / "VORPEL.FON";
  const auto image = testing::worstCaseDirectory();
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(image.data()),
                static_cast<std::streamsize>(image.size()));
    }
    state.ResumeTiming();
    PosixFileStore store;
    RecordFile file(store);
    file.open(path.string(), 48);
    for (int k = 1; k <= 200; ++k) file.read(k);
    for (int k = 1; k <= 200; ++k) {
      file.copyIntoBuffer(
          std::span<const std::uint8_t>(image).subspan(static_cast<std::size_t>(k - 1) * 48, 48));
      file.write(k);
    }
    file.commit();
    file.closeAll();
  }
  fs::remove_all(dir);
}

BENCHMARK(benchFileWorkAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korbilan
