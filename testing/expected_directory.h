// SPDX-License-Identifier: MIT
// What a directory must become, worked out apart from the program: the stable
// sort of its entries, then copies of the last empty slot read, then whatever
// lay past record 200. The tests compare the program's file with it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/collect_sort.h"
#include "app/directory_record.h"

namespace korbilan::testing {

struct ExpectedDirectory {
  std::vector<DirectoryRecord> entries;  // in the order they must be written
  std::optional<DirectoryRecord> fill;   // the tail's template, if any slot was read
  bool unkeyable = false;                // an entry's telephone length is above 14
  std::vector<std::uint8_t> image;       // the whole file after the rewrite
};

ExpectedDirectory expectedDirectory(const std::vector<std::uint8_t>& image, SortOrder order);

}  // namespace korbilan::testing
