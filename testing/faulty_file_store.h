// Fault injection over any file store: passes every call on to the store it
// wraps, and fails the n-th write, or every close, with a chosen code; a watcher hears of each
// write and of the commit, so a test can stop the run at any of those points.
#pragma once

#include <functional>
#include <optional>

#include "services/failure.h"
#include "services/record_file.h"

namespace korbilan::testing {

class FaultyFileStore final : public FileStore {
 public:
  enum class Point { BeforeWrite, BeforeCommit, AfterCommit };

  explicit FaultyFileStore(FileStore& inner) : inner_(inner) {}

  // The n-th write from now on (1-based) fails with code instead.
  void failWriteAt(int call, ErrorCode code) {
    writesLeft_ = call;
    writeFailure_ = code;
  }
  void failCloseWith(ErrorCode code) { closeFailure_ = code; }
  void watch(std::function<void(Point)> watcher) { watcher_ = std::move(watcher); }

  void open(const std::string& name) override { inner_.open(name); }
  void openToRead(const std::string& name) override { inner_.openToRead(name); }
  std::uint64_t size() override { return inner_.size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return inner_.read(offset, out);
  }
  void write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    tell(Point::BeforeWrite);
    if (writesLeft_ > 0 && --writesLeft_ == 0) fail(writeFailure_);
    inner_.write(offset, data);
  }
  void extend(std::uint64_t newSize) override { inner_.extend(newSize); }
  void commit() override {
    tell(Point::BeforeCommit);
    inner_.commit();
    tell(Point::AfterCommit);
  }
  void closeAll() override {
    inner_.closeAll();
    if (closeFailure_) fail(*closeFailure_);
  }

 private:
  void tell(Point point) {
    if (watcher_) watcher_(point);
  }

  FileStore& inner_;
  int writesLeft_ = 0;
  ErrorCode writeFailure_ = ErrorCode::DeviceIoError;
  std::optional<ErrorCode> closeFailure_;
  std::function<void(Point)> watcher_;
};

}  // namespace korbilan::testing
