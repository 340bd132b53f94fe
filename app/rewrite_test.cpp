// SPDX-License-Identifier: MIT
#include "app/rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "services/failure.h"
#include "testing/expected_directory.h"
#include "testing/harness.h"
#include "testing/record_builder.h"

namespace korbilan {
namespace {

using testing::directoryImage;
using testing::recordAt;
using testing::RecordBuilder;
using testing::slot;

struct Fixture : testing::PhaseRig {
  using PhaseRig::PhaseRig;

  // The order matters: the rewrite takes both the entries and the empty-slot template from the
  // table the collection filled.
  void sortAndRewrite(SortOrder order) {
    collectAndSort(file, console, order, table);
    rewriteDirectory(file, console, table);
  }

  EntryTable table;
};

DirectoryRecord entry(std::string_view name) {
  return RecordBuilder{}.name(name).phone("555-0142").record();
}

TEST(Rewrite, AnOrderedFileComesBackAsItWasButForItsSlots) {
  std::vector<DirectoryRecord> records = {entry("Ashgrove"), entry("Bramblewood"),
                                          entry("Corrigan")};
  // Slots 4 to 200 make the image a full 200 records, so its size must not change.
  for (int k = 4; k <= 200; ++k) records.push_back(slot(k));
  const auto image = directoryImage(records);
  Fixture run(image);
  run.sortAndRewrite(SortOrder::ByName);
  ASSERT_EQ((*run.image()).size(), image.size());
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(recordAt((*run.image()), k), records[static_cast<std::size_t>(k - 1)]);
  // Every slot is now a copy of the last one read.
  for (int k = 4; k <= 200; ++k) EXPECT_EQ(recordAt((*run.image()), k), slot(200)) << k;
}

TEST(Rewrite, SlotsMoveToTheEndAsCopiesOfTheLastSlotRead) {
  const auto image = directoryImage({slot(1), entry("Zed"), slot(2), entry("Amy"), slot(3)});
  Fixture run(image);
  run.sortAndRewrite(SortOrder::ByName);
  const auto out = *run.image();
  ASSERT_EQ(out.size(), 200u * 48u);
  // Records 6..200 of the short file were zero entries; they sort first by name.
  for (int k = 1; k <= 195; ++k) EXPECT_EQ(recordAt(out, k), DirectoryRecord{}) << k;
  // The 195 zero entries and these two make 197, which leaves records 198 to 200 for the template.
  EXPECT_EQ(recordAt(out, 196), entry("Amy"));
  EXPECT_EQ(recordAt(out, 197), entry("Zed"));
  for (int k = 198; k <= 200; ++k) EXPECT_EQ(recordAt(out, k), slot(3)) << k;
}

TEST(Rewrite, AFullDirectoryNeedsNoTemplate) {
  std::vector<DirectoryRecord> records;
  // Names go in from E1200 down to E1001, so the sort must reverse them all. Adding 1000 keeps
  // every number at four digits, and text order is then number order.
  for (int k = 200; k >= 1; --k) records.push_back(entry("E" + std::to_string(1000 + k)));
  Fixture run(directoryImage(records));
  run.sortAndRewrite(SortOrder::ByName);
  EXPECT_EQ(recordAt((*run.image()), 1), entry("E1001"));
  EXPECT_EQ(recordAt((*run.image()), 200), entry("E1200"));
}

TEST(Rewrite, ShowsEachRecordWrittenOnRow15) {
  Fixture run(directoryImage({entry("One"), slot(1)}));
  run.sortAndRewrite(SortOrder::ByName);
  // Each message overwrites the one before, so record 200's is left. The text starts at column 12:
  // 11 blanks and 27 characters make the 38 compared.
  EXPECT_EQ(run.console.screen().rowText(15).substr(0, 38),
            "           Printing entry 200 to file.");
}

TEST(Rewrite, AFailedWriteLeavesTheFileAsItWas) {
  const auto image = directoryImage({entry("Zed"), entry("Amy"), slot(1)});
  Fixture run(image);
  // Records 1 to 49 are written before this one fails, so the rewrite stops partway and never
  // reaches its commit.
  run.failWriteOfRecord(50, EIO);
  collectAndSort(run.file, run.console, SortOrder::ByName, run.table);
  EXPECT_THROW(rewriteDirectory(run.file, run.console, run.table), Failure);
  run.file.close();
  EXPECT_EQ((*run.image()), image);
  EXPECT_EQ(run.faults.count(testing::Call::Rename), 0);
}

// Seeded random files of any length: the file after the rewrite holds the
// stable-sorted entries, then copies of the last slot read, then whatever lay
// past record 200; it is 200 records long unless it was longer.
TEST(RewriteProperty, TheFileIsTheSortedEntriesThenTheTemplate) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // From 0 to 14446 bytes: empty files, files shorter or longer than 200 records, and files that
    // end inside a record.
    std::vector<std::uint8_t> image(rng() % (300 * 48 + 47));
    // Two bytes in three come from the four characters '-' to '0', which makes ties likely.
    for (auto& byte : image) byte = static_cast<std::uint8_t>(rng() % 3 ? rng() % 4 + '-' : rng());
    for (std::size_t at = 0; at + kPhoneLengthAt < image.size(); at += 48) {
      // About one record in three becomes an empty slot, with six dashes from its second byte.
      if (rng() % 3 == 0) std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at + 1), 6, '-');
      image[at + kPhoneLengthAt] = static_cast<std::uint8_t>(rng() % 15);
    }
    const SortOrder order = round % 2 ? SortOrder::ByName : SortOrder::ByTelephone;

    const auto expected = testing::expectedDirectory(image, order);

    Fixture run(image);
    run.sortAndRewrite(order);
    const auto out = *run.image();
    // An image of 100 bytes grows to 9600; one of 14000 keeps its length.
    ASSERT_EQ(out.size(), std::max<std::size_t>(image.size(), 200 * 48));
    for (int k = 1; k <= 200; ++k) ASSERT_EQ(recordAt(out, k), recordAt(expected.image, k)) << k;
    // The whole image again, for the bytes past record 200.
    ASSERT_EQ(out, expected.image);
  }
}

}  // namespace
}  // namespace korbilan
