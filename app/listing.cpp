// SPDX-License-Identifier: MIT
#include "app/listing.h"

#include <cstdio>

#include "app/directory_record.h"

namespace korbilan {
namespace {

// The title is 35 characters from column 6, which puts the date at column 41, above the telephone
// heading.
void printHeader(PagedChannel& printer, const Clock& clock, int pageNumber) {
  printer.lineEnd();
  printer.tabTo(6);
  printer.writeString("Dialing Directory for VORPEL       ");
  printer.writeString(listingDate(clock.today()));
  printer.tabTo(67);
  printer.writeString("PAGE");
  printer.writeNumber(pageNumber);
  printer.writeString(".", Separator::EndLine);
  printer.lineEnd();
  printer.lineEnd();
  printColumnHeadings(printer);
}

void pageBreak(PagedChannel& printer) {
  printer.formFeed();
  printer.lineEnd();
}

}  // namespace

void printColumnHeadings(PagedChannel& printer) {
  printer.writeString("     Dial #  Name");
  printer.tabTo(41);
  printer.writeString("Telephone #     Comm. Parameters", Separator::EndLine);
}

void printRule(PagedChannel& printer) {
  printer.tabTo(6);
  printer.writeString(std::string(69, '='), Separator::EndLine);
}

void printEntry(PagedChannel& printer, const DirectoryRecord& record, int j) {
  const int length = record.phoneLength();
  printer.writePicture("###########  ", j);
  printer.writeString(record.name());
  printer.tabTo(41);
  // A stored length of 200 gives 14 - 200 = -186 here, which writes no blanks, so the number still
  // starts at column 41.
  printer.spaces(static_cast<int>(kPhoneWidth) - length);
  // A length past the field prints the whole field.
  printer.writeString(record.phone().substr(0, static_cast<std::size_t>(length)));
  printer.writePicture("###### ", record.setting1());
  printer.writeNumber(record.setting2());
  printer.writeString("-");
  printer.writeNumber(record.setting3());
  printer.writeString("- ");
  printer.writeString(record.parityWord(), Separator::EndLine);
}

std::string listingDate(const Date& date) {
  char text[16];
  // The remainders bound the width of each part, so the text fits the buffer whatever the date
  // holds.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month % 100, date.day % 100,
                date.year % 10000);
  return text;
}

void printListing(RecordFile& file, PagedChannel& printer, const Clock& clock, int& lineCounter) {
  int pageNumber = 0;
  for (int j = 1; j <= kRecordCount; ++j) {
    file.read(j);
    const DirectoryRecord record = DirectoryRecord::from(file.buffer());
    // The header comes before the test for the end of the entries, so an empty directory still
    // prints a headed page, and 55 entries followed by an empty slot print a second page with a
    // header alone.
    if (lineCounter == 1) {
      printHeader(printer, clock, ++pageNumber);
      printRule(printer);
    }
    if (record.isAllHyphens()) break;
    printEntry(printer, record, j);
    if (++lineCounter == kEntriesPerPage + 1) {
      lineCounter = 1;
      pageBreak(printer);
    }
  }
  pageBreak(printer);
  printer.flush();
}

}  // namespace korbilan
