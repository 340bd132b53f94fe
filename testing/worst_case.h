// The worst case for the sort: 200 entries in reverse order of name and of
// telephone number, so every pass exchanges and 19,900 exchanges are shown.
#pragma once

#include <string>
#include <vector>

#include "testing/record_builder.h"

namespace korbilan::testing {

inline std::vector<std::uint8_t> worstCaseDirectory() {
  std::vector<DirectoryRecord> records;
  for (int i = 200; i >= 1; --i) {
    const std::string digits = std::to_string(1000 + i);
    records.push_back(RecordBuilder{}
                          .name("Entry " + digits)
                          .phone("555-0" + digits)
                          .setting1(2400)
                          .setting2(8)
                          .setting3(1)
                          .record());
  }
  return directoryImage(records);
}

}  // namespace korbilan::testing
