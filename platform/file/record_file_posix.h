// The directory file on a POSIX file system, written so that after any
// ending, signal or power loss it holds the old directory or the new one.
//
// The name is resolved once, at open, and the file is locked against other
// writers until it is closed. The first write stages a copy of the whole file
// beside its real target (platform/file/staged_copy.h), carrying every attribute
// of it; commit checks that the name still refers to the file that was read,
// unchanged, and renames the copy over it. Where no such copy can be made or
// renamed (other hard links, a directory that refuses or only appends new
// files, an attribute that cannot be carried, no room for the copy, a bind
// mount), the writes are kept until commit and then made in place: the file
// is first given its final length with real blocks, the bytes about to be
// overwritten go to a rollback journal beside it (where the directory takes
// one), and the fatal signals are held while the records are written.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file/file_errors.h"
#include "platform/file/staged_copy.h"
#include "services/record_file.h"

namespace korbilan {

class PosixFileStore final : public FileStore {
 public:
  PosixFileStore() = default;
  // name: the file the run will open, for the words a fatal signal leaves
  // before it is opened.
  explicit PosixFileStore(const std::string& name);
  ~PosixFileStore() override;

  void open(const std::string& name) override;
  void openToRead(const std::string& name) override;
  std::uint64_t size() override;
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override;
  void write(std::uint64_t offset, std::span<const std::uint8_t> data) override;
  void extend(std::uint64_t newSize) override;
  void commit() override;
  void closeAll() override;
  std::string warning() const override { return warning_; }

  // The open file's device and inode, as it is now; nothing when none is open.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> identity() const;

 private:
  struct Write {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
  };

  struct Leftovers {
    std::vector<std::string> journals;
    std::vector<std::string> staged;
  };

  void refusePlantedLink(const std::string& name);
  void refuseCaseVariant(const std::string& name);
  void settle(const std::string& name);
  void resolve(const std::string& name);
  void lock();
  Leftovers leftovers() const;
  void recoverLeftovers();
  void recoverJournal(int dirFd, const std::string& name, const std::string& shown,
                      const struct stat& file);
  void refuseUnfinishedRewrite();
  void prepareWrite();
  void stage();
  void checkUnchanged() const;
  void commitInPlace();

  int dirFd_ = -1;         // the real file's directory, resolved at open
  std::string base_;       // and its name there
  std::string warning_;    // said on standard error even after a normal ending
  std::string shownName_;  // the name it was opened by, for the words on a fatal signal
  int fd_ = -1;
  struct stat opened_ {};             // the file as it was read
  std::vector<std::uint8_t> asRead_;  // and its first bytes, to compare before the commit
  std::optional<StagedCopy> staged_;
  std::uint64_t size_ = 0;  // of the file as the run sees it
  int readOnly_ = 0;        // the errno that refused opening for writing, when it was
  bool inPlace_ = false;
  bool journalAllowed_ = true;
  std::vector<Write> pending_;  // in place: the writes, made at commit
};

}  // namespace korbilan
