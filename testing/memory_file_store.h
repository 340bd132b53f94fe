// A file store in memory for tests. It keeps the committed image apart from
// the writes since, like the real store, so a failure before commit leaves
// the committed image as it was; it can fail the n-th write with a code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/failure.h"
#include "services/record_file.h"

namespace korbilan::testing {

class MemoryFileStore final : public FileStore {
 public:
  MemoryFileStore() = default;
  explicit MemoryFileStore(std::vector<std::uint8_t> image) : committed(std::move(image)) {
    exists = true;
  }

  void failWriteAt(int call, ErrorCode code) {
    failAtWrite_ = call;
    failCode_ = code;
  }
  void failOpenWith(ErrorCode code) { openFailure_ = code; }
  void failReadAt(int call, ErrorCode code) {
    failAtRead_ = call;
    readCode_ = code;
  }
  void failCloseWith(ErrorCode code) { closeFailure_ = code; }

  void open(const std::string& name) override;
  std::uint64_t size() override;
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override;
  void write(std::uint64_t offset, std::span<const std::uint8_t> data) override;
  void extend(std::uint64_t newSize) override;
  void commit() override;
  void closeAll() override;

  std::vector<std::uint8_t> committed;  // what a reader of the file would see
  bool exists = false;
  bool isOpen = false;
  std::string openedName;
  int writes = 0;
  int reads = 0;
  int commits = 0;
  int closes = 0;

 private:
  std::vector<std::uint8_t>& working();

  std::optional<std::vector<std::uint8_t>> staged_;
  std::optional<ErrorCode> openFailure_;
  std::optional<ErrorCode> closeFailure_;
  int failAtWrite_ = 0;
  ErrorCode failCode_ = ErrorCode::DeviceIoError;
  int failAtRead_ = 0;
  ErrorCode readCode_ = ErrorCode::DiskMediaError;
};

}  // namespace korbilan::testing
