#include "platform/file/record_file_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>

#include "platform/file/file_attributes.h"
#include "platform/file/full_io.h"
#include "platform/file/hidden_names.h"
#include "platform/file/rollback_journal.h"
#include "platform/file/state_directory.h"
#include "platform/process/fatal_signals.h"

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

void writeAll(int fd, std::span<const std::uint8_t> data, std::uint64_t offset) {
  if (const int error = writeFully(fd, data.data(), data.size(), static_cast<off_t>(offset)))
    failWrite(error);
}

// Another entry of name's directory whose name differs from it only in case
// (vorpel.fon from a DOS disk), when name itself is not there.
std::optional<std::string> caseVariantOf(const std::string& name) {
  struct stat status {};
  if (lstat(name.c_str(), &status) == 0 || errno != ENOENT) return std::nullopt;
  const auto slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(listing)) {
    if (strcasecmp(entry->d_name, base.c_str()) == 0 && base != entry->d_name) {
      found = entry->d_name;
      break;
    }
  }
  closedir(listing);
  return found;
}

// The bytes compared before the commit, to see a writer that put the
// modification time back: the whole directory and then some.
constexpr std::size_t kComparedBytes = 64 * 1024;

std::string userName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

PosixFileStore::PosixFileStore(const std::string& name) {
  fatal_signals::setState(name + " is unchanged");
}

PosixFileStore::~PosixFileStore() {
  try {
    closeAll();
  } catch (const Failure&) {
    // Closing at exit: nothing is left to report it to.
  }
}

// A symbolic link that another user may have planted: in a sticky
// directory others may write, owned by neither this user nor the
// directory's owner. The kernel's protected_symlinks rule, applied here
// whether or not the kernel applies it.
void PosixFileStore::refusePlantedLink(const std::string& name) {
  struct stat link {};
  if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return;
  const auto slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  struct stat directory {};
  if (stat(dir.c_str(), &directory) != 0) return;
  const bool shared =
      (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & (S_IWOTH | S_IWGRP)) != 0;
  if (!shared || link.st_uid == geteuid() || link.st_uid == directory.st_uid) return;
  fail(ErrorCode::DiskWriteProtect, EACCES, FailureReason::PlantedLink, userName(link.st_uid));
}

void PosixFileStore::refuseCaseVariant(const std::string& name) {
  // Creating VORPEL.FON beside it would sort an empty directory as if it were the user's.
  if (auto variant = caseVariantOf(name))
    fail(ErrorCode::FileNotFound, ENOENT, FailureReason::CaseVariant, *variant);
}

void PosixFileStore::open(const std::string& name) {
  closeAll();
  readOnly_ = 0;
  inPlace_ = false;
  journalAllowed_ = true;
  pending_.clear();
  refusePlantedLink(name);
  refuseCaseVariant(name);
  // An existing file is opened without O_CREAT, which a sticky directory may
  // refuse for another user's file (protected_regular); a missing one is
  // made with O_EXCL. O_NONBLOCK so that a FIFO of that name cannot stall the open.
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  fd_ = retryOpen(name.c_str(), kFlags);
  if (fd_ < 0 && errno == ENOENT) {
    fd_ = retryOpen(name.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    // Made by someone else meanwhile, or a link to a file yet to be made.
    if (fd_ < 0 && errno == EEXIST) fd_ = retryOpen(name.c_str(), kFlags | O_CREAT, 0666);
  }
  if (fd_ < 0 && (isRefused(errno) || errno == ETXTBSY)) {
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
  settle(name);
  recoverLeftovers();
  fatal_signals::setState(name + " is unchanged");
  shownName_ = name;
  if (fstat(fd_, &opened_) != 0) failFile(FileOperation::Read, errno);
  size_ = static_cast<std::uint64_t>(opened_.st_size);
  asRead_.resize(std::min<std::uint64_t>(size_, kComparedBytes));
  const ssize_t got = readFully(fd_, asRead_.data(), asRead_.size(), 0);
  if (got < 0) failFile(FileOperation::Read, errno);
  asRead_.resize(static_cast<std::size_t>(got));
}

void PosixFileStore::openToRead(const std::string& name) {
  closeAll();
  readOnly_ = EBADF;  // never written through
  inPlace_ = false;
  pending_.clear();
  refusePlantedLink(name);
  refuseCaseVariant(name);
  fd_ = retryOpen(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0 && errno == ENOENT) fail(ErrorCode::FileNotFound, ENOENT);
  if (fd_ < 0) failFile(FileOperation::Open, errno);
  settle(name);
  refuseUnfinishedRewrite();
  if (fstat(fd_, &opened_) != 0) failFile(FileOperation::Read, errno);
  size_ = static_cast<std::uint64_t>(opened_.st_size);
}

// The opened descriptor, once it is known to be a regular file: blocking
// again, its directory resolved, and locked.
void PosixFileStore::settle(const std::string& name) {
  struct stat status {};
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    // A directory has the system's own word; a FIFO or a device has none.
    fail(ErrorCode::BadFileNumber, S_ISDIR(status.st_mode) ? EISDIR : 0);
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  resolve(name);
  lock();
}

// A journal beside the file that no live run holds: the file may be torn
// until the next run that writes puts it back, so it is not to be read as it is.
void PosixFileStore::refuseUnfinishedRewrite() {
  for (const std::string& name : leftovers().journals) {
    const int journal = openat(dirFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (journal < 0) continue;
    const bool held = lockWholeFile(journal, F_RDLCK) != 0;
    ::close(journal);
    if (held) continue;
    closeAll();
    fail(ErrorCode::Code75, 0, FailureReason::RewriteToPutBack);
  }
}

// Once, now: a symbolic link changed during the run must not send the
// directory elsewhere. Staged copies and journals live beside the real file.
void PosixFileStore::resolve(const std::string& name) {
  char resolved[PATH_MAX];
  const std::string target = realpath(name.c_str(), resolved) != nullptr ? resolved : name;
  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : target.substr(0, slash);
  base_ = slash == std::string::npos ? target : target.substr(slash + 1);
  dirFd_ = retryOpen(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory we may search but not read still takes a rename.
  if (dirFd_ < 0) dirFd_ = retryOpen(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) failFile(FileOperation::Open, errno);
}

// One run at a time: another program's lock ends this run before anything
// is read. File systems without locks are let be.
void PosixFileStore::lock() {
  const int error = lockWholeFile(fd_, readOnly_ != 0 ? F_RDLCK : F_WRLCK);
  bool held = error == EAGAIN || error == EACCES;
  // And a whole-file flock(), which other programs use: on NFS it is made of
  // the same byte-range locks and would collide with the one above.
  struct statfs where {};
  const bool nfs = fstatfs(fd_, &where) == 0 && where.f_type == NFS_SUPER_MAGIC;
  if (!held && !nfs) {
    int result;
    do {
      result = flock(fd_, (readOnly_ != 0 ? LOCK_SH : LOCK_EX) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    held = result != 0 && errno == EWOULDBLOCK;
  }
  if (!held) return;
  closeAll();
  fail(ErrorCode::Code75, EWOULDBLOCK, FailureReason::LockedByAnotherRun);
}

// What a run that is gone left beside the file: a journal is rolled back
// into the file first, then removed; a staged copy is removed. Each is locked
// by the run that made it, so one still locked is left alone.
PosixFileStore::Leftovers PosixFileStore::leftovers() const {
  Leftovers found;
  const int listing = fcntl(dirFd_, F_DUPFD_CLOEXEC, 0);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    return found;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (isJournalOf(name, base_)) found.journals.push_back(name);
    if (isStagedCopyOf(name, base_)) found.staged.push_back(name);
  }
  closedir(dir);
  return found;
}

void PosixFileStore::recoverJournal(int dirFd, const std::string& name, const std::string& shown,
                                    const struct stat& file) {
  // Read-only: a journal another user made is readable, not writable, to us.
  const int journal = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (journal < 0) return;
  // Still locked: the run that made it is at work. Not this program's, by
  // its owner or its rights: never applied, never removed.
  if (lockWholeFile(journal, F_RDLCK) != 0 || !RollbackJournal::trusted(journal, file, fd_)) {
    ::close(journal);
    return;
  }
  const RollbackJournal::Outcome outcome = RollbackJournal::rollBack(journal, fd_);
  const int error = errno;
  ::close(journal);
  if (outcome == RollbackJournal::Outcome::NotAJournal) return;
  if (outcome == RollbackJournal::Outcome::Failed) {
    closeAll();
    fail(ErrorCode::DiskMediaError, error, FailureReason::RollbackFailed, shown);
  }
  // Put back, or of no use to this file: removed where this user may (in a
  // sticky directory another user's journal stays, and does no harm).
  unlinkat(dirFd, name.c_str(), 0);
  fsync(dirFd);
}

void PosixFileStore::recoverLeftovers() {
  const auto [journals, staged] = leftovers();
  auto unlocked = [&](const std::string& name) {
    const int fd = openat(dirFd_, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (lockWholeFile(fd, F_WRLCK) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  };
  struct stat file {};
  if (fstat(fd_, &file) != 0) failFile(FileOperation::Read, errno);
  // Nothing can be put back through a read-only descriptor: left for a run that can.
  if (readOnly_ == 0) {
    for (const std::string& name : journals) recoverJournal(dirFd_, name, name, file);
    // And this user's own journal of this file, made where none could go beside it.
    if (const OwnedFd state(openStateDirectory(false)); state.get() >= 0) {
      const std::string name = stateJournalName(file.st_dev, file.st_ino);
      recoverJournal(state.get(), name, stateDirectoryPath() + "/" + name, file);
    }
  }
  for (const std::string& name : staged) {
    const int copy = unlocked(name);
    if (copy < 0) continue;
    unlinkat(dirFd_, name.c_str(), 0);
    ::close(copy);
  }
}

std::uint64_t PosixFileStore::size() {
  if (fd_ < 0) fail(ErrorCode::BadFileNumber);
  // Kept up to date by every write and growth through this store: one system
  // call fewer per record written.
  return size_;
}

std::size_t PosixFileStore::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (fd_ < 0) fail(ErrorCode::BadFileNumber);
  const ssize_t got =
      readFully(staged_ ? staged_->fd() : fd_, out.data(), out.size(), static_cast<off_t>(offset));
  if (got < 0) failFile(FileOperation::Read, errno);
  std::size_t done = static_cast<std::size_t>(got);  // short at the end: the caller zero-fills
  if (!inPlace_ || pending_.empty()) return done;
  // Writes kept for the commit are read back as if made.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::uint8_t{0});
  if (offset < size_)
    done = std::max<std::size_t>(done, std::min<std::uint64_t>(out.size(), size_ - offset));

  for (const Write& w : pending_) {
    const std::uint64_t start = std::max(offset, w.offset);
    const std::uint64_t end = std::min(offset + out.size(), w.offset + w.bytes.size());
    for (std::uint64_t at = start; at < end; ++at) out[at - offset] = w.bytes[at - w.offset];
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
  // A directory that only appends lets a copy be made but never renamed or removed.
  unsigned dirFlags = 0;
  if (ioctl(dirFd_, FS_IOC_GETFLAGS, &dirFlags) == 0 && (dirFlags & FS_APPEND_FL) != 0) {
    inPlace_ = true;
    journalAllowed_ = false;  // nor would a journal ever go again
    return;
  }
  StagedCopy copy(dirFd_, base_);
  if (const int refused = copy.error(); refused != 0) {
    if (!isRefused(refused) && !isLackOfSpace(refused)) failWrite(refused);
    inPlace_ = true;  // a directory that refuses new files, or has no room for the copy
    return;
  }
  // From here on a failure, or a reason to write in place, removes the copy.
  if (copy.copyFrom(fd_, original) != 0 || !carryAttributes(fd_, copy.fd(), original)) {
    inPlace_ = true;
    return;
  }
  staged_.emplace(std::move(copy));
}

void PosixFileStore::write(std::uint64_t offset, std::span<const std::uint8_t> data) {
  prepareWrite();
  if (staged_) writeAll(staged_->fd(), data, offset);
  // Kept in either case: a rename refused at commit falls back to writing in place.
  pending_.push_back({offset, {data.begin(), data.end()}});
  size_ = std::max<std::uint64_t>(size_, offset + data.size());
}

void PosixFileStore::extend(std::uint64_t newSize) {
  prepareWrite();
  if (newSize <= size()) return;
  if (staged_) {
    int result;
    do {
      result = ftruncate(staged_->fd(), static_cast<off_t>(newSize));
    } while (result != 0 && errno == EINTR);
    if (result != 0) failWrite(errno);
  }
  size_ = newSize;
}

// Nothing is written over a file that another program changed since it was
// read, nor renamed over a name that now means another file.
void PosixFileStore::checkUnchanged() const {
  struct stat now {};
  struct stat named {};
  // Size, times and the bytes themselves: a writer may put the modification
  // time back (cp -p, rsync -t, touch -r), but not the change time.
  std::vector<std::uint8_t> bytes(asRead_.size());
  const bool same =
      fstat(fd_, &now) == 0 && now.st_size == opened_.st_size &&
      sameTime(now.st_mtim, opened_.st_mtim) && sameTime(now.st_ctim, opened_.st_ctim) &&
      readFully(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
      bytes == asRead_ &&
      (inPlace_ || (fstatat(dirFd_, base_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    named.st_dev == opened_.st_dev && named.st_ino == opened_.st_ino));
  if (!same) fail(ErrorCode::Code75, 0, FailureReason::ChangedByAnotherProgram);
}

void PosixFileStore::commit() {
  if (fd_ < 0) fail(ErrorCode::BadFileNumber);
  if (pending_.empty() && !staged_) return;
  if (staged_) staged_->flush();
  try {
    checkUnchanged();
  } catch (const Failure&) {
    staged_.reset();  // the other program's file stays as it made it
    pending_.clear();
    throw;
  }
  if (staged_) {
    // A signal must not come between the rename and the words that say so.
    fatal_signals::HoldFatalSignals held;
    if (staged_->replace(base_)) {
      fatal_signals::setState(shownName_ + " was rewritten");
      // The renamed file is now the directory file; reads go on through it.
      ::close(fd_);
      fd_ = staged_->release();
      staged_.reset();
      pending_.clear();
      return;
    }
    staged_.reset();  // the rename was refused: the same writes, in place
    inPlace_ = true;
  }
  commitInPlace();
}

void PosixFileStore::commitInPlace() {
  std::uint64_t writtenEnd = 0;
  for (const Write& w : pending_) writtenEnd = std::max(writtenEnd, w.offset + w.bytes.size());
  const auto sizeNow = static_cast<std::uint64_t>(opened_.st_size);
  const std::uint64_t finalSize = std::max(sizeNow, size_);

  // The range as it is to be, and the size of the writes it is made of: the
  // file can tear only between them.
  std::vector<std::uint8_t> after(writtenEnd, 0);
  if (readFully(fd_, after.data(), std::min(writtenEnd, sizeNow), 0) < 0)
    failFile(FileOperation::Read, errno);
  std::uint64_t unit = 0;
  for (const Write& w : pending_) {
    std::copy(w.bytes.begin(), w.bytes.end(),
              after.begin() + static_cast<std::ptrdiff_t>(w.offset));
    unit = std::gcd(unit, std::gcd(w.offset, static_cast<std::uint64_t>(w.bytes.size())));
  }
  // The journal first, while nothing has changed: beside the file, else in
  // this user's state directory; then room for every byte to come, so that a
  // lack of space is found before anything is written.
  // The state directory outlives the journal in it, which it may yet remove.
  std::optional<OwnedFd> stateDirectory;
  std::optional<RollbackJournal> journal;
  journal.emplace(journalAllowed_ ? dirFd_ : -1, base_, fd_, after, unit, finalSize);
  if (!journal->written()) {
    journal.reset();
    stateDirectory.emplace(openStateDirectory(true));
    journal.emplace(stateDirectory->get(), base_, fd_, after, unit, finalSize,
                    stateJournalName(opened_.st_dev, opened_.st_ino));
  }
  const bool inStateDirectory = stateDirectory.has_value();

  fatal_signals::setState(
      !journal->written() ? shownName_ + " was being written without a journal and may be torn"
      : !inStateDirectory ? shownName_ + " is being rewritten; the next run puts it back"
                          : shownName_ + " is being rewritten; your next run puts it back");
  const std::uint64_t reserved = std::max(writtenEnd, finalSize > sizeNow ? finalSize : 0);
  if (const int error = posix_fallocate(fd_, 0, static_cast<off_t>(reserved)); error != 0) {
    if (isLackOfSpace(error)) fail(ErrorCode::DiskFull, error);
    if (error != EOPNOTSUPP && error != EINVAL) failWrite(error);
  }
  try {
    // Without a journal a kill here could leave a mix; held signals wait.
    fatal_signals::HoldFatalSignals held;
    // Said once the writes are under way: a refusal before them leaves the file as it was.
    if (!journal->written()) {
      warning_ = shownName_ +
                 " was written in place without a rollback journal (none could be made " +
                 "beside it or in " + stateDirectoryPath() +
                 "); a kill or power loss during those writes could have torn it";
    }
    for (const Write& w : pending_) writeAll(fd_, w.bytes, w.offset);
    if (finalSize > sizeNow && ftruncate(fd_, static_cast<off_t>(finalSize)) != 0) failWrite(errno);
    if (fsync(fd_) != 0) failWrite(errno);
    // Still under the held signals: a signal that waited must not find the
    // journal of an overwrite that is complete, or the next run would undo it.
    journal->discard();
    fatal_signals::setState(shownName_ + " was rewritten");
  } catch (const Failure&) {
    pending_.clear();
    // Kept, for the next run to put back, when it cannot be put back now.
    if (!journal->restore(fd_))
      fail(ErrorCode::DiskMediaError, errno, FailureReason::RollbackFailed,
           !inStateDirectory ? journal->name() : stateDirectoryPath() + "/" + journal->name());
    throw;
  }
  pending_.clear();
  size_ = finalSize;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> PosixFileStore::identity() const {
  struct stat status {};
  if (fd_ < 0 || fstat(fd_, &status) != 0) return std::nullopt;
  return std::make_pair(static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino));
}

void PosixFileStore::closeAll() {
  staged_.reset();
  pending_.clear();
  if (dirFd_ >= 0) {
    ::close(dirFd_);
    dirFd_ = -1;
  }
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) failWrite(errno);
}

}  // namespace korbilan
