// SPDX-License-Identifier: MIT
// The printed listing: the records as the rewrite left them in the file, 55
// to a page under a dated header, up to the first all-hyphen name. It goes
// to the printer, or (--list) to standard output as listing_text.
#pragma once

#include <string>

#include "app/directory_record.h"
#include "services/clock.h"
#include "services/print_format.h"
#include "services/record_file.h"

namespace korbilan {

constexpr int kEntriesPerPage = 55;

// lineCounter carries over from the main flow, which sets it to 1 when it
// opens the file; a header is due whenever it is 1.
void printListing(RecordFile& file, PagedChannel& printer, const Clock& clock, int& lineCounter);

// MM-DD-YYYY
std::string listingDate(const Date& date);

// The pieces of the printed listing that --list shows too: the column
// headings, the rule under them, and one entry's line, its record number first.
void printColumnHeadings(PagedChannel& printer);
void printRule(PagedChannel& printer);
void printEntry(PagedChannel& printer, const DirectoryRecord& record, int recordNumber);

}  // namespace korbilan
