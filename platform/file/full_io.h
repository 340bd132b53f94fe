// SPDX-License-Identifier: MIT
// Whole-file work the store does on every file it touches: reads and writes
// at an offset, retried over interruptions and short counts, and the lock.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace korbilan {

// 0 when all size bytes were written, else the errno that stopped it.
int writeFully(int fd, const void* data, std::size_t size, off_t offset);
// How many bytes were read (fewer only at the end of the file), or -1 with errno set.
ssize_t readFully(int fd, void* data, std::size_t size, off_t offset);
// Takes an open-file-description lock on the whole file without waiting
// (F_WRLCK or F_RDLCK); 0, or the errno of the refusal. It lasts until the
// descriptor is closed, so a file locked by a run that is gone is free again.
int lockWholeFile(int fd, short type);
// The same, waiting for as long as another holds it.
int lockWholeFileWaiting(int fd, short type);

// A descriptor that is closed when it goes out of scope, thrown past or not.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace korbilan
