#include "platform/file/rollback_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/file/full_io.h"
#include "platform/file/hidden_file.h"
#include "platform/file/hidden_names.h"
#include "platform/file/journal_format.h"

namespace korbilan {
namespace {

bool writeAll(int fd, const std::uint8_t* data, std::size_t size, off_t at) {
  return writeFully(fd, data, size, at) == 0;
}

bool readAll(int fd, std::uint8_t* data, std::size_t size, off_t at) {
  return readFully(fd, data, size, at) == static_cast<ssize_t>(size);
}

}  // namespace

RollbackJournal::RollbackJournal(int dirFd, const std::string& base, int fd, std::uint64_t length,
                                 std::uint64_t finalSize)
    : dirFd_(dirFd) {
  struct stat file {};
  if (dirFd < 0 || fstat(fd, &file) != 0) return;
  const JournalHeader header{static_cast<std::uint64_t>(file.st_dev),
                             static_cast<std::uint64_t>(file.st_ino),
                             static_cast<std::uint64_t>(file.st_size), finalSize, length};
  std::vector<std::uint8_t> image = header.encode();
  image.resize(kJournalHeaderSize + length);
  if (!readAll(fd, image.data() + kJournalHeaderSize, length, 0)) return;

  HiddenFile made = createHiddenFile(dirFd, journalPrefix(base));
  if (made.fd < 0) return;
  fd_ = made.fd;
  name_ = std::move(made.name);
  // Locked by its writer for as long as it lives, so that another run can
  // tell a journal in use from one left by a run that is gone.
  const bool durable = lockWholeFile(fd_, F_WRLCK) == 0 &&
                       writeAll(fd_, image.data(), image.size(), 0) && fsync(fd_) == 0 &&
                       fsync(dirFd) == 0;
  if (!durable) {
    unlinkat(dirFd_, name_.c_str(), 0);
    name_.clear();
  }
}

RollbackJournal::~RollbackJournal() {
  discard();
  if (fd_ >= 0) close(fd_);
}

void RollbackJournal::discard() {
  if (name_.empty()) return;
  unlinkat(dirFd_, name_.c_str(), 0);
  fsync(dirFd_);
  name_.clear();
}

void RollbackJournal::restore(int fd) {
  if (written() && !rollBack(fd_, fd)) name_.clear();
}

bool RollbackJournal::rollBack(int journalFd, int fd) {
  std::vector<std::uint8_t> bytes(kJournalHeaderSize);
  if (!readAll(journalFd, bytes.data(), bytes.size(), 0)) return false;
  const std::optional<JournalHeader> header = JournalHeader::decode(bytes);
  if (!header) return false;
  struct stat file {};
  if (fstat(fd, &file) != 0) return false;
  const auto size = static_cast<std::uint64_t>(file.st_size);
  if (header->device != static_cast<std::uint64_t>(file.st_dev) ||
      header->inode != static_cast<std::uint64_t>(file.st_ino) ||
      (size != header->originalSize && size != header->finalSize)) {
    return false;
  }
  std::vector<std::uint8_t> original(header->length);
  if (!readAll(journalFd, original.data(), header->length, static_cast<off_t>(kJournalHeaderSize)))
    return false;
  return writeAll(fd, original.data(), header->length, 0) &&
         ftruncate(fd, static_cast<off_t>(header->originalSize)) == 0 && fsync(fd) == 0;
}

}  // namespace korbilan
