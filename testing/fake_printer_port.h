// A printer port for tests: records every byte, and after the n-th byte
// reports a scripted status.
#pragma once

#include <cstdint>
#include <string>

#include "services/printer.h"

namespace korbilan::testing {

class FakePrinterPort final : public PrinterPort {
 public:
  explicit FakePrinterPort(bool present = true) : present_(present) {}

  // From the byte-th byte on (1-based), every send reports this status.
  void failFrom(long byte, PortStatus status) {
    failFrom_ = byte;
    failure_ = status;
  }

  bool present() override { return present_; }
  PortStatus send(std::uint8_t byte) override {
    bytes += static_cast<char>(byte);
    if (failFrom_ > 0 && static_cast<long>(bytes.size()) >= failFrom_) return failure_;
    return {};
  }
  PortStatus flush() override { return {}; }
  std::string trouble() const override { return {}; }

  std::string bytes;

 private:
  bool present_;
  long failFrom_ = 0;
  PortStatus failure_;
};

}  // namespace korbilan::testing
