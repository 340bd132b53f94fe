// The bytes of a file about to be overwritten in place, as they were and as
// they are to be, kept in a hidden file beside it until the overwrite is on
// disk. A run killed part-way leaves the journal behind, and the next run to
// open the file puts the old bytes back first, so the file is the old one or
// the new one, never a mix. A journal is applied only when it proves to be
// this program's, for this file, and the file is torn between the two.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace korbilan {

class RollbackJournal {
 public:
  // Writes and flushes a journal of file (fd), whose first after.size()
  // bytes are about to become after, in writes of unit bytes; finalSize is
  // what the file will be afterwards. It is made in directory dirFd, named
  // after base, readable by whoever may read the file (its read bits, and
  // write for its owner, this user, only). written() is false when the
  // directory refused it (no room, no right to create) or dirFd is -1, and
  // the overwrite then goes on without one.
  // With a name, it is made under that name instead (in the runner's state
  // directory), replacing any left there.
  RollbackJournal(int dirFd, const std::string& base, int fd, std::span<const std::uint8_t> after,
                  std::uint64_t unit, std::uint64_t finalSize, const std::string& name = {});
  ~RollbackJournal();  // removes the journal
  RollbackJournal(const RollbackJournal&) = delete;
  RollbackJournal& operator=(const RollbackJournal&) = delete;

  bool written() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  // Puts the old bytes back into fd now, after a failed overwrite. False,
  // with the journal kept for the next run, when they could not be.
  bool restore(int fd);
  // Removes the journal now that the overwrite is on disk.
  void discard();

  enum class Outcome { PutBack, NotThisFiles, Failed, NotAJournal };
  // Puts a found journal's old bytes back into fd when it is that file's,
  // the file torn between its two contents, then flushes fd. NotThisFiles:
  // the file is not as the journal left it (nothing was written, the
  // rewrite had finished, or someone wrote the file since): nothing is
  // applied. Failed: the bytes could not all be put back (errno kept).
  static Outcome rollBack(int journalFd, int fd);

  // Whether a journal found beside file may be this program's: a regular
  // file with one link that nobody but its owner may write, owned by a user
  // who may write the file (its owner, a member of its group where the group
  // may write, a user its ACL lets write, or root).
  static bool trusted(int journalFd, const struct stat& file, int fileFd);

 private:
  int dirFd_;
  std::string name_;
  int fd_ = -1;
};

}  // namespace korbilan
