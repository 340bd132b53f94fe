// SPDX-License-Identifier: MIT
// The line printer as an output channel: the same column rules as the screen,
// with a carriage return and line feed for each line end and the port's
// status turned into the printer's failure codes. On a port that shows
// glyphs every byte of an item takes a column, as in the listing as text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "services/print_format.h"

namespace korbilan {

struct PortStatus {
  bool ioError = false;
  bool paperOut = false;
  bool timeout = false;
};

constexpr PortStatus kPaperOut{true, true, false};
constexpr PortStatus kFault{true, false, false};
// No byte taken for kPrinterTimeout.
constexpr PortStatus kTimedOut{false, false, true};
constexpr std::chrono::seconds kPrinterTimeout{10};

// The printer port. Real, in platform/printer/: device_port (a Linux printer
// device with status), stream_port (any other existing path as a plain byte
// stream) and queue_port (a print queue of the system's scheduler); tests:
// testing/fake_printer_port.h, which records bytes and plays statuses.
class PrinterPort {
 public:
  PrinterPort() = default;
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;
  virtual ~PrinterPort() = default;

  // False when the machine has no such port. A port that is opened only when
  // printing starts is opened by the first call.
  virtual bool present() = 0;
  // Sends one byte and reports the status after it.
  virtual PortStatus send(std::uint8_t byte) = 0;
  // True when the port sets each byte of the listing down as its PC glyph,
  // as text on a page (a queue that renders text): then a byte of a name or
  // number never moves the paper, and the listing's own line ends and form
  // feeds come through sendLayout. Asked once present() is true.
  virtual bool showsGlyphs() const { return false; }
  // One byte of the listing's own layout: a line end's 13 and 10, a form feed.
  virtual PortStatus sendLayout(std::uint8_t byte) { return send(byte); }
  // Hands on anything the port still holds and reports the status after it.
  virtual PortStatus flush() = 0;
  // In words, why the port is absent or what its last failing status meant,
  // when it knows more than the status says; otherwise empty.
  virtual std::string trouble() const = 0;
  // The printer as the user named it: its path or its queue.
  virtual std::string name() const = 0;
};

class Printer final : public PagedChannel {
 public:
  explicit Printer(PrinterPort& port);

  void formFeed() override;
  // Sends anything still held by the port; its failures count as printing.
  void flush() override;

  int column() const override { return count_ + 1; }
  const PrinterPort& port() const { return port_; }

 protected:
  void putByte(unsigned char byte) override;
  void putLineEnd() override;

 private:
  void send(std::uint8_t byte);
  void sendLayout(std::uint8_t byte);
  bool showsGlyphs();
  static void check(PortStatus status);

  PrinterPort& port_;
  int count_ = 0;  // printable bytes since the last carriage return
};

}  // namespace korbilan
