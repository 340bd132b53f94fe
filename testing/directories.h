// SPDX-License-Identifier: MIT
// Invented dialing directories, as file images: for the demo, the tests, the
// fuzz corpora and the benchmarks. Every name and number is made up.
#pragma once

#include <cstdint>
#include <vector>

namespace korbilan::testing {

// 48 records, some of them empty slots, unsorted; the rest of the 200 empty.
std::vector<std::uint8_t> sampleDirectory();
// The worst case for the sort: 200 entries in reverse order of name and of
// telephone number, so every pass exchanges and 19,900 exchanges are shown.
std::vector<std::uint8_t> worstCaseDirectory();
// Two entries, Wexcombe 555-0101 and Ashgrove 555-0199, with an empty slot
// between them; the rest of the 200 empty.
std::vector<std::uint8_t> smallDirectory();
// Seeded random entries, slots, names that only begin like a slot, raw bytes.
std::vector<std::uint8_t> randomDirectory(unsigned seed);

}  // namespace korbilan::testing
