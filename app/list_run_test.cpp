// SPDX-License-Identifier: MIT
#include "app/list_run.h"

#include <gtest/gtest.h>

#include "app/ending_report.h"
#include "testing/harness.h"
#include "testing/record_builder.h"

namespace korbilan {
namespace {

using testing::directoryImage;
using testing::Doubles;
using testing::RecordBuilder;
using testing::slot;

// An unsorted directory as a script meets it: entries after an empty slot,
// one whose name begins with six hyphens (an empty slot to the sort, though
// it holds a number), and bytes that would steer a terminal.
std::vector<std::uint8_t> unsorted() {
  // Indexes count from 0 here and record numbers from 1 in the listing, so the entries at 0, 2 and
  // 150 must come out as records 1, 3 and 151.
  std::vector<DirectoryRecord> records(200, slot(1));
  records[0] = RecordBuilder{}.name("Ormsby, Tove").phone("555-0131").setting1(2400).record();
  // The comma and the quotes are there to force quoting in CSV and escapes in JSON.
  records[2] = RecordBuilder{}
                   .name("Ca\rrow\x1b[2J, \"Q\"")
                   .phone("555-0140")
                   .setting1(-300)
                   .setting2(7)
                   .setting3(1)
                   .parity(1)
                   .record();
  records[3] = RecordBuilder{}.name("------Hidden").phone("555-0199").record();
  records[150] = RecordBuilder{}.name("Abel").phone("555-0101").record();
  return directoryImage(records);
}

std::u32string listed(ListFormat format, RunOutcome* outcome = nullptr) {
  Doubles d;
  d.setImage(unsorted());
  std::u32string text;
  const RunOutcome ended = listDirectory(d.file, format, text);
  if (outcome != nullptr) *outcome = ended;
  EXPECT_EQ(*d.image(), unsorted()) << "only read";
  EXPECT_EQ(d.faults.count(testing::Call::Write), 0);
  return text;
}

TEST(ListRun, EveryEntryTheSortSeesWithItsRecordNumberAsText) {
  const std::u32string text = listed(ListFormat::Text);
  const std::u32string heading =
      U"     Dial #  Name                       Telephone #     Comm. Parameters\n";
  // The rule starts at column 6 and is 69 wide, so it ends at column 74.
  const std::u32string rule = U"     " + std::u32string(69, U'=') + U"\n";
  ASSERT_EQ(text.substr(0, heading.size() + rule.size()), heading + rule);
  // Records 1, 3 and 151, in the order of the file: no title, no date, no page.
  const std::u32string body = text.substr(heading.size() + rule.size());
  EXPECT_EQ(body.find(U'\f'), std::u32string::npos);
  // The record number fills 11 columns and two blanks follow, so a name starts at column 14;
  // matching the leading blanks pins that width too.
  const auto first = body.find(U"          1  Ormsby, Tove");
  const auto third = body.find(U"          3  Ca\u266Arow\u2190[2J");
  const auto last = body.find(U"        151  Abel");
  ASSERT_NE(first, std::u32string::npos) << std::string(body.begin(), body.end());
  ASSERT_NE(third, std::u32string::npos);
  ASSERT_NE(last, std::u32string::npos);
  EXPECT_LT(first, third);
  EXPECT_LT(third, last);
  EXPECT_EQ(body.find(U"Hidden"), std::u32string::npos) << "an empty slot to the sort";
  // A line that ran over the full width would wrap and add a newline, so three newlines for three
  // entries also show that none did.
  EXPECT_EQ(std::count(body.begin(), body.end(), U'\n'), 3);
  // The entry's line keeps the printed columns: the number ends at column 54.
  EXPECT_EQ(body.substr(third + 46, 8), U"555-0140");
}

TEST(ListRun, CsvAndJsonHaveTheRecordsFieldsEachByteAsItsGlyph) {
  EXPECT_EQ(listed(ListFormat::Csv),
            U"record,name,telephone,speed,data_bits,stop_bits,parity\r\n"
            U"1,\"Ormsby, Tove\",555-0131,2400,0,0,N\r\n"
            U"3,\"Ca\u266Arow\u2190[2J, \"\"Q\"\"\",555-0140,-300,7,1,E\r\n"
            U"151,Abel,555-0101,0,0,0,N\r\n");
  const std::u32string json = listed(ListFormat::Json);
  EXPECT_EQ(json,
            U"[\n"
            U"  {\"record\": 1, \"name\": \"Ormsby, Tove\", \"telephone\": \"555-0131\", "
            U"\"speed\": 2400, \"data_bits\": 0, \"stop_bits\": 0, \"parity\": \"N\"},\n"
            U"  {\"record\": 3, \"name\": \"Ca\u266Arow\u2190[2J, \\\"Q\\\"\", \"telephone\": "
            U"\"555-0140\", \"speed\": -300, \"data_bits\": 7, \"stop_bits\": 1, \"parity\": "
            U"\"E\"},\n"
            U"  {\"record\": 151, \"name\": \"Abel\", \"telephone\": \"555-0101\", \"speed\": 0, "
            U"\"data_bits\": 0, \"stop_bits\": 0, \"parity\": \"N\"}\n"
            U"]\n");
}

TEST(ListRun, ByteZeroAndANumberLongerThanItsField) {
  Doubles d;
  // Byte 2 is the "u" of "Nul", so the name becomes N, 0, l. The stored length of 20 is past the
  // 14-character telephone field, and the listing must stop at the field's end.
  d.setImage(directoryImage(
      {RecordBuilder{}.name("Nul").byte(2, 0).phone("55501234567890").phoneLength(20).record()}));
  std::u32string text;
  EXPECT_EQ(listDirectory(d.file, ListFormat::Json, text).ending, Ending::Normal);
  EXPECT_NE(text.find(U"\"name\": \"N\\u0000l\", \"telephone\": \"55501234567890\""),
            std::u32string::npos)
      << std::string(text.begin(), text.end());
  EXPECT_EQ(listDirectory(d.file, ListFormat::Csv, text).ending, Ending::Normal);
  // CSV has no escape for byte 0, so it shows there as a blank.
  EXPECT_NE(text.find(U"\r\n1,N l,55501234567890,"), std::u32string::npos);
}

TEST(ListRun, AnAbsentFileIsNotListedNorMadeAndABusyOneIsForLater) {
  Doubles d;
  std::u32string text;
  RunOutcome outcome = listDirectory(d.file, ListFormat::Text, text);
  EXPECT_EQ(outcome.ending, Ending::NoInput);
  EXPECT_EQ(endingReport(outcome), "VORPEL.FON: No such file or directory");
  EXPECT_TRUE(text.empty());
  // The double has no image while no file exists, so this fails if the listing creates one.
  EXPECT_FALSE(d.image());

  Doubles busy;
  busy.setImage(unsorted());
  // The file exists and is locked before the listing starts, so the outcome must come from the
  // lock and not from a missing file.
  busy.disk.holdLock(testing::kRunDirectory, kDirectoryFileName, false);
  outcome = listDirectory(busy.file, ListFormat::Text, text);
  EXPECT_EQ(outcome.ending, Ending::Busy);
  EXPECT_EQ(endingReport(outcome), "VORPEL.FON: in use by another program");
}

}  // namespace
}  // namespace korbilan
