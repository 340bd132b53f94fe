// --list: the listing of the directory as it stands, for standard output.
// The file is only read, under a shared lock, and never created; a file that
// is absent, held by another run, or left torn by an interrupted rewrite is
// not listed.
#pragma once

#include "app/listing_text.h"
#include "app/run_outcome.h"
#include "services/clock.h"
#include "services/record_file.h"

namespace korbilan {

RunOutcome listDirectory(RecordFile& file, const Clock& clock, ListingText& text);

}  // namespace korbilan
