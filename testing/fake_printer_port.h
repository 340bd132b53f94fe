// SPDX-License-Identifier: MIT
// A printer port for tests: records every byte, and after the n-th byte
// reports a scripted status. One that shows glyphs (a rendering queue's)
// also records which bytes were the listing's own layout.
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

  void showGlyphs() { glyphs_ = true; }

  bool present() override { return present_; }
  PortStatus send(std::uint8_t byte) override { return record(byte, '.'); }
  bool showsGlyphs() const override { return glyphs_; }
  PortStatus sendLayout(std::uint8_t byte) override { return record(byte, glyphs_ ? 'L' : '.'); }
  PortStatus flush() override { return {}; }
  std::string trouble() const override { return trouble_; }
  std::string name() const override { return name_; }
  void setTrouble(std::string words) { trouble_ = std::move(words); }

  std::string bytes;
  // For each byte: 'L' when it came as layout to a port that shows glyphs, else '.'.
  std::string layout;

 private:
  PortStatus record(std::uint8_t byte, char kind) {
    bytes += static_cast<char>(byte);
    layout += kind;
    if (failFrom_ > 0 && static_cast<long>(bytes.size()) >= failFrom_) return failure_;
    return {};
  }

  bool glyphs_ = false;
  bool present_;
  std::string name_;
  std::string trouble_;
  long failFrom_ = 0;
  PortStatus failure_;
};

}  // namespace korbilan::testing
