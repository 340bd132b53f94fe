// SPDX-License-Identifier: MIT
// Any other existing path as the printer port: a regular file, a FIFO to a
// spooler. It is opened only when printing starts, so a reader sees nothing
// of a run that prints nothing, and it takes the bytes appended, in chunks,
// with no status. A path that does not exist is no port, and is never made;
// nor is the directory file itself, through whatever name or link.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/printer/byte_stream.h"
#include "services/file/file_system.h"
#include "services/printer.h"

namespace korbilan {

// The directory file as it is at the moment of asking (a staged rewrite
// gives it a new inode), or nothing when it is not open.
using DirectoryFileIdentity = std::function<std::optional<FileIdentity>()>;

class StreamPrinterPort final : public PrinterPort {
 public:
  explicit StreamPrinterPort(std::string path, DirectoryFileIdentity directoryFile = {},
                             std::chrono::milliseconds timeout = kPrinterTimeout);
  ~StreamPrinterPort() override;

  bool present() override;
  PortStatus send(std::uint8_t byte) override { return stream_.add(fd_, byte); }
  PortStatus flush() override { return stream_.writeOut(fd_); }
  std::string trouble() const override;
  std::string name() const override { return shown_.empty() ? path_ : shown_; }
  // The name the user gave, where the path opened is another way to it.
  void showAs(std::string shown) { shown_ = std::move(shown); }

 private:
  std::string path_;
  std::string shown_;
  DirectoryFileIdentity directoryFile_;
  bool opened_ = false;  // the open has been tried
  bool isDirectoryFile_ = false;
  int fd_ = -1;
  int error_ = 0;  // the errno of a failed open
  ByteStream stream_;
};

}  // namespace korbilan
