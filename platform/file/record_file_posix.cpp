#include "platform/file/record_file_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/process/fatal_signals.h"
#include "services/file/file_errors.h"
#include "services/file/ownership.h"

namespace korbilan {
namespace {

int retryOpen(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string directoryOf(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? "." : name.substr(0, slash + 1);
}

// Another entry of name's directory whose name differs from it only in case
// (vorpel.fon from a DOS disk), when name itself is not there.
std::optional<std::string> caseVariantOf(const std::string& name) {
  struct stat status {};
  if (lstat(name.c_str(), &status) == 0 || errno != ENOENT) return std::nullopt;
  const auto slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  DIR* listing = opendir(directoryOf(name).c_str());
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

std::string userName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace

PosixFileStore::PosixFileStore(const std::string& name) {
  fatal_signals::setState(name + " is unchanged");
}

void PosixFileStore::refusePlantedLink(const std::string& name) {
  struct stat link {};
  struct stat directory {};
  if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return;
  if (stat(directoryOf(name).c_str(), &directory) != 0) return;
  if (isPlantedLink(fileStatusOf(link), fileStatusOf(directory), geteuid()))
    fail(ErrorCode::DiskWriteProtect, EACCES, FailureReason::PlantedLink, userName(link.st_uid));
}

void PosixFileStore::refuseCaseVariant(const std::string& name) {
  // Creating VORPEL.FON beside it would sort an empty directory as if it were the user's.
  if (auto variant = caseVariantOf(name))
    fail(ErrorCode::FileNotFound, ENOENT, FailureReason::CaseVariant, *variant);
}

void PosixFileStore::open(const std::string& name) {
  file_.close();
  refusePlantedLink(name);
  refuseCaseVariant(name);
  // An existing file is opened without O_CREAT, which a sticky directory may
  // refuse for another user's file (protected_regular); a missing one is
  // made with O_EXCL. O_NONBLOCK so that a FIFO of that name cannot stall the open.
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = retryOpen(name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = retryOpen(name.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    // Made by someone else meanwhile, or a link to a file yet to be made.
    if (fd < 0 && errno == EEXIST) fd = retryOpen(name.c_str(), kFlags | O_CREAT, 0666);
  }
  int refused = 0;
  if (fd < 0 && (isRefused(errno) || errno == ETXTBSY)) {
    refused = errno;
    // An existing file we may not change is still read; every write then fails.
    fd = retryOpen(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) fail(ErrorCode::TooManyFiles, refused);
      // A file that is there but may not be opened is trouble with the file.
      if (errno == EACCES || errno == EPERM) fail(ErrorCode::DiskWriteProtect, errno);
      failFile(FileOperation::Open, refused);
    }
  }
  if (fd < 0) failFile(FileOperation::Open, errno);
  file_.take(settle(fd, name, refused));
}

void PosixFileStore::openToRead(const std::string& name) {
  file_.close();
  refusePlantedLink(name);
  refuseCaseVariant(name);
  const int fd = retryOpen(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) fail(ErrorCode::FileNotFound, ENOENT);
  if (fd < 0) failFile(FileOperation::Open, errno);
  file_.takeToRead(settle(fd, name, EBADF));
}

// The opened descriptor, once it is known to be a regular file: blocking
// again, with its directory resolved once, now: a symbolic link changed
// during the run must not send the directory elsewhere, and staged copies
// and journals live beside the real file.
OpenedFile PosixFileStore::settle(int fd, const std::string& name, int refused) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    // A directory has the system's own word; a FIFO or a device has none.
    fail(ErrorCode::BadFileNumber, S_ISDIR(status.st_mode) ? EISDIR : 0);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  char resolved[PATH_MAX];
  const std::string target = realpath(name.c_str(), resolved) != nullptr ? resolved : name;
  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : target.substr(0, slash);
  int dirFd = retryOpen(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory we may search but not read still takes a rename.
  if (dirFd < 0) dirFd = retryOpen(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    const int error = errno;
    ::close(fd);
    failFile(FileOperation::Open, error);
  }
  return {fd, dirFd, slash == std::string::npos ? target : target.substr(slash + 1), name, refused};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> PosixFileStore::identity() const {
  struct stat status {};
  if (!file_.isOpen() || fstat(file_.file(), &status) != 0) return std::nullopt;
  return std::make_pair(static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino));
}

}  // namespace korbilan
