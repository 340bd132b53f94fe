// SPDX-License-Identifier: MIT
#include "testing/expected_directory.h"

#include <list>

namespace korbilan::testing {

ExpectedDirectory expectedDirectory(const std::vector<std::uint8_t>& image, SortOrder order) {
  ExpectedDirectory expected;
  for (std::size_t k = 0; k < static_cast<std::size_t>(kRecordCount); ++k) {
    DirectoryRecord record;  // past the end of a short file: zeros
    for (std::size_t i = 0; i < kRecordLength && k * kRecordLength + i < image.size(); ++i)
      record.bytes[i] = image[k * kRecordLength + i];
    if (record.isEmptySlot()) {
      expected.fill = record;
    } else {
      expected.entries.push_back(record);
      if (record.phoneLength() > static_cast<int>(kPhoneWidth)) expected.unkeyable = true;
    }
  }
  if (order == SortOrder::ByTelephone && expected.unkeyable) return expected;
  // A list's sort is stable (and, unlike std::stable_sort in libstdc++ 12,
  // needs no deprecated temporary buffer, which clang 19 warns of).
  std::list<DirectoryRecord> sorted(expected.entries.begin(), expected.entries.end());
  sorted.sort([&](const DirectoryRecord& a, const DirectoryRecord& b) {
    return order == SortOrder::ByName ? a.bytes < b.bytes : phoneKeyOf(a, 0) < phoneKeyOf(b, 0);
  });
  expected.entries.assign(sorted.begin(), sorted.end());
  for (std::size_t k = 0; k < static_cast<std::size_t>(kRecordCount); ++k) {
    const DirectoryRecord& record =
        k < expected.entries.size() ? expected.entries[k] : expected.fill.value();
    expected.image.insert(expected.image.end(), record.bytes.begin(), record.bytes.end());
  }
  const std::size_t directoryEnd = static_cast<std::size_t>(kRecordCount) * kRecordLength;
  if (image.size() > directoryEnd)
    expected.image.insert(expected.image.end(),
                          image.begin() + static_cast<std::ptrdiff_t>(directoryEnd), image.end());
  return expected;
}

}  // namespace korbilan::testing
