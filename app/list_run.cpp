#include "app/list_run.h"

#include "app/directory_record.h"
#include "app/listing.h"

namespace korbilan {

RunOutcome listDirectory(RecordFile& file, const Clock& clock, ListingText& text) {
  RunOutcome outcome;
  try {
    file.openToRead(kDirectoryFileName, kRecordLength);
    int lineCounter = 1;
    printListing(file, text, clock, lineCounter);
    file.close();
  } catch (const Failure& failure) {
    file.close();
    outcome.failure = failure;
    const bool absent =
        failure.code == ErrorCode::FileNotFound && failure.reason == FailureReason::None;
    outcome.ending = absent ? Ending::NoInput : Ending::FileTrouble;
  }
  outcome.fileOpened = false;  // nothing was changed, so nothing to say about it
  return outcome;
}

}  // namespace korbilan
