// Loaded into the real program by the end-to-end tests (LD_PRELOAD) to stop
// it at the moments a kill or another program's change must be survived:
//   KORBILAN_SHIM_KILL_AT=N    SIGKILL at the N-th write of one record (48 bytes)
//   KORBILAN_SHIM_FAIL_FROM=N  EIO for the N-th write of one record and every
//                              write after it, of any size, as a failing disk
//   KORBILAN_SHIM_HOLD=PATH    at the first flush to disk, make PATH.held to say
//                              the run is held, and wait while PATH exists
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

long recordWrites = 0;
bool held = false;

// Whether the write is to fail; a kill does not come back.
bool stopped(size_t count) {
  static const char* killAt = std::getenv("KORBILAN_SHIM_KILL_AT");
  static const char* failFrom = std::getenv("KORBILAN_SHIM_FAIL_FROM");
  if (count == 48) ++recordWrites;
  if (killAt != nullptr && count == 48 && recordWrites == std::atol(killAt)) raise(SIGKILL);
  if (failFrom == nullptr || recordWrites < std::atol(failFrom)) return false;
  errno = EIO;
  return true;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The entry points keep the C library's names, which are not ours to choose.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  if (stopped(count)) return -1;
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real(fd, data, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) {
  if (stopped(count)) return -1;
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return real(fd, data, count, offset);
}

extern "C" int fsync(int fd) {
  static const char* hold = std::getenv("KORBILAN_SHIM_HOLD");
  struct stat status {};
  if (hold != nullptr && !held && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    held = true;
    const std::string announced = std::string(hold) + ".held";
    const int made = open(announced.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) close(made);
    while (access(hold, F_OK) == 0) usleep(10000);
  }
  static auto real = next<int (*)(int)>("fsync");
  return real(fd);
}
// NOLINTEND(readability-identifier-naming)
