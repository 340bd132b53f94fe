// SPDX-License-Identifier: MIT
#include "app/check_run.h"

#include <gtest/gtest.h>

#include "app/ending_report.h"
#include "testing/directories.h"
#include "testing/expected_directory.h"
#include "testing/harness.h"
#include "testing/record_builder.h"

namespace korbilan {
namespace {

using testing::directoryImage;
using testing::Doubles;
using testing::RecordBuilder;
using testing::slot;

std::vector<std::uint8_t> sorted(const std::vector<std::uint8_t>& image, SortOrder order) {
  return testing::expectedDirectory(image, order).image;
}

TEST(CheckRun, TellsWhetherASortWouldChangeTheFileAndWhere) {
  const std::vector<std::uint8_t> small = testing::smallDirectory();
  std::vector<std::uint8_t> stray = sorted(small, SortOrder::ByName);
  // An empty slot whose bytes differ from the one the sort keeps.
  std::copy_n(slot(77).bytes.begin(), kRecordLength, stray.begin() + 150 * kRecordLength);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    SortOrder order;
    Ending ending;
    std::string line;
  } cases[] = {
      {"sorted by name", sorted(small, SortOrder::ByName), SortOrder::ByName, Ending::Normal, ""},
      {"sorted by telephone", sorted(small, SortOrder::ByTelephone), SortOrder::ByTelephone,
       Ending::Normal, ""},
      {"by name, not by telephone", sorted(small, SortOrder::ByName), SortOrder::ByTelephone,
       Ending::NotInOrder, "VORPEL.FON: record 2 is out of telephone order"},
      {"an entry after an empty slot", small, SortOrder::ByName, Ending::NotInOrder,
       "VORPEL.FON: record 3 is out of name order"},
      {"a stray empty slot", stray, SortOrder::ByName, Ending::NotInOrder,
       "VORPEL.FON: record 151 is an empty slot the sort would replace"},
      {"a short file", std::vector<std::uint8_t>(small.begin(), small.begin() + 4800),
       SortOrder::ByName, Ending::NotInOrder,
       "VORPEL.FON: the file is 4800 bytes; a sort makes it 9,600"},
      {"a number too long to sort",
       directoryImage({RecordBuilder{}.name("Bad").phoneLength(15).record()}),
       SortOrder::ByTelephone, Ending::FileTrouble,
       "VORPEL.FON: a telephone number longer than 14 characters cannot be sorted (record 1); "
       "the file is unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles d;
    d.setImage(c.image);
    const RunOutcome outcome = checkDirectory(d.file, d.clock, c.order);
    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_EQ(endingReport(outcome), c.line);
    EXPECT_EQ(*d.image(), c.image) << "only read";
  }
  Doubles absent;
  EXPECT_EQ(checkDirectory(absent.file, absent.clock, SortOrder::ByName).ending, Ending::NoInput);
  EXPECT_FALSE(absent.image()) << "never made";
}

// The entries first, then the same empty slot to the end of the file.
std::vector<std::uint8_t> filled(std::vector<DirectoryRecord> records) {
  while (records.size() < static_cast<std::size_t>(kRecordCount)) records.push_back(slot(1));
  return directoryImage(records);
}

DirectoryRecord entry(const char* name, const char* phone) {
  return RecordBuilder{}.name(name).phone(phone).record();
}

// The record named is the first that sorts before the one above it, as
// sort -c names it, not the first a sort would write differently.
TEST(CheckRun, NamesTheFirstDisorder) {
  std::vector<DirectoryRecord> strayFirst = {entry("Abel", "555-0101"), slot(2), slot(1),
                                             entry("Cole", "555-0102")};
  std::vector<DirectoryRecord> disorderFirst = {entry("Cole", "555-0102"),
                                                entry("Abel", "555-0101"), slot(2)};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    SortOrder order;
    std::string line;  // empty: in order
  } cases[] = {
      {"telephone: the fourth sorts before the third",
       filled({entry("Dunn", "911"), entry("Abel", "555-0111"), entry("Cole", "555-0177"),
               entry("Bram", "555-0142")}),
       SortOrder::ByTelephone, "record 4 is out of telephone order"},
      {"name: the third sorts before the second",
       filled({entry("Abel", "555-0111"), entry("Cole", "555-0177"), entry("Bram", "555-0142")}),
       SortOrder::ByName, "record 3 is out of name order"},
      {"telephone: right-aligned, so the shorter number first",
       filled({entry("Abel", "1-555-555-0100"), entry("Bram", "555-0100")}), SortOrder::ByTelephone,
       "record 2 is out of telephone order"},
      {"telephone: blanks before digits", filled({entry("Abel", "555-0100"), entry("Bram", "911")}),
       SortOrder::ByTelephone, "record 2 is out of telephone order"},
      {"equal numbers keep their order",
       filled({entry("Zell", "555-0100"), entry("Abel", "555-0100")}), SortOrder::ByTelephone, ""},
      {"the same, by name", filled({entry("Zell", "555-0100"), entry("Abel", "555-0100")}),
       SortOrder::ByName, "record 2 is out of name order"},
      {"an empty slot sorts after every entry", filled({slot(1), entry("Abel", "555-0100")}),
       SortOrder::ByName, "record 2 is out of name order"},
      {"a stray slot before the disorder", filled(strayFirst), SortOrder::ByName,
       "record 2 is an empty slot the sort would replace"},
      {"the disorder before a stray slot", filled(disorderFirst), SortOrder::ByName,
       "record 2 is out of name order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles d;
    d.setImage(c.image);
    const RunOutcome outcome = checkDirectory(d.file, d.clock, c.order);
    EXPECT_EQ(outcome.ending, c.line.empty() ? Ending::Normal : Ending::NotInOrder);
    EXPECT_EQ(endingReport(outcome), c.line.empty() ? "" : "VORPEL.FON: " + c.line);
    // In order exactly when a sort would write the file's own bytes.
    EXPECT_EQ(c.line.empty(), sorted(c.image, c.order) == c.image);
  }
}

}  // namespace
}  // namespace korbilan
