// SPDX-License-Identifier: MIT
// What a run that is gone left of a rewrite in place, found and judged when
// the directory file is opened. A file that carries a mark (journal_mark.h)
// is vouched for by the system: the journal the mark names is looked for
// beside the name opened, where its writer made it, and in the runner's
// state directory (a copy's, carried to it with the file, beside it alone),
// taken only when its bytes hash as the mark says, and applied only when
// the file is torn between its two contents; a mark whose journal cannot be
// had leaves the file as it is. A journal on a file without a mark is
// judged by its owner's rights to the file (ownership.h). A journal is
// removed only when it names this file (device and inode) and is of no
// more use, where the runner may; another file's is never removed.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "services/file/file_system.h"
#include "services/file/journal_mark.h"

namespace korbilan {

class Recovery {
 public:
  // dir and base: where the file is and its name there; stateDirectory: the
  // runner's own (kNoHandle when it has none to use), shown as statePath.
  Recovery(FileSystem& files, Handle dir, const std::string& base, Handle file,
           Handle stateDirectory, std::string statePath);

  // For a run that writes: the old directory put back where a rewrite was
  // cut short, and what is of no use removed. Throws Failure when the file
  // may be torn and cannot be put back now.
  void recover();
  // For a run that only reads, changing nothing: whether the file waits to
  // be put back. Throws Failure when it may be torn with no journal to tell.
  bool waitsToBePutBack();

 private:
  struct Located {
    Handle dir = kNoHandle;
    bool ownDir = false;  // dir is opened here for the journal
    Handle journal = kNoHandle;
    std::string shown;
  };

  std::optional<JournalMark> markOnFile(bool mayRemove);
  std::optional<Located> locate(const JournalMark& mark, bool copy);
  bool isMarksJournal(const JournalMark& mark, Handle journal);
  void close(Located& found);
  // apply: put back and remove what is of no more use; otherwise only
  // whether the file waits to be put back. Both throw Failure where the
  // file may be torn and nothing can put it back.
  bool settleMarked(const JournalMark& mark, bool apply);
  bool settleUnmarked(Handle dir, const std::string& name, const std::string& shown, bool apply);
  std::vector<std::string> journalsBeside();
  std::vector<std::string> journalsInStateDirectory();
  std::string placeOf(const JournalMark& mark);

  FileSystem& files_;
  Handle dir_;
  std::string base_;
  Handle file_;
  Handle stateDirectory_;
  std::string statePath_;
};

}  // namespace korbilan
