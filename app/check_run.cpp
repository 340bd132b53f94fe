// SPDX-License-Identifier: MIT
#include "app/check_run.h"

#include <string>

#include "app/directory_record.h"
#include "app/no_terminal.h"

namespace korbilan {
namespace {

constexpr std::uint64_t kSortedSize = static_cast<std::uint64_t>(kRecordCount) * kRecordLength;

// The first disorder, as sort -c names it: the first record that sorts
// before the one above it, an empty slot sorting after every entry; or,
// before any disorder, an empty slot the rewrite would not write as it is.
// Empty when a sort would write the file's own bytes.
std::string firstDifference(const EntryTable& table, SortOrder order, std::uint64_t size) {
  if (size < kSortedSize)
    return "the file is " + std::to_string(size) + " bytes; a sort makes it 9,600";
  for (int k = 1; k <= kRecordCount; ++k) {
    const DirectoryRecord& now = table.asRead[static_cast<std::size_t>(k - 1)];
    if (now.isEmptySlot()) {
      if (now.bytes != table.emptyTemplate->bytes)
        return "record " + std::to_string(k) + " is an empty slot the sort would replace";
      continue;
    }
    if (k == 1) continue;
    const DirectoryRecord& above = table.asRead[static_cast<std::size_t>(k - 2)];
    if (above.isEmptySlot() || sortsBefore(order, now, k, above, k - 1)) {
      return "record " + std::to_string(k) + " is out of " +
             (order == SortOrder::ByName ? "name" : "telephone") + " order";
    }
  }
  return {};
}

}  // namespace

RunOutcome checkDirectory(RecordFile& file, Clock& clock, SortOrder order) {
  RunOutcome outcome;
  NoTerminal terminal;
  Console console(terminal, clock, Console::Seen::Never);
  EntryTable table;
  try {
    file.openToRead(kDirectoryFileName, kRecordLength);
    const std::uint64_t size = file.size();
    collectAndSort(file, console, order, table);
    file.close();
    if (const std::string where = firstDifference(table, order, size); !where.empty()) {
      outcome.ending = Ending::NotInOrder;
      outcome.failure = Failure{ErrorCode::AccessConflict, 0, FailureReason::NotInOrder, where};
    }
  } catch (const Failure& failure) {
    file.close();
    outcome.fileOpened = file.wasOpened();
    endReading(outcome, failure);
  }
  return outcome;
}

}  // namespace korbilan
