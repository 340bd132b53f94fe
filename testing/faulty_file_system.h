// SPDX-License-Identifier: MIT
// Fault injection under the directory file's protocol: passes every call on
// to the file system it wraps, but fails the n-th call of a kind with a
// chosen errno (the call then does nothing), or kills the run at it: that
// call and every one after it, of any kind, does nothing, as if the process
// had died there (a write killed is left half done). The wrapped file
// system keeps what was done before. A watcher is told of every call before
// it is made, so that a test can end a real process there.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "services/file/file_system.h"

namespace korbilan::testing {

enum class Call {
  Open,
  Close,
  Read,
  Write,
  Sync,
  Resize,
  Reserve,
  Rename,
  Remove,
  Lock,
  Status,
  List,
  SetMode,
  Attribute,
  Other,
  Any
};

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  // From now on, the n-th call of this kind (1-based; Any counts every call);
  // several faults may be armed at once.
  void failAt(Call call, int n, int error) { arm(call, n, error, false); }
  void killAt(Call call, int n) { arm(call, n, EIO, true); }
  // The first write of size bytes at at fails with error: the write that
  // carries one record.
  void failWriteOf(std::uint64_t at, std::size_t size, int error) {
    writeFault_ = WriteFault{at, size, error};
  }
  // Told of each call before it is made; a write's place and size with it.
  void watch(std::function<void(Call, std::uint64_t at, std::size_t size)> watcher) {
    watcher_ = std::move(watcher);
  }
  bool killed() const { return dead_; }
  // The faults forgotten, the counts from zero.
  void reset() {
    dead_ = false;
    faults_.clear();
    counts_ = {};
  }
  int count(Call call) const { return counts_[index(call)]; }

  Result<Handle> open(Handle dir, const std::string& name, Access access, Create create,
                      std::uint32_t mode) override {
    if (const int e = fault(Call::Open)) return {kNoHandle, e};
    return inner_.open(dir, name, access, create, mode);
  }
  int close(Handle handle) override {
    if (const int e = fault(Call::Close)) return e;
    return inner_.close(handle);
  }
  Result<std::size_t> read(Handle handle, std::span<std::uint8_t> out, std::uint64_t at) override {
    if (const int e = fault(Call::Read)) return {0, e};
    return inner_.read(handle, out, at);
  }
  int write(Handle handle, std::span<const std::uint8_t> bytes, std::uint64_t at) override {
    const bool alive = !dead_;
    if (watcher_ && alive) watcher_(Call::Write, at, bytes.size());
    if (writeFault_ && writeFault_->at == at && writeFault_->size == bytes.size() && alive) {
      const int e = writeFault_->error;
      writeFault_.reset();
      return e;
    }
    if (const int e = fault(Call::Write)) {
      // Killed in the middle of it: the first half is on disk.
      if (alive && dead_) inner_.write(handle, bytes.first(bytes.size() / 2), at);
      return e;
    }
    return inner_.write(handle, bytes, at);
  }
  int sync(Handle handle) override {
    if (const int e = fault(Call::Sync)) return e;
    return inner_.sync(handle);
  }
  int resize(Handle handle, std::uint64_t size) override {
    if (const int e = fault(Call::Resize)) return e;
    return inner_.resize(handle, size);
  }
  int reserve(Handle handle, std::uint64_t size) override {
    if (const int e = fault(Call::Reserve)) return e;
    return inner_.reserve(handle, size);
  }
  int rename(Handle dir, const std::string& from, const std::string& to) override {
    if (const int e = fault(Call::Rename)) return e;
    return inner_.rename(dir, from, to);
  }
  int remove(Handle dir, const std::string& name) override {
    if (const int e = fault(Call::Remove)) return e;
    return inner_.remove(dir, name);
  }
  int lock(Handle handle, LockKind kind) override {
    if (const int e = fault(Call::Lock)) return e;
    return inner_.lock(handle, kind);
  }
  int lockAgainstOtherPrograms(Handle handle, LockKind kind) override {
    if (const int e = fault(Call::Lock)) return e;
    return inner_.lockAgainstOtherPrograms(handle, kind);
  }
  int waitForLock(Handle handle, LockKind kind, Deadline until) override {
    if (const int e = fault(Call::Lock)) return e;
    return inner_.waitForLock(handle, kind, until);
  }
  int waitForLockAgainstOtherPrograms(Handle handle, LockKind kind, Deadline until) override {
    if (const int e = fault(Call::Lock)) return e;
    return inner_.waitForLockAgainstOtherPrograms(handle, kind, until);
  }
  Result<FileStatus> status(Handle handle) override {
    if (const int e = fault(Call::Status)) return {{}, e};
    return inner_.status(handle);
  }
  Result<FileStatus> statusOf(Handle dir, const std::string& name) override {
    if (const int e = fault(Call::Status)) return {{}, e};
    return inner_.statusOf(dir, name);
  }
  Result<std::vector<std::string>> list(Handle dir) override {
    if (const int e = fault(Call::List)) return {{}, e};
    return inner_.list(dir);
  }
  Result<Handle> openDirectory(Handle at, const std::string& path) override {
    if (const int e = fault(Call::Open)) return {kNoHandle, e};
    return inner_.openDirectory(at, path);
  }
  Result<Handle> openLink(Handle dir, const std::string& name) override {
    if (const int e = fault(Call::Open)) return {kNoHandle, e};
    return inner_.openLink(dir, name);
  }
  Result<std::string> readLink(Handle dir, const std::string& name) override {
    if (const int e = fault(Call::Status)) return {{}, e};
    return inner_.readLink(dir, name);
  }
  Result<std::string> pathOf(Handle dir) override {
    if (const int e = fault(Call::Status)) return {{}, e};
    return inner_.pathOf(dir);
  }
  int setGroup(Handle handle, std::uint32_t group) override {
    if (const int e = fault(Call::SetMode)) return e;
    return inner_.setGroup(handle, group);
  }
  int setAttribute(Handle handle, const std::string& name,
                   std::span<const std::uint8_t> value) override {
    if (const int e = fault(Call::Attribute)) return e;
    return inner_.setAttribute(handle, name, value);
  }
  int removeAttribute(Handle handle, const std::string& name) override {
    if (const int e = fault(Call::Attribute)) return e;
    return inner_.removeAttribute(handle, name);
  }
  int setMode(Handle handle, std::uint32_t mode) override {
    if (const int e = fault(Call::SetMode)) return e;
    return inner_.setMode(handle, mode);
  }
  Result<DataExtent> nextData(Handle handle, std::uint64_t at, std::uint64_t size) override {
    if (const int e = fault(Call::Other)) return {{}, e};
    return inner_.nextData(handle, at, size);
  }
  Result<std::vector<std::uint8_t>> attribute(Handle handle, const std::string& name) override {
    if (const int e = fault(Call::Attribute)) return {{}, e};
    return inner_.attribute(handle, name);
  }
  Result<bool> carryAttributes(Handle from, Handle to) override {
    if (const int e = fault(Call::Attribute)) return {false, e};
    return inner_.carryAttributes(from, to);
  }
  std::uint32_t user() override { return inner_.user(); }
  std::vector<std::uint32_t> groupsOf(std::uint32_t user) override { return inner_.groupsOf(user); }
  std::string userName(std::uint32_t user) override { return inner_.userName(user); }
  int random(std::span<std::uint8_t> out) override {
    if (const int e = fault(Call::Other)) return e;
    return inner_.random(out);
  }
  Result<Handle> stateDirectory(bool create) override {
    if (const int e = fault(Call::Open)) return {kNoHandle, e};
    return inner_.stateDirectory(create);
  }
  std::string stateDirectoryPath() override { return inner_.stateDirectoryPath(); }

 private:
  static constexpr std::size_t index(Call call) { return static_cast<std::size_t>(call); }

  struct Fault {
    Call call;
    int left;
    int error;
    bool kill;
  };

  void arm(Call call, int n, int error, bool kill) { faults_.push_back({call, n, error, kill}); }
  int fault(Call call) {
    if (dead_) return EIO;
    if (watcher_ && call != Call::Write) watcher_(call, 0, 0);
    ++counts_[index(call)];
    ++counts_[index(Call::Any)];
    int error = 0;
    for (Fault& f : faults_) {
      if ((f.call != call && f.call != Call::Any) || f.left <= 0 || --f.left > 0) continue;
      error = f.error;
      dead_ = dead_ || f.kill;
    }
    return error;
  }

  struct WriteFault {
    std::uint64_t at;
    std::size_t size;
    int error;
  };

  FileSystem& inner_;
  std::optional<WriteFault> writeFault_;
  std::function<void(Call, std::uint64_t, std::size_t)> watcher_;
  std::array<int, static_cast<std::size_t>(Call::Any) + 1> counts_{};
  std::vector<Fault> faults_;
  bool dead_ = false;
};

}  // namespace korbilan::testing
