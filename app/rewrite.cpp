// SPDX-License-Identifier: MIT
#include "app/rewrite.h"

#include "app/screen_layout.h"

namespace korbilan {
namespace {

void writeRecord(RecordFile& file, Console& console, const DirectoryRecord& record, int i) {
  file.write(i, record.bytes);
  // The wording is the dialer's own, although this writes to the file.
  moveTo(console, screen_layout::kRewriteProgress);
  console.writeString("Printing entry");
  console.writeNumber(i);
  console.writeString("to file.", Separator::EndLine);
}

}  // namespace

void rewriteDirectory(RecordFile& file, Console& console, const EntryTable& table) {
  // Fewer than 200 entries means at least one empty slot was read, so the
  // template exists for every record past the entries.
  for (int i = 1; i <= kRecordCount; ++i) writeRecord(file, console, rewrittenRecord(table, i), i);
  file.commit();
}

}  // namespace korbilan
