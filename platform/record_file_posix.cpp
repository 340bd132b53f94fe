#include "platform/record_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace korbilan {
namespace {

int retryOpen(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

[[noreturn]] void failWrite(int error) { failFile(FileOperation::Write, error); }

}  // namespace

PosixFileStore::~PosixFileStore() {
  try {
    closeAll();
  } catch (const Failure&) {
    // Closing at exit: nothing is left to report it to.
  }
}

void PosixFileStore::open(const std::string& name) {
  closeAll();
  name_ = name;
  readOnly_ = 0;
  inPlace_ = false;
  // O_NONBLOCK so that a FIFO of that name cannot stall the open.
  fd_ = retryOpen(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
    const int refused = errno;
    // An existing file we may not change is still read; every write then fails.
    fd_ = retryOpen(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
      if (errno == ENOENT) fail(ErrorCode::TooManyFiles, refused);
      // A file that is there but may not be opened is trouble with the file.
      if (errno == EACCES || errno == EPERM) fail(ErrorCode::DiskWriteProtect, errno);
      failFile(FileOperation::Open, refused);
    }
    readOnly_ = refused;
  }
  if (fd_ < 0) failFile(FileOperation::Open, errno);
  struct stat status {};
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    // A directory has the system's own word; a FIFO or a device has none.
    fail(ErrorCode::BadFileNumber, S_ISDIR(status.st_mode) ? EISDIR : 0);
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  size_ = static_cast<std::uint64_t>(status.st_size);
}

std::uint64_t PosixFileStore::size() {
  if (fd_ < 0) fail(ErrorCode::BadFileNumber);
  // Kept up to date by every write and growth through this store: one system
  // call fewer per record written.
  return size_;
}

std::size_t PosixFileStore::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (fd_ < 0) fail(ErrorCode::BadFileNumber);
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        pread(activeFd(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failFile(FileOperation::Read, errno);
    if (got == 0) break;  // end of file: the caller zero-fills
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void PosixFileStore::prepareWrite() {
  if (fd_ < 0) fail(ErrorCode::BadFileNumber);
  if (readOnly_ != 0) fail(ErrorCode::DiskWriteProtect, readOnly_);
  if (!staged_ && !inPlace_) stage();
}

void PosixFileStore::stage() {
  struct stat original {};
  if (fstat(fd_, &original) != 0) failFile(FileOperation::Read, errno);
  // Another name would keep showing the old data after a rename.
  if (original.st_nlink > 1) {
    inPlace_ = true;
    return;
  }
  // Stage beside the real file, so a symlink to it stays a link.
  char resolved[PATH_MAX];
  StagedCopy copy(realpath(name_.c_str(), resolved) != nullptr ? std::string(resolved) : name_);
  if (const int refused = copy.error(); refused != 0) {
    if (refused != EACCES && refused != EPERM && refused != EROFS) failWrite(refused);
    inPlace_ = true;  // a directory that refuses new files
    return;
  }
  // A failure from here on removes the copy on the way out.
  copy.copyFrom(fd_);
  if (!copy.takeModeAndOwner(original)) {
    inPlace_ = true;  // an owner we cannot give the new file is kept by writing in place
    return;
  }
  staged_.emplace(std::move(copy));
}

void PosixFileStore::write(std::uint64_t offset, std::span<const std::uint8_t> data) {
  prepareWrite();
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = pwrite(activeFd(), data.data() + done, data.size() - done,
                                 static_cast<off_t>(offset + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) failWrite(errno);
    done += static_cast<std::size_t>(wrote);
  }
  size_ = std::max<std::uint64_t>(size_, offset + data.size());
}

void PosixFileStore::extend(std::uint64_t newSize) {
  prepareWrite();
  if (newSize <= size()) return;
  int result;
  do {
    result = ftruncate(activeFd(), static_cast<off_t>(newSize));
  } while (result != 0 && errno == EINTR);
  if (result != 0) failWrite(errno);
  size_ = newSize;
}

void PosixFileStore::commit() {
  if (fd_ < 0) fail(ErrorCode::BadFileNumber);
  if (!staged_) {
    if (inPlace_ && fsync(fd_) != 0) failWrite(errno);
    return;
  }
  staged_->replaceTarget();
  // The renamed file is now the directory file; reads go on through it.
  ::close(fd_);
  fd_ = staged_->release();
  staged_.reset();
}

void PosixFileStore::closeAll() {
  staged_.reset();
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) failWrite(errno);
}

}  // namespace korbilan
