// SPDX-License-Identifier: MIT
// The whole run, the real file protocol on a file system in memory, on any file bytes. The first
// input byte picks the sort order and whether a listing is printed; the rest is VORPEL.FON. Checks
// what must hold for every file: the rewrite is the stable-sorted entries, then copies of the last
// slot, then the old tail; the length rules; the listing's pages; a telephone length the key cannot
// hold leaves the file as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/main_flow.h"
#include "testing/expected_directory.h"
#include "testing/harness.h"
#include "testing/record_builder.h"

namespace {

using korbilan::Ending;
using korbilan::SortOrder;

void require(bool condition) {
  if (!condition) std::abort();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace

// The entry point libFuzzer calls; its name is not ours to choose.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::vector<std::uint8_t> image(data + 1,
                                        data + std::min<std::size_t>(size, 1 + 300 * 48 + 47));
  const SortOrder order = flags & 1 ? SortOrder::ByTelephone : SortOrder::ByName;
  const bool hardcopy = (flags & 2) != 0;
  const std::string orderKey =
      order == SortOrder::ByName ? (flags & 4 ? "N" : "n") : (flags & 4 ? "T" : "t");

  korbilan::testing::Harness h({orderKey, hardcopy ? "y" : "n", " "});
  h.setImage(image);
  const auto expected = korbilan::testing::expectedDirectory(image, order);

  const Ending ending = h.run();
  // The standard error line: none for a normal ending, the file's for a sort refused.
  const std::string report = h.report();
  require(report.empty() == (ending == Ending::Normal));
  if (order == SortOrder::ByTelephone && expected.unkeyable) {
    require(ending == Ending::FileTrouble);
    require(report.rfind("VORPEL.FON: ", 0) == 0);
    require(h.image() == image);
    require(h.port.bytes.empty());
    return 0;
  }
  require(ending == Ending::Normal);

  const auto out = *h.image();
  require(out == expected.image);
  std::size_t listed = 200;
  for (std::size_t k = 0; k < 200; ++k) {
    if (korbilan::testing::recordAt(out, static_cast<int>(k + 1)).isAllHyphens()) {
      listed = k;
      break;
    }
  }

  if (!hardcopy) {
    require(h.port.bytes.empty());
    return 0;
  }
  // A header opens every page: one for each started run of 55, and one more
  // when the stop falls at the top of a page.
  const std::size_t pages = listed == 200 ? 4 : listed / 55 + 1;
  require(occurrences(h.port.bytes, "Dialing Directory for VORPEL       ") == pages);
  require(h.port.bytes.size() >= 3 && h.port.bytes.substr(h.port.bytes.size() - 3) == "\f\r\n");
  for (int r = 1; r <= korbilan::kScreenRows; ++r) require(h.row(r).empty());
  return 0;
}
