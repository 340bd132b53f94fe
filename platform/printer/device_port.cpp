// SPDX-License-Identifier: MIT
#include "platform/printer/device_port.h"

#include <linux/lp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/printer/printer_path.h"

namespace korbilan {

DevicePrinterPort::DevicePrinterPort(std::string path, std::chrono::milliseconds timeout)
    : path_(std::move(path)), timeout_(timeout), stream_(timeout) {
  const OpenedPrinter opened = openPrinterPath(path_);
  fd_ = opened.fd;
  if (fd_ < 0) {
    error_ = opened.error;
    // Keeps present() true without a descriptor, so printing ends in a time-out and not as a
    // missing device.
    busy_ = error_ == EBUSY;
    return;
  }
  ioctl(fd_, LPRESET);  // not a printer device: ENOTTY, and nothing happens
  int status = 0;
  hasStatus_ = ioctl(fd_, LPGETSTATUS, &status) == 0;
}

DevicePrinterPort::~DevicePrinterPort() {
  if (fd_ >= 0) ::close(fd_);
}

std::string DevicePrinterPort::trouble() const {
  return printerErrorWords(error_ != 0 ? error_ : stream_.error());
}

PortStatus DevicePrinterPort::deviceStatus() const {
  PortStatus status;
  int bits = 0;
  if (ioctl(fd_, LPGETSTATUS, &bits) != 0) return status;
  // Paper out is looked at only under a fault: LP_POUTPA with LP_PERRORP also set reports no
  // error.
  if ((bits & LP_PERRORP) == 0) {  // nFault is active low
    status.ioError = true;
    status.paperOut = (bits & LP_POUTPA) != 0;
  }
  return status;
}

PortStatus DevicePrinterPort::send(std::uint8_t byte) {
  if (busy_) return kTimedOut;
  if (hasStatus_) return sendWithStatus(byte);
  return stream_.add(fd_, byte);
}

PortStatus DevicePrinterPort::sendWithStatus(std::uint8_t byte) {
  // Decide on a fault before writing: the driver would otherwise sleep in write().
  if (PortStatus before = deviceStatus(); before.ioError) return before;
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  for (;;) {
    const ssize_t wrote = ::write(fd_, &byte, 1);
    if (wrote == 1) break;
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) {
      error_ = errno;
      return statusOfWriteError(errno);
    }
    if (std::chrono::steady_clock::now() >= deadline) return kTimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return deviceStatus();
}

PortStatus DevicePrinterPort::flush() {
  if (busy_) return kTimedOut;
  // Nothing is gathered in this mode, as sendWithStatus has already written each byte.
  if (hasStatus_) return {};
  return stream_.writeOut(fd_);
}

}  // namespace korbilan
