// The directory file on a POSIX file system, written so that after any
// ending, signal or power loss it holds the old directory or the new one.
//
// This side finds and opens the file by its name: the name is resolved
// once, at open, a symbolic link another user planted is not followed, and
// a name that differs only in case is not taken for it. What follows (the
// lock, putting back a torn rewrite, the staged copy or the journal) is the
// protocol's, in services/file/directory_file.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/file/posix_file_system.h"
#include "platform/file/posix_signal_hooks.h"
#include "services/file/directory_file.h"
#include "services/record_file.h"

namespace korbilan {

class PosixFileStore final : public FileStore {
 public:
  PosixFileStore() = default;
  // name: the file the run will open, for the words a fatal signal leaves
  // before it is opened.
  explicit PosixFileStore(const std::string& name);

  void open(const std::string& name) override;
  void openToRead(const std::string& name) override;
  std::uint64_t size() override { return file_.size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return file_.read(offset, out);
  }
  void write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    file_.write(offset, data);
  }
  void extend(std::uint64_t newSize) override { file_.extend(newSize); }
  void commit() override { file_.commit(); }
  void closeAll() override { file_.close(); }
  std::string warning() const override { return file_.warning(); }

  // The open file's device and inode, as it is now; nothing when none is open.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> identity() const;

 private:
  void refusePlantedLink(const std::string& name);
  void refuseCaseVariant(const std::string& name);
  OpenedFile settle(int fd, const std::string& name, int refused);

  PosixFileSystem files_;
  PosixSignalHooks signals_;
  DirectoryFile file_{files_, signals_};
};

}  // namespace korbilan
