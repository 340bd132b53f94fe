// SPDX-License-Identifier: MIT
// Opening a printer by its path, the same for a device and for a stream:
// write-only, appending, never created (a missing device must stay "no
// printer", not become a file), and without blocking (a FIFO with no reader
// and a printer device off-line must not stall the run).
#pragma once

#include <string>

namespace korbilan {

struct OpenedPrinter {
  int fd = -1;
  int error = 0;  // the errno of the refusal
};

OpenedPrinter openPrinterPath(const std::string& path);

// The system's words for a printer's errno; empty where the status says it
// better (ENOSPC is paper out) or there is nothing to say.
std::string printerErrorWords(int error);

}  // namespace korbilan
