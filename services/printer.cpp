// SPDX-License-Identifier: MIT
#include "services/printer.h"

#include "services/failure.h"

namespace korbilan {

Printer::Printer(PrinterPort& port) : port_(port) {}

void Printer::check(PortStatus status) {
  if (status.ioError && status.paperOut) fail(ErrorCode::OutOfPaper);
  if (status.ioError) fail(ErrorCode::DeviceFault);
  if (status.timeout) fail(ErrorCode::DeviceTimeout);
  // Paper out alone, busy or off-line are not failures.
}

void Printer::send(std::uint8_t byte) {
  if (!port_.present()) fail(ErrorCode::DeviceUnavailable);
  check(port_.send(byte));
}

void Printer::sendLayout(std::uint8_t byte) {
  if (!port_.present()) fail(ErrorCode::DeviceUnavailable);
  check(port_.sendLayout(byte));
}

bool Printer::showsGlyphs() {
  if (!port_.present()) fail(ErrorCode::DeviceUnavailable);
  return port_.showsGlyphs();
}

void Printer::putByte(unsigned char byte) {
  if (showsGlyphs()) {
    send(byte);
    if (++count_ == kLineWidth) putLineEnd();
    return;
  }
  send(byte);
  if (byte == 13) {
    count_ = 0;
    send(10);  // every carriage return gets its line feed
  } else if (byte >= 32) {
    if (++count_ == kLineWidth) putLineEnd();
  }
}

void Printer::putLineEnd() {
  if (!showsGlyphs()) {
    putByte(13);
    return;
  }
  sendLayout(13);
  sendLayout(10);
  count_ = 0;
}

void Printer::formFeed() {
  if (showsGlyphs()) {
    sendLayout(12);
  } else {
    writeString("\f");
  }
}

void Printer::flush() {
  if (!port_.present()) fail(ErrorCode::DeviceUnavailable);
  check(port_.flush());
}

}  // namespace korbilan
