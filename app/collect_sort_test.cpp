// SPDX-License-Identifier: MIT
#include "app/collect_sort.h"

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
using testing::RecordBuilder;
using testing::slot;

DirectoryRecord named(std::string_view name, std::string_view phone = "555-0100") {
  return RecordBuilder{}.name(name).phone(phone).record();
}

// Fills up to 200 with empty slots. Without them the image would be short, and the records past
// its end would count as zero entries and upset the expected names.
std::vector<DirectoryRecord> padded(std::vector<DirectoryRecord> records, int tag = 0) {
  while (records.size() < 200) records.push_back(slot(tag));
  return records;
}

struct Fixture : testing::PhaseRig {
  using PhaseRig::PhaseRig;

  // Starts from a fresh table on each call, as collecting counts on from table.count.
  EntryTable sorted(SortOrder order) {
    EntryTable table;
    collectAndSort(file, console, order, table);
    return table;
  }
};

std::vector<std::string> namesOf(const EntryTable& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.count; ++i) {
    std::string name(table.entries[i].name());
    // Cuts the blanks that pad the name. For an all-blank name the search gives npos, npos + 1
    // wraps to 0, and the whole string is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

TEST(Collection, AllEmptyGivesNoEntriesAndTheLastSlotAsTemplate) {
  std::vector<DirectoryRecord> records;
  // Slot k carries k as its setting, so the 200 expected below shows that the last slot was kept,
  // not the first.
  for (int k = 1; k <= 200; ++k) records.push_back(slot(k));
  Fixture run(directoryImage(records));
  const EntryTable table = run.sorted(SortOrder::ByName);
  EXPECT_EQ(table.count, 0);
  ASSERT_TRUE(table.emptyTemplate);
  EXPECT_EQ(table.emptyTemplate->setting1(), 200);
}

TEST(Collection, NoEmptySlotGivesTwoHundredEntriesAndNoTemplate) {
  std::vector<DirectoryRecord> records;
  // The names run down from N999 to N800, so the last record read must come out first. Equal
  // widths make byte order agree with the numbers.
  for (int k = 1; k <= 200; ++k) records.push_back(named("N" + std::to_string(1000 - k)));
  Fixture run(directoryImage(records));
  const EntryTable table = run.sorted(SortOrder::ByName);
  EXPECT_EQ(table.count, 200);
  EXPECT_FALSE(table.emptyTemplate);
  EXPECT_EQ(namesOf(table).front(), "N800");
}

TEST(Collection, RecordsPastTheEndOfAShortFileAreZeroEntries) {
  // One entry, one slot and 198 records past the end: the count is 1 + 198 = 199. A zero record
  // has phone length 0, which gives a key of 14 blanks.
  Fixture run(directoryImage({named("ONLY"), slot(1)}));
  const EntryTable table = run.sorted(SortOrder::ByTelephone);
  EXPECT_EQ(table.count, 199);
  // 198 zero records sort first: their keys are all blanks, and ties keep order.
  EXPECT_EQ(table.entries[0], DirectoryRecord{});
  EXPECT_EQ(std::string(table.keys[0].begin(), table.keys[0].end()), std::string(14, ' '));
  EXPECT_EQ(namesOf(table).back(), "ONLY");
}

TEST(Collection, ASixHyphenNameIsAnEmptySlotAndCanBeTheTemplate) {
  // The odd slot is the last empty record read, so it becomes the template.
  std::vector<DirectoryRecord> records = {named("B"), slot(1), named("A")};
  while (records.size() < 199) records.push_back(named("Z"));
  records.push_back(named("------not quite"));
  Fixture last(directoryImage(records));
  const EntryTable table = last.sorted(SortOrder::ByName);
  EXPECT_EQ(table.count, 198);
  ASSERT_TRUE(table.emptyTemplate);
  EXPECT_EQ(table.emptyTemplate->name(), "------not quite          ");
}

TEST(Sort, OrdersByWholeRecordBytesOrByRightAlignedTelephone) {
  // Some cases rest on byte values. The lead byte stands before the name, so 'A' with Zed beats
  // 'B' with Aaron. Byte 0xE9 is 233 unsigned and follows 'z' at 122, though as a signed char it
  // would be negative and come first. "1-555-555-0101" fills all 14 places of the key, so its
  // first byte is a digit where the short number has a blank.
  struct Case {
    const char* name;
    SortOrder order;
    std::vector<DirectoryRecord> records;
    std::vector<std::string> expected;
  } cases[] = {
      {"by name",
       SortOrder::ByName,
       {named("Marchbank"), named("Ashgrove"), named("Duskmere")},
       {"Ashgrove", "Duskmere", "Marchbank"}},
      {"one entry stays put", SortOrder::ByName, {named("Solo")}, {"Solo"}},
      {"name lead decides first",
       SortOrder::ByName,
       {RecordBuilder{}.lead('B').name("Aaron").record(),
        RecordBuilder{}.lead('A').name("Zed").record()},
       {"Zed", "Aaron"}},
      {"bytes compare unsigned",
       SortOrder::ByName,
       {named("\xe9t\xe9"), named("zoo")},
       {"zoo", "\xe9t\xe9"}},
      {"equal names keep their order",
       SortOrder::ByName,
       {RecordBuilder{}.name("Twin").setting1(1).record(), named("Alpha"),
        RecordBuilder{}.name("Twin").setting1(1).record()},
       {"Alpha", "Twin", "Twin"}},
      {"by telephone",
       SortOrder::ByTelephone,
       {named("c", "555-0199"), named("a", "555-0101"), named("b", "555-0150")},
       {"a", "b", "c"}},
      {"shorter numbers sort first",
       SortOrder::ByTelephone,
       {named("long", "1-555-555-0101"), named("short", "9")},
       {"short", "long"}},
      {"no number sorts before any",
       SortOrder::ByTelephone,
       {named("some", "0"), named("none", "")},
       {"none", "some"}},
      {"equal numbers keep their order",
       SortOrder::ByTelephone,
       {named("first", "555-0123"), named("second", "555-0123"), named("zero", "555-0100")},
       {"zero", "first", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture run(directoryImage(padded(c.records)));
    EXPECT_EQ(namesOf(run.sorted(c.order)), c.expected);
  }
}

TEST(Sort, AStableTieKeepsWholeRecordsTogether) {
  // By record bytes "Other" would come before "Same". With equal numbers the order read must win,
  // so a sort that broke ties by name would fail here.
  const DirectoryRecord first = RecordBuilder{}.name("Same").phone("555-0101").setting1(1).record();
  const DirectoryRecord second =
      RecordBuilder{}.name("Other").phone("555-0101").setting1(2).record();
  Fixture run(directoryImage(padded({named("Last", "555-0199"), first, second})));
  const EntryTable table = run.sorted(SortOrder::ByTelephone);
  EXPECT_EQ(table.entries[0], first);
  EXPECT_EQ(table.entries[1], second);
}

TEST(Sort, APhoneLengthAboveFourteenFailsOnlyByTelephone) {
  // The length byte alone is set to 15, one above the limit; the sort by name does not look at it
  // and still counts both entries.
  const auto records = padded({named("ok"), RecordBuilder{}.name("bad").phoneLength(15).record()});
  Fixture byName(directoryImage(records));
  EXPECT_EQ(byName.sorted(SortOrder::ByName).count, 2);
  Fixture byPhone(directoryImage(records));
  try {
    byPhone.sorted(SortOrder::ByTelephone);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, ErrorCode::IllegalFunctionCall);
  }
  // The failure arises while collecting, so no write may have been tried.
  EXPECT_EQ(byPhone.faults.count(testing::Call::Write), 0);
}

TEST(Progress, RowsShowTheLastEntryTheLastSlotAndTheLastMove) {
  // Each row is overwritten in place, so only the last text stays: entry 3, slot 200, and the
  // single exchange that moves Ashgrove ahead of Wexcombe.
  Fixture run(directoryImage(padded({named("Wexcombe, Ivo"), slot(0), named("Ashgrove, Odile")})));
  run.sorted(SortOrder::ByName);
  // The zone separator puts the number's sign position in column 57.
  EXPECT_EQ(run.row(12),
            "           Directory entry: Ashgrove, Odile" + std::string(13, ' ') + " 3");
  EXPECT_EQ(run.row(13), "               Empty entry: -------------------------    200");
  EXPECT_EQ(run.row(14), "           Resorting entry: Ashgrove, Odile");
  // Offset 53 is column 54: four blanks up to the sign position in column 57, then the digit in
  // column 58.
  EXPECT_EQ(run.console.screen().rowText(12).substr(53, 6), "    3 ");
}

TEST(Progress, AControlByteInANameActsOnTheScreen) {
  // The hex escape ends at the m, which is no hex digit, so the name holds one form feed byte.
  Fixture run(directoryImage(padded({named("Clear\x0cme")})));
  run.sorted(SortOrder::ByName);
  // The form feed cleared the screen after "Clear"; the rest went on from home.
  EXPECT_EQ(run.row(1).substr(0, 2), "me");
}

// Many seeded directories: the result is the stable sort of the entries.
TEST(SortProperty, MatchesAStableSortOfTheEntries) {
  // A fixed seed makes a failing round, named by the trace, come back the same.
  std::mt19937 rng(20261222);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<DirectoryRecord> records;
    // From 0 to 259 records, so short, full and overlong files all can occur.
    const int count = static_cast<int>(rng() % 260);
    for (int k = 0; k < count; ++k) {
      DirectoryRecord record;
      for (auto& byte : record.bytes) byte = static_cast<std::uint8_t>(rng() % 4 + 'a');
      // Lengths 0 to 14 stay within the key, so no round fails on a number. Short lengths over
      // four letters make equal keys likely, which tests the ties.
      record.bytes[kPhoneLengthAt] = static_cast<std::uint8_t>(rng() % 15);
      // About a quarter become empty slots. This must follow the random fill, which would
      // overwrite the hyphens.
      if (rng() % 4 == 0) std::fill_n(record.bytes.begin() + kNameAt, 6, std::uint8_t{'-'});
      records.push_back(record);
    }
    const SortOrder order = round % 2 ? SortOrder::ByName : SortOrder::ByTelephone;
    Fixture run(directoryImage(records));
    const EntryTable table = run.sorted(order);

    const auto expected = testing::expectedDirectory(directoryImage(records), order).entries;
    // Stops the test on unequal counts, so the loop below cannot index past the expected entries.
    ASSERT_EQ(table.count, static_cast<int>(expected.size()));
    for (int i = 0; i < table.count; ++i)
      ASSERT_EQ(table.entries[i], expected[static_cast<std::size_t>(i)]);
  }
}

TEST(Guesses, AShortFileAndEmptySlotsUnlikeTheOneKeptAreSaid) {
  std::vector<DirectoryRecord> records(200, slot(5));
  records[0] = RecordBuilder{}.name("Ormsby").phone("555-0131").record();
  // Every slot starts as slot(5), including record 200, which becomes the template, so only the
  // slots changed to slot(9) are reported. Index 16 is record 17; indexes 1, 16, 40 and 41 are
  // records 2, 17, 41 and 42, of which two are named and two counted. The file of 'a' bytes has no
  // empty slot and so gives only the warning about its length.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing to guess", directoryImage(records), {}},
      {"a short file",
       std::vector<std::uint8_t>(4800, 'a'),
       {"VORPEL.FON: warning: the file was 4800 bytes; records 101-200 were read as zero bytes "
        "and sorted as entries"}},
      {"one slot unlike the one kept",
       [&] {
         auto some = records;
         some[16] = slot(9);
         return directoryImage(some);
       }(),
       {"VORPEL.FON: warning: record 17 was an empty slot whose bytes differed from the slot "
        "kept; it was replaced"}},
      {"several",
       [&] {
         auto some = records;
         for (int k : {1, 16, 40, 41}) some[static_cast<std::size_t>(k)] = slot(9);
         return directoryImage(some);
       }(),
       {"VORPEL.FON: warning: records 2, 17 (and 2 more) were empty slots whose bytes differed "
        "from the slot kept; they were replaced"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.image);
    EntryTable table;
    const std::uint64_t size = f.file.size();
    // Sorted by name because the 'a' bytes would give a phone length of 97, which a telephone sort
    // refuses.
    collectAndSort(f.file, f.console, SortOrder::ByName, table);
    EXPECT_EQ(guessesOf(table, size), c.lines);
  }
}

}  // namespace
}  // namespace korbilan
