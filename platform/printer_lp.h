// A printer reached by a path. A printer device (parallel port or USB printer
// class) is opened and reset at start and has its status read around every
// byte; any other existing path (a file, a FIFO to a spooler, /dev/null) is
// opened only when printing starts, so a reader sees nothing of a run that
// prints nothing, and takes the bytes appended, buffered, with no status.
// A path that does not exist is no port at all, and is never created.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "services/printer.h"

namespace korbilan {

class LpPrinterPort final : public PrinterPort {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

  explicit LpPrinterPort(const std::string& path,
                         std::chrono::milliseconds timeout = kDefaultTimeout);
  ~LpPrinterPort() override;

  bool present() override;
  PortStatus send(std::uint8_t byte) override;
  PortStatus flush() override;
  std::string trouble() const override;

  bool hasStatus() const { return device_; }

 private:
  PortStatus deviceStatus() const;
  PortStatus sendToDevice(std::uint8_t byte);
  PortStatus writeOut();
  void openPath();

  std::string path_;
  bool opened_ = false;  // the open has been tried
  int fd_ = -1;
  int error_ = 0;        // the errno of a failed open or write
  bool busy_ = false;    // held by another program: every byte times out
  bool device_ = false;  // answers status requests
  std::chrono::milliseconds timeout_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace korbilan
