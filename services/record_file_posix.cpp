/*
 * Holds a rewrite in a second file until commit puts it in place. The first write or growth goes
 * through prepareWrite to stage, which either fills a temporary copy or sets inPlace_; from then
 * on activeFd directs reads and writes to the right descriptor. After a commit the copy's
 * descriptor takes over as fd_, and the next write stages afresh. System errors become record-file
 * codes in fileErrorCode, and running out of space also closes the store.
 */
#include "services/record_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "services/signal_cleanup.h"

namespace korbilan {
namespace {

// An exhausted quota and a file-size limit count as a full disk too, so failWrite closes the store
// for them as well.
bool isLackOfSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

int retryOpen(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A bare name gives "." and "/x" gives "/", so the result can be opened as a directory or put
// before a new file name.
std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Device and media errors are sorted out first, whatever the operation: EIO during a write is
// DiskMediaError, not DeviceIoError. Only the remaining errors depend on what was being done.
ErrorCode fileErrorCode(FileOperation operation, int error) {
  switch (error) {
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ENOTCONN:
    case ETIMEDOUT:
      return ErrorCode::DiskNotReady;
    case EIO:
    case EUCLEAN:
    case EBADMSG:
    case ESTALE:
      return ErrorCode::DiskMediaError;
    default:
      break;
  }
  switch (operation) {
    case FileOperation::Open:
      switch (error) {
        case ENAMETOOLONG:
        case ENOTDIR:
        case EISDIR:
        case ELOOP:
        case EINVAL:
        case EILSEQ:
          return ErrorCode::BadFileNumber;
        default:
          return ErrorCode::TooManyFiles;
      }
    case FileOperation::Read:
      return ErrorCode::DiskMediaError;
    case FileOperation::Write:
      if (isLackOfSpace(error)) return ErrorCode::DiskFull;
      if (error == EROFS || error == EPERM || error == EACCES) return ErrorCode::DiskWriteProtect;
      return ErrorCode::DeviceIoError;
  }
  return ErrorCode::DeviceIoError;
}

// closeAll can throw, and an exception leaving a destructor would end the program. A staged copy
// that was not committed is removed here.
PosixFileStore::~PosixFileStore() {
  try {
    closeAll();
  } catch (const Failure&) {
    // Closing at exit: nothing is left to report it to.
  }
}

void PosixFileStore::open(const std::string& name) {
  // Drops the previous file and its uncommitted copy before the name and flags are replaced.
  closeAll();
  name_ = name;
  readOnly_ = false;
  inPlace_ = false;
  // O_NONBLOCK so that a FIFO of that name cannot stall the open.
  fd_ = retryOpen(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
    // Saved because the second open overwrites errno, and the first refusal is the one to report.
    const int refused = errno;
    // An existing file we may not change is still read; every write then fails.
    fd_ = retryOpen(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // ENOENT here means there was no file to fall back on: the first open was refused while trying
    // to create it.
    if (fd_ < 0)
      fail(errno == ENOENT ? ErrorCode::TooManyFiles : fileErrorCode(FileOperation::Open, refused));
    readOnly_ = true;
  }
  if (fd_ < 0) fail(fileErrorCode(FileOperation::Open, errno));
  struct stat status {};
  // Only regular files pass, since sizes, offsets and the later rename depend on that.
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    fail(ErrorCode::BadFileNumber);
  }
  // Non-blocking mode was wanted for the open alone.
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
    // After staging this reads the copy, so uncommitted writes are visible. pread may deliver less
    // than asked, hence the loop.
    const ssize_t got =
        pread(activeFd(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(fileErrorCode(FileOperation::Read, errno));
    if (got == 0) break;  // end of file: the caller zero-fills
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void PosixFileStore::failWrite(int error) {
  const ErrorCode code = fileErrorCode(FileOperation::Write, error);
  // A write refused for lack of space closes the file before it is reported.
  if (code == ErrorCode::DiskFull) closeAll();
  fail(code);
}

// Stages at most once between commits: afterwards either stagedFd_ is valid or inPlace_ is set.
// The read-only check comes first, so no copy is made for a write that must fail.
void PosixFileStore::prepareWrite() {
  if (fd_ < 0) fail(ErrorCode::BadFileNumber);
  if (readOnly_) fail(ErrorCode::DiskWriteProtect);
  if (stagedFd_ < 0 && !inPlace_) stage();
}

void PosixFileStore::stage() {
  struct stat original {};
  if (fstat(fd_, &original) != 0) fail(fileErrorCode(FileOperation::Read, errno));
  // Another name would keep showing the old data after a rename.
  if (original.st_nlink > 1) {
    inPlace_ = true;
    return;
  }
  // Stage beside the real file, so a symlink to it stays a link.
  char resolved[PATH_MAX];
  target_ = realpath(name_.c_str(), resolved) != nullptr ? std::string(resolved) : name_;
  // For "/data/VORPEL.FON" the pattern is "/data/.VORPEL.FON.XXXXXX". Rename cannot cross file
  // systems, so the copy has to share the target's directory.
  std::string path = directoryOf(target_) + "/." + baseOf(target_) + ".XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated array.
  std::vector<char> pattern(path.begin(), path.end());
  pattern.push_back('\0');
  int refused = 0;
  {
    // A signal between creating the file and registering it would leave it behind.
    signal_cleanup::HoldFatalSignals held;
    stagedFd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (stagedFd_ >= 0) {
      stagedPath_ = pattern.data();
      signal_cleanup::setStagedFile(stagedPath_.c_str());
    } else {
      refused = errno;
    }
  }
  if (stagedFd_ < 0) {
    // The directory refuses new files, but the file itself is open for writing, so the rewrite
    // goes straight into it.
    if (refused == EACCES || refused == EPERM || refused == EROFS) {
      inPlace_ = true;
      return;
    }
    failWrite(refused);
  }

  // The whole file, so records past the directory and its length survive.
  std::vector<std::uint8_t> block(std::size_t{64} * 1024);
  // The read position moves on only after the inner loop has put down the whole block, because
  // pwrite may also take just part of it.
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd_, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved before discardStaged, whose unlink and close can change errno.
      const int error = errno;
      discardStaged();
      fail(fileErrorCode(FileOperation::Read, error));
    }
    if (got == 0) break;
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote =
          pwrite(stagedFd_, block.data() + put, static_cast<std::size_t>(got - put), at + put);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        const int error = errno;
        discardStaged();
        failWrite(error);
      }
      put += wrote;
    }
    at += got;
  }
  // mkostemp creates the file readable and writable by its owner alone, so without this the rename
  // would change the file's permissions.
  if (fchmod(stagedFd_, original.st_mode & 07777) != 0) {
    const int error = errno;
    discardStaged();
    failWrite(error);
  }
  if ((original.st_uid != geteuid() || original.st_gid != getegid()) &&
      fchown(stagedFd_, original.st_uid, original.st_gid) != 0) {
    const int error = errno;
    discardStaged();
    // An owner we cannot give the new file is kept by writing in place.
    if (error == EPERM) {
      inPlace_ = true;
      return;
    }
    failWrite(error);
  }
}

// The file is removed before its registration is cleared, so a fatal signal in between cannot
// leave an unregistered copy behind. Without a staged copy this does nothing.
void PosixFileStore::discardStaged() {
  if (stagedFd_ < 0) return;
  unlink(stagedPath_.c_str());
  signal_cleanup::setStagedFile(nullptr);
  ::close(stagedFd_);
  stagedFd_ = -1;
  stagedPath_.clear();
}

void PosixFileStore::write(std::uint64_t offset, std::span<const std::uint8_t> data) {
  prepareWrite();
  if (hook_) hook_(Point::BeforeWrite);
  // Counts down to the chosen call: 1 fails the next write, 3 the third, and 0 leaves the seam
  // off.
  if (failAtCall_ > 0 && --failAtCall_ == 0) failWrite(failError_);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = pwrite(activeFd(), data.data() + done, data.size() - done,
                                 static_cast<off_t>(offset + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) failWrite(errno);
    done += static_cast<std::size_t>(wrote);
  }
  // Rewriting an early record must not lower the known size, so the larger value stays.
  size_ = std::max<std::uint64_t>(size_, offset + data.size());
}

void PosixFileStore::extend(std::uint64_t newSize) {
  prepareWrite();
  // Only grows the file. ftruncate makes the added bytes read as zeros.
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
  // Without a copy there is either nothing written or a rewrite made in place, and only the latter
  // needs flushing.
  if (stagedFd_ < 0) {
    if (inPlace_ && fsync(fd_) != 0) failWrite(errno);
    return;
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the real name on
  // a file with incomplete contents.
  if (fsync(stagedFd_) != 0) failWrite(errno);
  if (hook_) hook_(Point::BeforeRename);
  if (rename(stagedPath_.c_str(), target_.c_str()) != 0) failWrite(errno);
  if (hook_) hook_(Point::AfterRename);
  signal_cleanup::setStagedFile(nullptr);
  stagedPath_.clear();
  // Syncing the directory makes the rename itself durable. A directory that cannot be opened is
  // passed over, and EINVAL is accepted because some file systems cannot sync one.
  const int directory = retryOpen(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    const int synced = fsync(directory);
    const int error = errno;
    ::close(directory);
    if (synced != 0 && error != EINVAL) failWrite(error);
  }
  // The renamed file is now the directory file; reads go on through it.
  ::close(fd_);
  fd_ = stagedFd_;
  stagedFd_ = -1;
}

void PosixFileStore::closeAll() {
  discardStaged();
  if (fd_ < 0) return;
  // fd_ is cleared before the close so that a failed close is not tried again on a number that may
  // by then belong to another file.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail(fileErrorCode(FileOperation::Write, errno));
}

}  // namespace korbilan
