// SPDX-License-Identifier: MIT
// How a rewrite reaches the file, and every reason it falls back from one
// way to the next. A run starts undecided (or read only), stages a copy at
// its first write, and on each setback takes the next way still open.
#pragma once

namespace korbilan {

enum class WritePath {
  Undecided,                // nothing written yet: a copy is staged at the first write
  Staged,                   // a copy beside the file, renamed over it at commit
  JournalBeside,            // in place, with a rollback journal beside the file
  JournalInStateDirectory,  // in place, with the journal in the runner's state directory
  Unprotected,              // in place, with no journal anywhere
  ReadOnly,                 // the file may not be written
};

enum class Setback {
  OtherLinks,           // another name would keep showing the old bytes after a rename
  AppendOnlyDirectory,  // a copy could be made there but never renamed, nor a journal removed
  CopyRefused,          // the directory refuses new files, or has no room for the copy
  CopyIncomplete,       // the bytes or the attributes could not all be carried to it
  RenameRefused,        // a bind mount, another file system, EPERM
  JournalRefused,       // no journal beside the file: no room, no right to create
  StateJournalRefused,  // nor one in the state directory
};

// The way a rewrite goes after this setback on the way it is on.
WritePath nextWritePath(WritePath now, Setback setback);

const char* describe(WritePath path);

}  // namespace korbilan
