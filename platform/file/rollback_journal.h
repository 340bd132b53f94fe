// The original bytes of a file about to be overwritten in place, kept in a
// hidden file beside it until the overwrite is on disk. A run killed part-way
// leaves the journal behind, and the next run to open the file puts those
// bytes back first, so the file is the old one or the new one, never a mix.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace korbilan {

class RollbackJournal {
 public:
  // Writes and flushes a journal of the first length bytes of file (fd) in
  // directory (dirFd), named after base; finalSize is what the file will be
  // afterwards. written() is false when the directory refused it (no room, no
  // right to create) or dirFd is -1, and the overwrite then goes on without one.
  RollbackJournal(int dirFd, const std::string& base, int fd, std::uint64_t length,
                  std::uint64_t finalSize);
  ~RollbackJournal();  // removes the journal
  RollbackJournal(const RollbackJournal&) = delete;
  RollbackJournal& operator=(const RollbackJournal&) = delete;

  bool written() const { return !name_.empty(); }
  // Puts the original bytes back into fd now, after a failed overwrite; a
  // journal that cannot be put back is kept for the next run.
  void restore(int fd);
  // Removes the journal now that the overwrite is on disk.
  void discard();

  // Puts a journal's bytes back into fd when it is that file's (same device,
  // inode, and a size the run could have left), then flushes fd. False when
  // the journal is not one or not this file's; it is left to the caller.
  static bool rollBack(int journalFd, int fd);

 private:
  int dirFd_;
  std::string name_;
  int fd_ = -1;
};

}  // namespace korbilan
