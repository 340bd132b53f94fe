// SPDX-License-Identifier: MIT
// The commit of a rewrite where no staged copy can take the file's place:
// the writes made in the file itself. It first gets its final length with
// real blocks, the bytes about to be overwritten go to a rollback journal
// (beside it, else in the runner's state directory) that a mark on the
// file vouches for, and the fatal signals are held while the records are
// written; a write that fails is put back from the journal at once, or
// left for the next run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/file/file_as_read.h"
#include "services/file/file_system.h"
#include "services/file/rollback_journal.h"
#include "services/file/signal_hooks.h"
#include "services/file/write_path.h"

namespace korbilan {

class InPlaceCommit {
 public:
  // The open file, its directory and names, as the directory file holds them.
  struct Target {
    Handle dir;
    Handle file;
    const std::string& base;
    const std::string& shown;
    const FileAsRead& asRead;
  };

  // path is set back where a journal cannot be had; warnings get what the
  // run is to say of it.
  InPlaceCommit(FileSystem& files, SignalHooks& signals, const Target& target, WritePath& path,
                Warnings& warnings)
      : files_(files), signals_(signals), target_(target), path_(path), warnings_(warnings) {}

  // The writes, made; pending is emptied whether they are or not. The
  // file's length after. Throws the run's failure, saying what became of
  // the file.
  std::uint64_t commit(std::vector<PendingWrite>& pending, std::uint64_t size);

 private:
  struct Plan {
    std::vector<std::uint8_t> after;  // the range the writes cover, as it is to be
    std::uint64_t unit = 0;           // the size the writes are cut in
    std::uint64_t writtenEnd = 0;
    std::uint64_t finalSize = 0;
  };

  Plan plan(const std::vector<PendingWrite>& pending, std::uint64_t size);
  void makeJournal(const Plan& plan, std::optional<RollbackJournal>& journal,
                   std::optional<OwnedHandle>& stateDirectory);
  bool setMark(const RollbackJournal& journal, bool beside);
  void discardJournal(RollbackJournal& journal);
  void reserveRoom(const Plan& plan, std::vector<PendingWrite>& pending, RollbackJournal* journal);
  std::uint64_t putLengthBack();
  void overwrite(const Plan& plan, const std::vector<PendingWrite>& pending,
                 RollbackJournal* journal);
  const FileStatus& opened() const { return target_.asRead.status; }

  FileSystem& files_;
  SignalHooks& signals_;
  const Target target_;
  WritePath& path_;
  Warnings& warnings_;
  bool marked_ = false;  // the file carries the mark of this commit's journal
};

}  // namespace korbilan
