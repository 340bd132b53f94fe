// Loaded into the real program by the end-to-end tests (LD_PRELOAD) to stop
// it at the moments a kill or another program's change must be survived:
//   KORBILAN_SHIM_KILL_AT=N    SIGKILL at the N-th write of one record (48 bytes)
//   KORBILAN_SHIM_HOLD=PATH    at the first flush to disk, make PATH.held to say
//                              the run is held, and wait while PATH exists
//   KORBILAN_SHIM_HOLD_SEND=PATH  the same at the first send of a whole chunk
//                              of the listing (4096 bytes) to a socket: its
//                              job is made and its document begun
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

long recordWrites = 0;
bool held = false;

void maybeKill(size_t count) {
  static const char* setting = std::getenv("KORBILAN_SHIM_KILL_AT");
  if (setting == nullptr || count != 48) return;
  if (++recordWrites == std::atol(setting)) raise(SIGKILL);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Says the run is held, and holds it while the file hold exists.
void holdAt(const char* hold) {
  const std::string announced = std::string(hold) + ".held";
  const int made = open(announced.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (made >= 0) close(made);
  while (access(hold, F_OK) == 0) usleep(10000);
}

}  // namespace

// The entry points keep the C library's names, which are not ours to choose.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  maybeKill(count);
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real(fd, data, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) {
  maybeKill(count);
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return real(fd, data, count, offset);
}

extern "C" int fsync(int fd) {
  static const char* hold = std::getenv("KORBILAN_SHIM_HOLD");
  struct stat status {};
  if (hold != nullptr && !held && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    held = true;
    holdAt(hold);
  }
  static auto real = next<int (*)(int)>("fsync");
  return real(fd);
}

extern "C" ssize_t send(int fd, const void* data, size_t count, int flags) {
  static const char* hold = std::getenv("KORBILAN_SHIM_HOLD_SEND");
  static bool sendHeld = false;
  if (hold != nullptr && !sendHeld && count == 4096) {
    sendHeld = true;
    holdAt(hold);
  }
  static auto real = next<ssize_t (*)(int, const void*, size_t, int)>("send");
  return real(fd, data, count, flags);
}
// NOLINTEND(readability-identifier-naming)
