// SPDX-License-Identifier: MIT
#include "platform/file/full_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace korbilan {

int writeFully(int fd, const void* data, std::size_t size, off_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < size;) {
    // After a short write of 30 bytes out of 48, the next turn asks for the remaining 18 at offset
    // + 30.
    const ssize_t wrote = pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

ssize_t readFully(int fd, void* data, std::size_t size, off_t offset) {
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // End of file: without this break the loop would spin for ever.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

int lockWholeFile(int fd, short type) {
  // Zeroed, so l_len 0 reaches the end however far the file grows, and l_pid is 0 as F_OFD_SETLK
  // requires.
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
}

int lockWholeFileWaiting(int fd, short type) {
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  int result;
  do {
    result = fcntl(fd, F_OFD_SETLKW, &whole);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace korbilan
