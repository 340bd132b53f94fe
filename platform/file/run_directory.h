// SPDX-License-Identifier: MIT
// The DIRECTORY a run is given, opened once as a descriptor the run keeps:
// the directory file is found from it, while every other relative name (a
// printer path, the state directory) still means what it says where
// korbilan was started, as the process never changes its own directory.
#pragma once

#include <string>

namespace korbilan {

struct RunDirectory {
  int descriptor = -1;
  int error = 0;  // as chdir would have failed: ENOENT, ENOTDIR, EACCES, ...
};

// Refused, as chdir refuses it, when it cannot be entered (searched).
RunDirectory openRunDirectory(const std::string& path);

}  // namespace korbilan
