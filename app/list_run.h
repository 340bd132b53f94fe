// SPDX-License-Identifier: MIT
// --list: the directory as the sort sees it, for standard output: every
// record that is not an empty slot by the sort's rule, its record number
// first, as text in the printed listing's columns, as CSV or as JSON. The
// file is only read, under a shared lock, and never created; a file that is
// absent, held by another run, or left torn by an interrupted rewrite is
// not listed.
#pragma once

#include <string>

#include "app/command_line.h"
#include "app/run_outcome.h"
#include "services/record_file.h"

namespace korbilan {

// text: the listing in Unicode, each byte as its PC glyph (byte 0 as U+0000
// in JSON); Text is for the locale's character set, CSV and JSON for UTF-8.
RunOutcome listDirectory(RecordFile& file, ListFormat format, std::u32string& text);

}  // namespace korbilan
