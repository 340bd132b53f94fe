// SPDX-License-Identifier: MIT
#include "platform/file/state_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace korbilan {

std::string stateDirectoryPath() {
  // XDG: a relative value is to be ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/korbilan";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.local/state/korbilan";
}

namespace {

// A level made, and its name flushed in its parent: a journal flushed in a
// directory whose own name a power loss takes is lost with it.
bool makeLevel(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0) return errno == EEXIST;
  const auto slash = path.rfind('/');
  const int parent =
      open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const bool flushed = fsync(parent) == 0 || errno == EINVAL;
  close(parent);
  return flushed;
}

}  // namespace

int openStateDirectory(bool create) {
  const std::string path = stateDirectoryPath();
  if (path.empty()) return -1;
  if (create) {
    // Each missing level, as mkdir -p would, private to this user.
    for (auto slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      if (!makeLevel(path.substr(0, slash))) return -1;
    }
    if (!makeLevel(path)) return -1;
  }
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace korbilan
