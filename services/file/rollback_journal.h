// SPDX-License-Identifier: MIT
// The bytes of a file about to be overwritten in place, as they were and as
// they are to be, kept in a hidden file until the overwrite is on disk. A
// run killed part-way leaves the journal behind, and the next run to open
// the file puts the old bytes back first, so the file is the old one or the
// new one, never a mix. A journal is applied only when it proves to be this
// program's, for this file (or its bytes are those the file's mark vouches
// for, as a copy's are), and the file is torn between the two.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/file/file_system.h"
#include "services/file/journal_digest.h"
#include "services/file/journal_format.h"

namespace korbilan {

class RollbackJournal {
 public:
  // Writes and flushes a journal of file, whose first after.size() bytes
  // are about to become after, in writes of unit bytes; finalSize is what
  // the file will be afterwards. It is made in dir, named after base,
  // readable by whoever may read the file (its read bits, and write for its
  // owner, this user, only). written() is false when the directory refused
  // it (no room, no right to create) or dir is kNoHandle, and error() then
  // says why. With a name, it is made under that name instead (in the
  // runner's state directory), replacing any left there. marked: the file is
  // to carry a mark naming it (journal_mark.h); otherwise it is one for a
  // file that takes no mark. It takes the file's group where this user
  // belongs to it, so every member who may read the file may read it.
  RollbackJournal(FileSystem& files, Handle dir, const std::string& base, Handle file,
                  std::span<const std::uint8_t> after, std::uint64_t unit, std::uint64_t finalSize,
                  bool marked, const std::string& name = {});
  ~RollbackJournal();  // removes the journal
  RollbackJournal(const RollbackJournal&) = delete;
  RollbackJournal& operator=(const RollbackJournal&) = delete;

  bool written() const { return !name_.empty(); }
  // Whether it has the file's group: where not, another member cannot read it.
  bool ofFilesGroup() const { return ofFilesGroup_; }
  // The journal as it is on disk now, for the mark that names it.
  Result<FileStatus> status() const { return files_.status(handle_); }
  int error() const { return error_; }
  const std::string& name() const { return name_; }
  // The hash of its bytes, for the mark that vouches for it.
  const JournalDigest& digest() const { return digest_; }
  // Puts the old bytes back into file now, after a failed overwrite: 0, the
  // journal still to be discarded, or the errno that stopped it, with the
  // journal kept for the next run.
  int restore(Handle file);
  // Removes the journal now that the overwrite is on disk.
  void discard();
  // Leaves it on disk for the next run, which finds the file whole.
  void keep() { name_.clear(); }

  // OfAnotherFile: the file is torn between the journal's two contents, but
  // the journal names another file (device and inode) and nothing vouches
  // for it by its bytes: nothing is applied, and the file may be torn.
  enum class Outcome { PutBack, FileNotAsLeft, Failed, NotAJournal, OfAnotherFile };
  struct Judgement {
    Outcome outcome = Outcome::NotAJournal;
    bool namesFile = false;  // its header names this file, device and inode
  };
  // Puts a found journal's old bytes back into file when the file is torn
  // between its two contents and the journal is that file's, or its bytes
  // hash to digest (a copy's journal, copied with it), then flushes the
  // file. FileNotAsLeft: the file is not as the journal left it (nothing was
  // written, the rewrite had finished, or someone wrote the file since):
  // nothing is applied. NotAJournal also where the bytes do not hash to
  // digest. Failed: the bytes could not all be put back; error then says why.
  static Judgement rollBack(FileSystem& files, Handle journal, Handle file,
                            const std::optional<JournalDigest>& digest, int& error);
  // What rollBack would do, and nothing done.
  static Judgement judge(FileSystem& files, Handle journal, Handle file,
                         const std::optional<JournalDigest>& digest);

  // Whether a journal found beside the file may be this program's, for a
  // file that carries no mark (see services/file/ownership.h).
  static bool trusted(FileSystem& files, Handle journal, Handle file);
  // The first bytes of a journal, read from an open handle of a regular file:
  // nothing when it is not a journal at all.
  static std::optional<JournalHeader> headerOf(FileSystem& files, Handle journal);

 private:
  // What rollBack would do, with the whole journal read into bytes.
  static Judgement check(FileSystem& files, Handle journal, Handle file,
                         const std::optional<JournalDigest>& digest,
                         std::vector<std::uint8_t>& bytes, int& error);

  FileSystem& files_;
  Handle dir_;
  std::string name_;
  Handle handle_ = kNoHandle;
  int error_ = 0;
  bool ofFilesGroup_ = true;
  JournalDigest digest_{};
};

}  // namespace korbilan
