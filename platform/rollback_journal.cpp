/*
 * Saves the first bytes of a file in a hidden journal beside it, so that an overwrite in place can
 * be undone. The constructor reads the old bytes, writes them behind a header and flushes both
 * journal and directory; this has to finish before the file is changed. Afterwards discard() drops
 * the journal, or restore() copies the bytes back through rollBack(), which needs only the two
 * descriptors. A non-empty name_ marks a journal file that this object still has to remove.
 */
#include "platform/rollback_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/full_io.h"
#include "platform/signal_cleanup.h"

namespace korbilan {
namespace {

constexpr std::array<char, 8> kMagic = {'K', 'O', 'R', 'B', 'J', 'R', 'N', '1'};
constexpr char kInfix[] = ".journal.";
constexpr std::size_t kHeaderSize = 8 + 5 * 8;

// The header: magic, then device, inode, original size, final size and the
// length of the bytes that follow, each 8 bytes, low byte first.
void putWord(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t wordAt(const std::vector<std::uint8_t>& in, std::size_t at) {
  std::uint64_t value = 0;
  // Starts at the highest byte, so 02 01 followed by six zeros gives 0x0102.
  for (int i = 7; i >= 0; --i) value = value << 8 | in[at + static_cast<std::size_t>(i)];
  return value;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size, off_t at) {
  return writeFully(fd, data, size, at) == 0;
}

bool readAll(int fd, std::uint8_t* data, std::size_t size, off_t at) {
  // A short count fails too, so a cut-off journal is refused.
  return readFully(fd, data, size, at) == static_cast<ssize_t>(size);
}

}  // namespace

RollbackJournal::RollbackJournal(int dirFd, const std::string& base, int fd, std::uint64_t length,
                                 std::uint64_t finalSize)
    : dirFd_(dirFd) {
  struct stat file {};
  if (dirFd < 0 || fstat(fd, &file) != 0) return;
  std::vector<std::uint8_t> image(kMagic.begin(), kMagic.end());
  putWord(image, static_cast<std::uint64_t>(file.st_dev));
  putWord(image, static_cast<std::uint64_t>(file.st_ino));
  putWord(image, static_cast<std::uint64_t>(file.st_size));
  putWord(image, finalSize);
  putWord(image, length);
  image.resize(kHeaderSize + length);
  if (!readAll(fd, image.data() + kHeaderSize, length, 0)) return;

  const std::string pattern = "." + base + kInfix;
  // Only a name already taken leads to another try. The suffix is always six hex digits, as
  // isJournalOf() expects: process 1000 on attempt 0 gives 131000, written 01ffb8.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%06x",
                  static_cast<unsigned>(getpid() * 131 + attempt) & 0xFFFFFFu);
    const std::string name = pattern + suffix;
    signal_cleanup::HoldFatalSignals held;
    fd_ = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      name_ = name;
    } else if (errno != EEXIST) {
      return;
    }
  }
  if (fd_ < 0) return;
  // Locked by its writer for as long as it lives, so that another run can
  // tell a journal in use from one left by a run that is gone.
  const bool durable = lockWholeFile(fd_, F_WRLCK) == 0 &&
                       writeAll(fd_, image.data(), image.size(), 0) && fsync(fd_) == 0 &&
                       fsync(dirFd) == 0;
  // A journal that may not survive a crash is removed at once; fd_ stays open until the
  // destructor.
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
  // Without this flush the journal could reappear after a power cut and undo a finished write.
  fsync(dirFd_);
  name_.clear();
}

void RollbackJournal::restore(int fd) {
  // After a failed rollback, clearing the name makes discard() and the destructor leave the
  // journal on disk.
  if (written() && !rollBack(fd_, fd)) name_.clear();
}

bool RollbackJournal::isJournalOf(const std::string& name, const std::string& base) {
  const std::string prefix = "." + base + kInfix;
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

bool RollbackJournal::rollBack(int journalFd, int fd) {
  std::vector<std::uint8_t> header(kHeaderSize);
  if (!readAll(journalFd, header.data(), header.size(), 0) ||
      std::memcmp(header.data(), kMagic.data(), kMagic.size()) != 0) {
    return false;
  }
  struct stat file {};
  if (fstat(fd, &file) != 0) return false;
  const auto size = static_cast<std::uint64_t>(file.st_size);
  // Word offsets include the magic: original size at 24, final size at 32, length at 40.
  const std::uint64_t originalSize = wordAt(header, 8 + 16);
  // Device and inode must match, so a different file under the same name is not overwritten. With
  // sizes 1000 and 1200 recorded, a file of 1100 bytes is refused.
  if (wordAt(header, 8) != static_cast<std::uint64_t>(file.st_dev) ||
      wordAt(header, 16) != static_cast<std::uint64_t>(file.st_ino) ||
      (size != originalSize && size != wordAt(header, 8 + 24))) {
    return false;
  }
  const std::uint64_t length = wordAt(header, 8 + 32);
  std::vector<std::uint8_t> original(length);
  if (!readAll(journalFd, original.data(), length, static_cast<off_t>(kHeaderSize))) return false;
  // The truncation cuts off what the write had added, and true is returned only once the old
  // content is flushed.
  return writeAll(fd, original.data(), length, 0) &&
         ftruncate(fd, static_cast<off_t>(originalSize)) == 0 && fsync(fd) == 0;
}

}  // namespace korbilan
