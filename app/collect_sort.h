// SPDX-License-Identifier: MIT
// Reads the whole directory, keeps its entries, remembers the last empty slot
// as the fill for the tail, and puts the entries in the chosen order,
// showing its progress on rows 12 to 14.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/directory_record.h"
#include "services/console.h"
#include "services/record_file.h"

namespace korbilan {

enum class SortOrder { ByName, ByTelephone };

// The significant part of the number, right-aligned behind blanks.
using PhoneKey = std::array<std::uint8_t, kPhoneWidth>;

struct EntryTable {
  std::array<DirectoryRecord, kRecordCount> entries{};
  std::array<PhoneKey, kRecordCount> keys{};  // only for ByTelephone
  int count = 0;
  // The last record read that passed the empty-slot test, if any.
  std::optional<DirectoryRecord> emptyTemplate;
  // Every record as it was read, record k at k - 1.
  std::array<DirectoryRecord, kRecordCount> asRead{};
};

// What a rewrite in this table's order writes as record k (1-based).
const DirectoryRecord& rewrittenRecord(const EntryTable& table, int k);

// Throws Failure{IllegalFunctionCall} under ByTelephone for a phone length
// above 14, before anything has been written.
void collectAndSort(RecordFile& file, Console& console, SortOrder order, EntryTable& table);

// What the sort had to guess about a file of fileSize bytes, a line each:
// records read as zero bytes past a short file's end, and empty slots whose
// bytes differed from the slot the rewrite repeats.
std::vector<std::string> guessesOf(const EntryTable& table, std::uint64_t fileSize);

// The key of record number k; fails as above, naming it.
PhoneKey phoneKeyOf(const DirectoryRecord& record, int k);

// Whether entry a (record ka) sorts before entry b (record kb) in this order;
// fails as phoneKeyOf does.
bool sortsBefore(SortOrder order, const DirectoryRecord& a, int ka, const DirectoryRecord& b,
                 int kb);

}  // namespace korbilan
