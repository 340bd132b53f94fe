// SPDX-License-Identifier: MIT
// The directory file as the run read it, and the writes kept for its
// commit: what the commits compare the file with before they change it,
// and what they write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/file/file_system.h"

namespace korbilan {

struct FileAsRead {
  FileStatus status;
  std::vector<std::uint8_t> firstBytes;  // the first bytes, to compare before the commit
};

struct PendingWrite {
  std::uint64_t offset;
  std::vector<std::uint8_t> bytes;
};

// The bytes of the file (its status now) as they were read, and a size no
// other than the run's own doing could give it, up to mostSize: all that
// is compared once the run has changed the file's times itself (its mark,
// its reservation).
bool stillAsRead(FileSystem& files, Handle file, const FileAsRead& read,
                 const Result<FileStatus>& now, std::uint64_t mostSize);

// The warnings a run leaves on standard error, each said once.
class Warnings {
 public:
  void add(const std::string& line);
  void clear() { lines_.clear(); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The runner's state directory, when it is the runner's alone: one that
// someone else owns or may write could have its journals taken away.
// kNoHandle where there is none to use (with a warning for one not the
// runner's alone); the caller closes it.
Handle ownStateDirectory(FileSystem& files, bool create, Warnings& warnings);

}  // namespace korbilan
