// SPDX-License-Identifier: MIT
#include "platform/printer/stream_port.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/printer/printer_path.h"

namespace korbilan {

StreamPrinterPort::StreamPrinterPort(std::string path, DirectoryFileIdentity directoryFile,
                                     std::chrono::milliseconds timeout)
    : path_(std::move(path)), directoryFile_(std::move(directoryFile)), stream_(timeout) {}

StreamPrinterPort::~StreamPrinterPort() {
  if (fd_ >= 0) ::close(fd_);
}

bool StreamPrinterPort::present() {
  if (!opened_) {
    opened_ = true;
    const OpenedPrinter opened = openPrinterPath(path_);
    fd_ = opened.fd;
    error_ = opened.error;
    // The listing appended to the directory would be read back as entries.
    struct stat status {};
    const auto directory = directoryFile_ ? directoryFile_() : std::nullopt;
    // fstat on the open descriptor describes the file actually opened, so a path that changes
    // meanwhile cannot mislead the comparison.
    if (fd_ >= 0 && directory && fstat(fd_, &status) == 0 &&
        *directory == FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                   static_cast<std::uint64_t>(status.st_ino)}) {
      ::close(fd_);
      // Keeps the destructor from closing the number again and makes present() answer false.
      fd_ = -1;
      isDirectoryFile_ = true;
    }
  }
  return fd_ >= 0;
}

std::string StreamPrinterPort::trouble() const {
  if (isDirectoryFile_)
    return "this is the directory file itself, which a listing must not go into";
  // The open's error comes first; the stream's is used only when the open left none.
  return printerErrorWords(error_ != 0 ? error_ : stream_.error());
}

}  // namespace korbilan
