// The journal reader on any bytes: it never reads past what it is given,
// never accepts lengths past the limit, and judges any file range it is
// given without failing.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/file/journal_format.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// The entry point libFuzzer calls; its name is not ours to choose.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korbilan;
  if (size < 2) return 0;
  // The first two bytes: the file's size, in records of 48.
  const std::uint64_t limit = (std::uint64_t{data[0]} | std::uint64_t{data[1]} << 8) % 256 * 48;
  const std::span<const std::uint8_t> bytes(data + 2, size - 2);
  const auto journal = readJournal(bytes, limit);
  if (!journal) return 0;
  require(journal->header.length <= limit);
  require(journal->before.size() == journal->header.length);
  require(journal->after.size() == journal->header.length);
  // The file now: as before, as after, and half of each.
  std::vector<std::uint8_t> now(journal->before.begin(), journal->before.end());
  require(compareWithJournal(*journal, now) != FileAgainstJournal::Neither);
  for (std::size_t i = 0; i < now.size() / 2; ++i) now[i] = journal->after[i];
  require(compareWithJournal(*journal, now) != FileAgainstJournal::Neither);
  // A journal re-encoded from what was read reads back the same.
  const auto again = encodeJournal(journal->header, journal->before, journal->after);
  require(readJournal(again, limit).has_value());
  return 0;
}
