// SPDX-License-Identifier: MIT
#include "platform/printer/printer_path.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace korbilan {

OpenedPrinter openPrinterPath(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return {fd, fd < 0 ? errno : 0};
}

std::string printerErrorWords(int error) {
  if (error == 0 || error == ENOSPC) return {};
  // A FIFO opened without blocking: nobody has it open for reading.
  if (error == ENXIO) return "nothing is reading the FIFO";
  return std::strerror(error);
}

}  // namespace korbilan
