// SPDX-License-Identifier: MIT
// Bytes for a descriptor that takes them as a stream (a file, a FIFO to a
// spooler, a device without status): gathered into chunks and written out,
// waiting for room while the reader is slow, but never longer than the
// printer time-out without progress.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/printer.h"

namespace korbilan {

// What a port gathers before handing it on.
constexpr std::size_t kPrinterChunk = 4096;

class ByteStream {
 public:
  explicit ByteStream(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  // Adds a byte, and writes the chunk to fd once it is full.
  PortStatus add(int fd, std::uint8_t byte);
  // Writes everything gathered to fd.
  PortStatus writeOut(int fd);
  // The errno of the write that failed, or 0.
  int error() const { return error_; }

 private:
  std::chrono::milliseconds timeout_;
  std::vector<std::uint8_t> pending_;
  int error_ = 0;
};

// What a failed write to a printer means: paper out for ENOSPC (a full
// device, or a printer device out of paper), else a fault.
PortStatus statusOfWriteError(int error);

}  // namespace korbilan
