// SPDX-License-Identifier: MIT
// Loaded into the real program by the end-to-end tests (LD_PRELOAD) to stop
// it at the moments a kill or another program's change must be survived:
//   KORBILAN_SHIM_KILL_AT=N    SIGKILL at the N-th write of one record (48 bytes)
//   KORBILAN_SHIM_FAIL_FROM=N  EIO for the N-th write of one record and every
//                              write after it, of any size, as a failing disk
//   KORBILAN_SHIM_KILL_AT_CALL=N  SIGKILL at the N-th call that changes a file or
//                              directory (write, flush, length, rename, removal,
//                              attributes, mode, owner), before it is made
//   KORBILAN_SHIM_HOLD=PATH    at the first flush to disk, make PATH.held to say
//                              the run is held, and wait while PATH exists
//   KORBILAN_SHIM_HOLD_SEND=PATH  the same before the first request sent in
//                              chunks (a print job's document) goes to a
//                              socket: the job is made, its document not begun
// The shim names each entry point by its own symbol, 32- and 64-bit offset
// forms alike, so the headers must not rename them.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long recordWrites = 0;
bool held = false;

long changingCalls = 0;

void killAtCall() {
  static const char* setting = std::getenv("KORBILAN_SHIM_KILL_AT_CALL");
  if (setting != nullptr && ++changingCalls == std::atol(setting)) raise(SIGKILL);
}

// A write of count bytes: whether it is to fail; a kill does not come back.
bool stopped(size_t count) {
  killAtCall();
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

// Says the run is held, and holds it while the file hold exists.
void holdAt(const char* hold) {
  const std::string announced = std::string(hold) + ".held";
  const int made = open(announced.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (made >= 0) close(made);
  while (access(hold, F_OK) == 0) usleep(10000);
}

}  // namespace

// The entry points keep the C library's names, which are not ours to choose.
// Both positioned writes are caught, each under its own symbol and offset
// type: with 64-bit file offsets the headers give "pwrite" the name of
// "pwrite64", so the two are named here by their symbols.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" ssize_t shimPwrite(int fd, const void* data, size_t count,
                              __off_t offset) __asm__("pwrite");
extern "C" ssize_t shimPwrite(int fd, const void* data, size_t count, __off_t offset) {
  if (stopped(count)) return -1;
  static auto real = next<ssize_t (*)(int, const void*, size_t, __off_t)>("pwrite");
  return real(fd, data, count, offset);
}

extern "C" ssize_t shimPwrite64(int fd, const void* data, size_t count,
                                __off64_t offset) __asm__("pwrite64");
extern "C" ssize_t shimPwrite64(int fd, const void* data, size_t count, __off64_t offset) {
  if (stopped(count)) return -1;
  static auto real = next<ssize_t (*)(int, const void*, size_t, __off64_t)>("pwrite64");
  return real(fd, data, count, offset);
}

// Each call counted, then passed on as it came.
template <typename Result, typename... Parameters>
Result counted(const char* name, Parameters... arguments) {
  killAtCall();
  return next<Result (*)(Parameters...)>(name)(arguments...);
}

extern "C" int ftruncate(int fd, off_t size) { return counted<int>("ftruncate", fd, size); }
extern "C" int ftruncate64(int fd, off64_t size) { return counted<int>("ftruncate64", fd, size); }
extern "C" int posix_fallocate(int fd, off_t at, off_t size) {
  return counted<int>("posix_fallocate", fd, at, size);
}
extern "C" int posix_fallocate64(int fd, off64_t at, off64_t size) {
  return counted<int>("posix_fallocate64", fd, at, size);
}
extern "C" int fdatasync(int fd) { return counted<int>("fdatasync", fd); }
extern "C" int renameat(int from, const char* a, int to, const char* b) {
  return counted<int>("renameat", from, a, to, b);
}
extern "C" int unlinkat(int dir, const char* name, int flags) {
  return counted<int>("unlinkat", dir, name, flags);
}
extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return counted<int>("fsetxattr", fd, name, value, size, flags);
}
extern "C" int fremovexattr(int fd, const char* name) {
  return counted<int>("fremovexattr", fd, name);
}
extern "C" int fchmod(int fd, mode_t mode) { return counted<int>("fchmod", fd, mode); }
extern "C" int fchown(int fd, uid_t owner, gid_t group) {
  return counted<int>("fchown", fd, owner, group);
}

extern "C" int fsync(int fd) {
  killAtCall();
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
  static constexpr char kChunked[] = "Transfer-Encoding: chunked";
  if (hold != nullptr && !sendHeld &&
      memmem(data, count, kChunked, sizeof kChunked - 1) != nullptr) {
    sendHeld = true;
    holdAt(hold);
  }
  static auto real = next<ssize_t (*)(int, const void*, size_t, int)>("send");
  return real(fd, data, count, flags);
}
// NOLINTEND(readability-identifier-naming)
