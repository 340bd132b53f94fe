// SPDX-License-Identifier: MIT
#include "platform/printer/byte_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace korbilan {

PortStatus statusOfWriteError(int error) { return error == ENOSPC ? kPaperOut : kFault; }

PortStatus ByteStream::add(int fd, std::uint8_t byte) {
  pending_.push_back(byte);
  if (pending_.size() >= kPrinterChunk) return writeOut(fd);
  return {};
}

PortStatus ByteStream::writeOut(int fd) {
  std::size_t done = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  while (done < pending_.size()) {
    const ssize_t wrote = ::write(fd, pending_.data() + done, pending_.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
      lastProgress = std::chrono::steady_clock::now();
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) {
      error_ = errno;
      pending_.clear();
      return statusOfWriteError(errno);
    }
    // A reader that has stopped reading: wait for room, but not for ever.
    const auto waited = std::chrono::steady_clock::now() - lastProgress;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_ - waited);
    if (left.count() <= 0) {
      pending_.clear();
      return kTimedOut;
    }
    pollfd ready{fd, POLLOUT, 0};
    // The result is not needed: the loop tries the write again and measures the time itself.
    poll(&ready, 1, static_cast<int>(left.count()));
  }
  pending_.clear();
  return {};
}

}  // namespace korbilan
