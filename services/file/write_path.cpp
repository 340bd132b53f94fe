// SPDX-License-Identifier: MIT
#include "services/file/write_path.h"

namespace korbilan {
namespace {

bool rulesOut(Setback setback, WritePath path) {
  switch (setback) {
    case Setback::OtherLinks:
    case Setback::CopyRefused:
    case Setback::CopyIncomplete:
    case Setback::RenameRefused:
      return path == WritePath::Undecided || path == WritePath::Staged;
    case Setback::AppendOnlyDirectory:
      return path == WritePath::Undecided || path == WritePath::Staged ||
             path == WritePath::JournalBeside;
    // A staged copy needs no journal, so Undecided and Staged stay as they are.
    case Setback::JournalRefused:
      return path == WritePath::JournalBeside;
    case Setback::StateJournalRefused:
      return path == WritePath::JournalInStateDirectory;
  }
  return false;
}

WritePath following(WritePath path) {
  switch (path) {
    case WritePath::Undecided:
      return WritePath::Staged;
    case WritePath::Staged:
      return WritePath::JournalBeside;
    case WritePath::JournalBeside:
      return WritePath::JournalInStateDirectory;
    default:
      return WritePath::Unprotected;
  }
}

}  // namespace

// No setback rules out Unprotected, so the loop ends there at the latest. AppendOnlyDirectory
// takes Undecided past Staged and JournalBeside to JournalInStateDirectory.
WritePath nextWritePath(WritePath now, Setback setback) {
  if (now == WritePath::ReadOnly) return now;
  while (rulesOut(setback, now)) now = following(now);
  return now;
}

const char* describe(WritePath path) {
  switch (path) {
    case WritePath::Undecided:
      return "undecided";
    case WritePath::Staged:
      return "staged";
    case WritePath::JournalBeside:
      return "in place, journal beside";
    case WritePath::JournalInStateDirectory:
      return "in place, journal in the state directory";
    case WritePath::Unprotected:
      return "in place, unprotected";
    case WritePath::ReadOnly:
      return "read only";
  }
  return "?";
}

}  // namespace korbilan
