// The directory file on a POSIX file system. The first write stages a copy of
// the whole file beside its real target; commit flushes it and renames it
// over the original, so a failure or a kill part-way leaves the original as
// it was. Where no staged copy can be made (other hard links, a directory
// that refuses new files, an owner that cannot be kept) it writes in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/failure.h"
#include "services/record_file.h"

namespace korbilan {

enum class FileOperation { Open, Read, Write };

// The record-file code for an errno raised by an operation of this kind.
ErrorCode fileErrorCode(FileOperation operation, int error);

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

  // Test seam: the n-th data write from now on (1-based) fails with error.
  void failWriteAt(int call, int error) {
    failAtCall_ = call;
    failError_ = error;
  }
  // Test seam: called at each point where a kill must leave either the old
  // file or the new one.
  enum class Point { BeforeWrite, BeforeRename, AfterRename };
  void watch(std::function<void(Point)> hook) { hook_ = std::move(hook); }
  bool writesInPlace() const { return inPlace_; }

 private:
  int activeFd() const { return stagedFd_ >= 0 ? stagedFd_ : fd_; }
  void prepareWrite();
  void stage();
  void discardStaged();
  [[noreturn]] void failWrite(int error);

  std::string name_;
  int fd_ = -1;
  int stagedFd_ = -1;
  std::uint64_t size_ = 0;  // of the file all I/O goes to
  std::string stagedPath_;
  std::string target_;
  bool readOnly_ = false;
  bool inPlace_ = false;
  int failAtCall_ = 0;
  int failError_ = 0;
  std::function<void(Point)> hook_;
};

}  // namespace korbilan
