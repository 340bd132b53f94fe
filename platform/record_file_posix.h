// The directory file on a POSIX file system. The first write stages a copy of
// the whole file beside its real target (platform/staged_copy.h); commit
// renames it over the original, so a failure or a kill part-way leaves the
// original as it was. Where no staged copy can be made (other hard links, a
// directory that refuses new files, an owner that cannot be kept) it writes
// in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_errors.h"
#include "platform/staged_copy.h"
#include "services/record_file.h"

namespace korbilan {

class PosixFileStore final : public FileStore {
 public:
  PosixFileStore() = default;
  ~PosixFileStore() override;

  void open(const std::string& name) override;
  std::uint64_t size() override;
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override;
  void write(std::uint64_t offset, std::span<const std::uint8_t> data) override;
  void extend(std::uint64_t newSize) override;
  void commit() override;
  void closeAll() override;

 private:
  int activeFd() const { return staged_ ? staged_->fd() : fd_; }
  void prepareWrite();
  void stage();

  std::string name_;
  int fd_ = -1;
  std::optional<StagedCopy> staged_;
  std::uint64_t size_ = 0;  // of the file all I/O goes to
  int readOnly_ = 0;  // the errno that refused opening for writing, when it was
  bool inPlace_ = false;
};

}  // namespace korbilan
