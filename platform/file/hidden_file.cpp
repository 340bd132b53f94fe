/*
 * Draws a random name and lets O_EXCL decide whether it is free, so no other process can slip in
 * between a check and the creation.
 */
#include "platform/file/hidden_file.h"

#include <fcntl.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/file/hidden_names.h"

namespace korbilan {

HiddenFile createHiddenFile(int dirFd, const std::string& prefix) {
  std::array<std::uint8_t, kHiddenSuffixLength> random{};
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
      return {-1, {}, errno != 0 ? errno : EAGAIN};
    const std::string name = prefix + hiddenSuffix(random);
    const int fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return {fd, name, 0};
    if (errno != EEXIST && errno != EINTR) return {-1, {}, errno};
  }
  // A taken name and an interrupted open each use up one of the 100 attempts.
  return {-1, {}, EEXIST};
}

}  // namespace korbilan
