// SPDX-License-Identifier: MIT
#include "app/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "app/directory_record.h"
#include "app/listing_text.h"
#include "services/cp437.h"
#include "services/failure.h"
#include "testing/harness.h"
#include "testing/record_builder.h"

namespace korbilan {
namespace {

using testing::directoryImage;
using testing::RecordBuilder;

const std::string kEnd = "\r\n";
// A form feed alone would leave the channel's column where it was, so a line end follows it.
const std::string kPageBreak = "\f\r\n";

// The header as a reader of the paper sees it, built by hand.
std::string header(int page) {
  // A number prints with a blank or minus before it and a blank after it, hence the gap before the
  // full stop. This fits one-digit pages, and 200 records need at most four.
  char pageText[32];
  std::snprintf(pageText, sizeof pageText, "PAGE %d .", page);
  return kEnd + "     Dialing Directory for VORPEL       03-07-2027" + std::string(16, ' ') +
         pageText + kEnd + kEnd + kEnd + "     Dial #  Name" + std::string(23, ' ') +
         "Telephone #     Comm. Parameters" + kEnd + "     " + std::string(69, '=') + kEnd;
}

// The leading blank stands where a minus sign would go: 8 gives " 8 " and -7 gives "-7 ".
std::string number(int value) { return (value < 0 ? "" : " ") + std::to_string(value) + " "; }

// The name comes padded to its field, so two blanks take the line to column 41. The subtraction is
// unsigned and needs a number of at most 14 characters.
std::string line(int j, const DirectoryRecord& r) {
  char head[16];
  std::snprintf(head, sizeof head, "%11d  ", j);
  char setting1[16];
  std::snprintf(setting1, sizeof setting1, "%6d ", r.setting1());
  const std::string phone(r.phone().substr(0, static_cast<std::size_t>(r.phoneLength())));
  return head + std::string(r.name()) + "  " + std::string(14 - phone.size(), ' ') + phone +
         setting1 + number(r.setting2()) + "-" + number(r.setting3()) + "- " +
         std::string(r.parityWord()) + kEnd;
}

// The number's last part runs from 10 to 99, so it is always 8 characters: entry 1 has 555-0111,
// entry 89 has 555-0199 and entry 90 has 555-0110.
DirectoryRecord entry(int i) {
  return RecordBuilder{}
      .name("Entry " + std::to_string(i))
      .phone("555-01" + std::to_string(10 + i % 90))
      .setting1(1200)
      .setting2(8)
      .setting3(1)
      .record();
}

// An all-hyphen name, which ends the listing.
const DirectoryRecord kSlot = RecordBuilder{}.emptySlot().record();

struct Fixture : testing::PhaseRig {
  explicit Fixture(const std::vector<DirectoryRecord>& records)
      : PhaseRig(directoryImage(records)) {
    clock.setDate({2027, 3, 7});
  }
  std::string print() {
    // Starts at 1, as the main flow sets it, so that the first record brings a header.
    int lineCounter = 1;
    printListing(file, printer, clock, lineCounter);
    return port.bytes;
  }
};

// Fills up with slots to 200 records, so that each count below 200 has a slot right after its last
// entry.
std::vector<DirectoryRecord> directory(int entries) {
  std::vector<DirectoryRecord> records;
  for (int i = 1; i <= entries; ++i) records.push_back(entry(i));
  while (records.size() < 200) records.push_back(kSlot);
  return records;
}

// Pages of entry lines, as the listing should lay them out.
std::string expectedListing(int entries) {
  std::string out;
  for (int j = 1; j <= entries; ++j) {
    // Entry 56 gives (56 - 1) / 55 + 1 = 2, the first entry of page 2.
    if ((j - 1) % 55 == 0) out += header((j - 1) / 55 + 1);
    out += line(j, entry(j));
    if (j % 55 == 0) out += kPageBreak;
  }
  if (entries < 200) {
    // The slot after a full page is read with a header due, so 110 entries end with a third header
    // and no entries under it. With 200 entries no slot is left to bring one.
    if (entries % 55 == 0) out += header(entries / 55 + 1);
  }
  return out + kPageBreak;
}

TEST(Listing, FiftyFiveEntriesAPageWithAHeaderOnEachAndABreakAfterEachFullPage) {
  // The counts lie on both sides of a page's end and of the file's end, with none and one for the
  // shortest listings.
  for (int entries : {0, 1, 54, 55, 56, 110, 199, 200}) {
    SCOPED_TRACE(entries);
    Fixture run(directory(entries));
    EXPECT_EQ(run.print(), expectedListing(entries));
  }
}

TEST(Listing, TheHeaderColumnsAreFixed) {
  Fixture run(directory(0));
  const std::string out = run.print();
  // Skips the line end that opens the header, so offsets in the title are columns less one.
  const std::string title = out.substr(2, out.find(kEnd, 2) - 2);
  EXPECT_EQ(title.find("Dialing"), 5u);      // column 6
  EXPECT_EQ(title.find("03-07-2027"), 40u);  // column 41
  EXPECT_EQ(title.find("PAGE"), 66u);        // column 67
  EXPECT_EQ(title.find("."), 73u);           // column 74
}

// Columns 1-54 of an entry line: number, name and right-aligned telephone.
std::string lineStart(int j, const DirectoryRecord& r, std::string_view phone) {
  char head[16];
  std::snprintf(head, sizeof head, "%11d  ", j);
  return head + std::string(r.name()) + "  " +
         std::string(14 - std::min<std::size_t>(14, phone.size()), ' ') + std::string(phone);
}

// The first 54 columns come from lineStart() and must have that length whatever the number; the
// tail is spelled out. In "-7 --1 -" the first of the two hyphens is the separator and the second
// is the minus sign of -1. The wide case reaches column 78 before its parity word, which would
// need column 82, so the word moves down whole. The edge case fills column 80 exactly: the channel
// ends the line there, and the entry's own line end then adds an empty one.
TEST(Listing, FieldsPrintAsStored) {
  struct Case {
    const char* name;
    DirectoryRecord record;
    std::string phone;
    std::string tail;  // from column 55
  } cases[] = {
      {"negative settings and even parity",
       RecordBuilder{}
           .name("Minus")
           .phone("555-0177")
           .setting1(-300)
           .setting2(-7)
           .setting3(-1)
           .parity(3)
           .record(),
       "555-0177", "  -300 -7 --1 - Even" + kEnd},
      {"no number", RecordBuilder{}.name("Nobody").phoneLength(0).record(), "",
       "     0  0 - 0 - None" + kEnd},
      {"a phone length past the field prints the whole field",
       RecordBuilder{}.name("Long").phone("12345678901234").phoneLength(200).record(),
       "12345678901234", "     0  0 - 0 - None" + kEnd},
      {"long settings push the parity word to the next line",
       RecordBuilder{}.name("Wide").phone("1").setting2(12345).setting3(-12345).record(), "1",
       "     0  12345 --12345 - " + kEnd + "None" + kEnd},
      {"a line ending in column 80 leaves an empty line",
       RecordBuilder{}.name("Edge").phone("1").setting2(1234).setting3(1234).record(), "1",
       "     0  1234 - 1234 - None" + kEnd + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The slot after the record stops the listing, so nothing follows the line but the page break.
    Fixture run({c.record, kSlot});
    const std::string expected = lineStart(1, c.record, c.phone);
    ASSERT_EQ(expected.size(), 54u);
    EXPECT_EQ(run.print(), header(1) + expected + c.tail + kPageBreak);
  }
}

TEST(Listing, NameBytesGoToThePrinterUnchanged) {
  // The literal is split after the form feed because "ef" would otherwise be read as more hex
  // digits of the escape.
  const DirectoryRecord record = RecordBuilder{}
                                     .name(
                                         "Ab\rcd\x0c"
                                         "ef")
                                     .phone("5")
                                     .record();
  Fixture run({record, kSlot});
  const std::string out = run.print();
  // A carriage return in a name gets its line feed; a form feed passes as it is.
  EXPECT_NE(out.find("Ab\r\ncd\x0c"
                     "ef"),
            std::string::npos);
}

// What a page of text shows of a glyph port's bytes: each text byte as its
// glyph, the layout's CR LF as a line end and its form feed as a page end.
std::u32string shown(const testing::FakePrinterPort& port) {
  std::u32string text;
  for (std::size_t i = 0; i < port.bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(port.bytes[i]);
    if (port.layout[i] != 'L') {
      text += cp437Glyph(byte);
    } else if (byte == 12) {
      text += U'\f';
    } else if (byte == 10) {
      text += U'\n';
    }
  }
  return text;
}

TEST(Listing, OnAPortThatShowsGlyphsTheListingIsTheListingAsText) {
  // Line and page ends, ESC and TAB inside names, on two pages.
  std::vector<DirectoryRecord> records;
  const char* names[] = {"Page\fbreak", "Car\rriage", "Line\nfeed",
                         "Esc\x1b[2J",  "Tab\there",  "M\x81ller"};
  for (int i = 0; i < 70; ++i) {
    records.push_back(
        RecordBuilder{}.name(names[i % 6] + std::to_string(i)).phone("555-0100").record());
  }
  while (records.size() < 200) records.push_back(kSlot);
  Fixture run(records);
  run.port.showGlyphs();
  run.print();
  testing::PhaseRig again(directoryImage(records));
  again.clock.setDate({2027, 3, 7});
  ListingText text;
  int lineCounter = 1;
  printListing(again.file, text, again.clock, lineCounter);
  EXPECT_EQ(shown(run.port), text.text());
  // Two pages: the names' form feeds are glyphs.
  EXPECT_EQ(std::count(text.text().begin(), text.text().end(), U'\f'), 2);
}

TEST(Listing, ATemplateThatIsNotAllHyphensIsListedToTheEnd) {
  std::vector<DirectoryRecord> records = {entry(1)};
  // Six hyphens make an empty slot for the sort, but the listing stops only at a name that is
  // hyphens throughout, so this one prints.
  const DirectoryRecord odd = RecordBuilder{}.name("------gap").record();
  while (records.size() < 200) records.push_back(odd);
  Fixture run(records);
  const std::string out = run.print();
  EXPECT_NE(out.find(line(200, odd)), std::string::npos);
  // 200 entries fill three pages and put 35 on the fourth; the loop ends at the last record, so no
  // fifth header comes.
  EXPECT_NE(out.find(header(4)), std::string::npos);
  EXPECT_EQ(out.find(header(5)), std::string::npos);
}

TEST(Listing, APrinterFailureStopsItPartWay) {
  Fixture run(directory(30));
  run.port.failFrom(1000, PortStatus{false, false, true});
  try {
    run.print();
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, ErrorCode::DeviceTimeout);
  }
  // Exactly the bytes accepted before the failure remain: nothing is sent again or added
  // afterwards.
  EXPECT_EQ(run.port.bytes.size(), 1000u);
}

TEST(Listing, DateIsMonthDayYear) {
  // Date is given as year, month, day, so the output order differs from the order here.
  EXPECT_EQ(listingDate({2026, 1, 5}), "01-05-2026");
  EXPECT_EQ(listingDate({1999, 12, 31}), "12-31-1999");
}

}  // namespace
}  // namespace korbilan
