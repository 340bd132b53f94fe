#include "platform/printer/stream_port.h"

#include <unistd.h>

#include <utility>

#include "platform/printer/printer_path.h"

namespace korbilan {

StreamPrinterPort::StreamPrinterPort(std::string path, std::chrono::milliseconds timeout)
    : path_(std::move(path)), stream_(timeout) {}

StreamPrinterPort::~StreamPrinterPort() {
  if (fd_ >= 0) ::close(fd_);
}

bool StreamPrinterPort::present() {
  if (!opened_) {
    opened_ = true;
    const OpenedPrinter opened = openPrinterPath(path_);
    fd_ = opened.fd;
    error_ = opened.error;
  }
  return fd_ >= 0;
}

std::string StreamPrinterPort::trouble() const {
  return printerErrorWords(error_ != 0 ? error_ : stream_.error());
}

}  // namespace korbilan
