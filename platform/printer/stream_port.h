// Any other existing path as the printer port: a regular file, a FIFO to a
// spooler. It is opened only when printing starts, so a reader sees nothing
// of a run that prints nothing, and it takes the bytes appended, in chunks,
// with no status. A path that does not exist is no port, and is never made.
#pragma once

#include <chrono>
#include <string>

#include "platform/printer/byte_stream.h"
#include "services/printer.h"

namespace korbilan {

class StreamPrinterPort final : public PrinterPort {
 public:
  explicit StreamPrinterPort(std::string path, std::chrono::milliseconds timeout = kPrinterTimeout);
  ~StreamPrinterPort() override;

  bool present() override;
  PortStatus send(std::uint8_t byte) override { return stream_.add(fd_, byte); }
  PortStatus flush() override { return stream_.writeOut(fd_); }
  std::string trouble() const override;
  std::string name() const override { return path_; }

 private:
  std::string path_;
  bool opened_ = false;  // the open has been tried
  int fd_ = -1;
  int error_ = 0;  // the errno of a failed open
  ByteStream stream_;
};

}  // namespace korbilan
