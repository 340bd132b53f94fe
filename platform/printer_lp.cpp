/*
 * Writes a listing to a path in one of two ways, chosen by whether the opened file answers
 * LPGETSTATUS. A printer device gets each byte at once, between two status checks; anything else
 * gathers bytes in pending_, written by the chunk, with flush() sending the rest. The descriptor
 * is non-blocking, so both ways do their own waiting and report a time-out. present() must come
 * before the first send(), since it may be what opens the path.
 */
#include "platform/printer_lp.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace korbilan {
namespace {

constexpr std::size_t kChunk = 4096;

PortStatus statusOfWriteError(int error) {
  PortStatus status;
  if (error == ENOSPC) {
    status.ioError = true;
    status.paperOut = true;
  } else {
    status.ioError = true;
  }
  return status;
}

}  // namespace

LpPrinterPort::LpPrinterPort(const std::string& path, std::chrono::milliseconds timeout)
    : path_(path), timeout_(timeout) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode)) openPath();
}

void LpPrinterPort::openPath() {
  opened_ = true;
  // Never O_CREAT: a missing device must stay "no printer", not become a file.
  do {
    // O_NONBLOCK also keeps the open of a FIFO without a reader from hanging: it fails with ENXIO
    // instead.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    error_ = errno;
    busy_ = errno == EBUSY;
    return;
  }
  ioctl(fd_, LPRESET);  // not a printer device: ENOTTY, and nothing happens
  int status = 0;
  device_ = ioctl(fd_, LPGETSTATUS, &status) == 0;
}

bool LpPrinterPort::present() {
  if (!opened_) openPath();
  // A busy device is a printer that is there although fd_ is -1, so send() and flush() test busy_
  // before they touch the descriptor.
  return fd_ >= 0 || busy_;
}

std::string LpPrinterPort::trouble() const {
  // A device that refuses a write for paper says "no space": the status says it better.
  if (error_ == 0 || error_ == ENOSPC) return {};
  return std::strerror(error_);
}

LpPrinterPort::~LpPrinterPort() {
  if (fd_ >= 0) ::close(fd_);
}

PortStatus LpPrinterPort::deviceStatus() const {
  PortStatus status;
  int bits = 0;
  if (ioctl(fd_, LPGETSTATUS, &bits) != 0) return status;
  if ((bits & LP_PERRORP) == 0) {  // nFault is active low
    status.ioError = true;
    status.paperOut = (bits & LP_POUTPA) != 0;
  }
  return status;
}

PortStatus LpPrinterPort::send(std::uint8_t byte) {
  if (busy_) return PortStatus{false, false, true};
  if (device_) return sendToDevice(byte);
  pending_.push_back(byte);
  // A failed write shows up at the byte that fills a chunk, the 4096th, or at the flush, not at
  // the byte that caused it.
  if (pending_.size() >= kChunk) return writeOut();
  return {};
}

PortStatus LpPrinterPort::sendToDevice(std::uint8_t byte) {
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
    if (std::chrono::steady_clock::now() >= deadline) return PortStatus{false, false, true};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return deviceStatus();
}

PortStatus LpPrinterPort::flush() {
  if (busy_) return PortStatus{false, false, true};
  return writeOut();
}

PortStatus LpPrinterPort::writeOut() {
  std::size_t done = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  while (done < pending_.size()) {
    const ssize_t wrote = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
      // The time-out runs from the last bytes accepted, so a slow reader may take longer in all as
      // long as it keeps reading.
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
    // With a time-out of 10000 and 2500 waited, poll gets 7500; a remainder under one millisecond
    // is cut to 0 and ends the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_ - waited);
    if (left.count() <= 0) {
      // Dropped, so that a later flush does not send the rest of a listing already reported as
      // failed.
      pending_.clear();
      return PortStatus{false, false, true};
    }
    pollfd ready{fd_, POLLOUT, 0};
    poll(&ready, 1, static_cast<int>(left.count()));
  }
  pending_.clear();
  return {};
}

}  // namespace korbilan
