// SPDX-License-Identifier: MIT
// The journal reader, and the mark's, on any bytes: it never reads past
// what it is given, never accepts lengths past the limit, and judges any
// file range it is given without failing. And the whole recovery, on a file system in
// memory: a journal beside the file is applied only when it reads whole and
// finds the file torn, and nothing else is ever written.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "services/file/directory_file.h"
#include "services/file/journal_format.h"
#include "services/file/journal_mark.h"
#include "testing/memory_file_system.h"
#include "testing/recording_signal_hooks.h"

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

  // The file: half of the journal's new bytes over its old ones, or a pattern.
  testing::MemoryFileSystem disk;
  std::vector<std::uint8_t> file(limit, 'f');
  std::vector<std::uint8_t> stored(bytes.begin(), bytes.end());
  // The same bytes as a file's mark: read within them, and one that reads
  // writes back byte for byte.
  if (const auto mark = decodeMark(bytes)) require(encodeMark(*mark) == stored);
  disk.putFile("/d", "VORPEL.FON", {}, 1000);
  if (journal) {
    require(journal->header.length <= limit);
    require(journal->before.size() == journal->header.length);
    require(journal->after.size() == journal->header.length);
    // As before, as after, and half of each.
    std::vector<std::uint8_t> now(journal->before.begin(), journal->before.end());
    require(compareWithJournal(*journal, now) != FileAgainstJournal::Neither);
    for (std::size_t i = 0; i < now.size() / 2; ++i) now[i] = journal->after[i];
    require(compareWithJournal(*journal, now) != FileAgainstJournal::Neither);
    std::copy(now.begin(), now.end(), file.begin());
    // Re-encoded from what was read, for the file in memory: it reads back the same.
    JournalHeader header = journal->header;
    header.device = 7;
    header.inode = disk.node("/d", "VORPEL.FON")->inode;
    stored = encodeJournal(header, journal->before, journal->after);
    require(readJournal(stored, limit).has_value());
  }
  disk.node("/d", "VORPEL.FON")->bytes = file;
  disk.putFile("/d", ".VORPEL.FON.journal.Fuzz00", stored, 1000);

  std::vector<std::uint8_t> expected = file;
  if (journal && compareWithJournal(*journal, std::span(file).first(journal->header.length)) ==
                     FileAgainstJournal::Torn) {
    std::copy(journal->before.begin(), journal->before.end(), expected.begin());
    expected.resize(journal->header.originalSize, 0);
  }
  testing::RecordingSignalHooks signals;
  DirectoryFile directory(disk, signals);
  const Handle dir = disk.openDirectory("/d");
  const auto opened = disk.open(dir, "VORPEL.FON", Access::ReadWrite, Create::No, 0);
  directory.take({opened.value, dir, "VORPEL.FON", "VORPEL.FON", 0});
  require(disk.bytesOf("/d", "VORPEL.FON") == expected);
  return 0;
}
