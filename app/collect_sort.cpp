// SPDX-License-Identifier: MIT
#include "app/collect_sort.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "app/screen_layout.h"
#include "services/failure.h"

namespace korbilan {
namespace {

void collect(RecordFile& file, Console& console, SortOrder order, EntryTable& table) {
  for (int k = 1; k <= kRecordCount; ++k) {
    file.read(k);
    const DirectoryRecord record = DirectoryRecord::from(file.buffer());
    table.asRead[static_cast<std::size_t>(k - 1)] = record;
    if (!record.isEmptySlot()) {
      // The same n indexes entries and keys, which keeps the two arrays parallel. Counting goes on
      // from table.count, so the table must come in fresh.
      const int n = table.count++;
      table.entries[n] = record;
      moveTo(console, screen_layout::kEntryRead);
      console.writeString("Directory entry: ");
      console.writeString(record.name(), Separator::Zone);
      console.writeNumber(k, Separator::EndLine);
      // Built only when needed, so an overlong number stops a telephone sort but not a sort by
      // name.
      if (order == SortOrder::ByTelephone) table.keys[n] = phoneKeyOf(record, k);
    } else {
      // Overwritten by each empty slot, so the last one read remains.
      table.emptyTemplate = record;
      moveTo(console, screen_layout::kEmptyRead);
      console.writeString("Empty entry: ");
      console.writeString(record.name(), Separator::Zone);
      console.writeNumber(k, Separator::EndLine);
    }
  }
}

// Byte-wise, unsigned; the values compared are always of one length.
bool lessThan(const EntryTable& table, SortOrder order, int a, int b) {
  if (order == SortOrder::ByTelephone) return table.keys[a] < table.keys[b];
  // The whole record is compared, not just the name: equal names are decided by the bytes after
  // them, and only identical records tie.
  return table.entries[a].bytes < table.entries[b].bytes;
}

// Nobody will see the exchanges: the same stable order, without making them
// one by one. Ties go by the place read: std::stable_sort in libstdc++ 12
// calls its own deprecated get_temporary_buffer, an error under clang 19.
void sortUnseen(SortOrder order, EntryTable& table) {
  std::vector<int> at(static_cast<std::size_t>(table.count));
  std::iota(at.begin(), at.end(), 0);
  std::ranges::sort(at, [&](int a, int b) {
    if (lessThan(table, order, a, b)) return true;
    return !lessThan(table, order, b, a) && a < b;
  });
  const EntryTable before = table;
  for (int i = 0; i < table.count; ++i) {
    const auto from = static_cast<std::size_t>(at[static_cast<std::size_t>(i)]);
    table.entries[static_cast<std::size_t>(i)] = before.entries[from];
    table.keys[static_cast<std::size_t>(i)] = before.keys[from];
  }
}

void sort(Console& console, SortOrder order, EntryTable& table) {
  if (!console.seen()) return sortUnseen(order, table);
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    // Written as i + 1 < count, so a table of no entries or one makes no comparison and the outer
    // loop ends after one pass.
    for (int i = 0; i + 1 < table.count; ++i) {
      // Equal values are never exchanged, so ties keep the order they were read in.
      if (!lessThan(table, order, i + 1, i)) continue;
      std::swap(table.entries[i], table.entries[i + 1]);
      // A key must travel with its entry, or the next comparison would use another entry's number.
      if (order == SortOrder::ByTelephone) std::swap(table.keys[i], table.keys[i + 1]);
      exchanged = true;
      moveTo(console, screen_layout::kExchange);
      console.writeString("Resorting entry: ");
      // After the swap, entry i is the one that moved up.
      console.writeString(table.entries[i].name(), Separator::EndLine);
    }
  }
}

}  // namespace

// Entries and empty slots together make 200 records, so whenever k is above count at least one
// empty slot was read and the template has a value.
const DirectoryRecord& rewrittenRecord(const EntryTable& table, int k) {
  return k <= table.count ? table.entries[static_cast<std::size_t>(k - 1)]
                          : table.emptyTemplate.value();
}

std::vector<std::string> guessesOf(const EntryTable& table, std::uint64_t fileSize) {
  std::vector<std::string> lines;
  const std::string file = std::string(kDirectoryFileName) + ": warning: ";
  const std::uint64_t whole = static_cast<std::uint64_t>(kRecordCount) * kRecordLength;
  if (fileSize < whole) {
    lines.push_back(file + "the file was " + std::to_string(fileSize) + " bytes; records " +
                    std::to_string(fileSize / kRecordLength + 1) + "-" +
                    std::to_string(kRecordCount) +
                    " were read as zero bytes and sorted as entries");
  }
  std::vector<int> replaced;
  // Without a template there was no empty slot, and the loop ends at once. The template's own
  // record equals itself and is never listed.
  for (int k = 1; k <= kRecordCount && table.emptyTemplate; ++k) {
    const DirectoryRecord& record = table.asRead[static_cast<std::size_t>(k - 1)];
    if (record.isEmptySlot() && record.bytes != table.emptyTemplate->bytes) replaced.push_back(k);
  }
  if (replaced.size() == 1) {
    lines.push_back(file + "record " + std::to_string(replaced[0]) +
                    " was an empty slot whose bytes differed from the slot kept; it was replaced");
  } else if (!replaced.empty()) {
    std::string which = std::to_string(replaced[0]) + ", " + std::to_string(replaced[1]);
    // Two numbers are spelled out and the rest counted: four replaced slots end in "(and 2 more)".
    if (replaced.size() > 2) which += " (and " + std::to_string(replaced.size() - 2) + " more)";
    lines.push_back(file + "records " + which +
                    " were empty slots whose bytes differed from the slot kept; they were "
                    "replaced");
  }
  return lines;
}

PhoneKey phoneKeyOf(const DirectoryRecord& record, int k) {
  const int length = record.phoneLength();
  // Must precede the copy: a longer number would make blanks negative and start the copy before
  // the key.
  if (length > static_cast<int>(kPhoneWidth))
    fail(ErrorCode::IllegalFunctionCall, 0, FailureReason::PhoneTooLong, std::to_string(k));
  PhoneKey key;
  const auto blanks = static_cast<std::ptrdiff_t>(kPhoneWidth) - length;
  // A blank sorts below a digit, so shorter numbers come first: "9" becomes 13 blanks and a 9,
  // while "555-0100" gets 6 blanks.
  std::fill_n(key.begin(), blanks, std::uint8_t{' '});
  std::copy_n(record.bytes.begin() + kPhoneAt, length, key.begin() + blanks);
  return key;
}

bool sortsBefore(SortOrder order, const DirectoryRecord& a, int ka, const DirectoryRecord& b,
                 int kb) {
  if (order == SortOrder::ByTelephone) return phoneKeyOf(a, ka) < phoneKeyOf(b, kb);
  return a.bytes < b.bytes;
}

void collectAndSort(RecordFile& file, Console& console, SortOrder order, EntryTable& table) {
  collect(file, console, order, table);
  sort(console, order, table);
}

}  // namespace korbilan
