// SPDX-License-Identifier: MIT
// A printer device (the parallel port, a USB printer) as the printer port:
// opened and reset when the run starts, its status read before and after
// every byte, each byte given up on after the printer time-out. A character
// device that answers no status request (/dev/null, /dev/full) takes the
// bytes as a stream.
#pragma once

#include <chrono>
#include <string>

#include "platform/printer/byte_stream.h"
#include "services/printer.h"

namespace korbilan {

class DevicePrinterPort final : public PrinterPort {
 public:
  explicit DevicePrinterPort(std::string path, std::chrono::milliseconds timeout = kPrinterTimeout);
  ~DevicePrinterPort() override;

  bool present() override { return fd_ >= 0 || busy_; }
  PortStatus send(std::uint8_t byte) override;
  PortStatus flush() override;
  std::string trouble() const override;
  std::string name() const override { return shown_.empty() ? path_ : shown_; }
  // The name the user gave, where the path opened is another way to it.
  void showAs(std::string shown) { shown_ = std::move(shown); }

  bool hasStatus() const { return hasStatus_; }

 private:
  PortStatus deviceStatus() const;
  PortStatus sendWithStatus(std::uint8_t byte);

  std::string path_;
  std::string shown_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  int error_ = 0;           // the errno of a failed open or write
  bool busy_ = false;       // held by another program: every byte times out
  bool hasStatus_ = false;  // answers status requests
  ByteStream stream_;
};

}  // namespace korbilan
