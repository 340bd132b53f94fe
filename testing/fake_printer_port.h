// A printer port for tests: records every byte, and after the n-th byte
// reports a scripted status.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "services/printer.h"

namespace korbilan::testing {

class FakePrinterPort final : public PrinterPort {
 public:
  explicit FakePrinterPort(bool present = true, std::string name = "LISTING.PRN")
      : present_(present), name_(std::move(name)) {}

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
  std::string trouble() const override { return trouble_; }
  std::string name() const override { return name_; }
  void setTrouble(std::string words) { trouble_ = std::move(words); }

  std::string bytes;

 private:
  bool present_;
  std::string name_;
  std::string trouble_;
  long failFrom_ = 0;
  PortStatus failure_;
};

}  // namespace korbilan::testing
