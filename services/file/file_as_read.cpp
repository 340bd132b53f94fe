// SPDX-License-Identifier: MIT
#include "services/file/file_as_read.h"

#include <algorithm>

#include "services/outside_text.h"

namespace korbilan {

bool stillAsRead(FileSystem& files, Handle file, const FileAsRead& read,
                 const Result<FileStatus>& now, std::uint64_t mostSize) {
  std::vector<std::uint8_t> bytes(read.firstBytes.size());
  const auto got = files.read(file, bytes, 0);
  return now.error == 0 && now.value.size >= read.status.size && now.value.size <= mostSize &&
         got.error == 0 && got.value == bytes.size() && bytes == read.firstBytes;
}

void Warnings::add(const std::string& line) {
  if (std::ranges::find(lines_, line) == lines_.end()) lines_.push_back(line);
}

Handle ownStateDirectory(FileSystem& files, bool create, Warnings& warnings) {
  const auto state = files.stateDirectory(create);
  if (state.error != 0) return kNoHandle;
  const auto status = files.status(state.value);
  if (status.error == 0 && status.value.owner == files.user() &&
      (status.value.mode & (kGroupWrite | kOthersWrite)) == 0)
    return state.value;
  files.close(state.value);
  warnings.add("state directory " + quotedOutsideText(files.stateDirectoryPath()) +
               " is not yours alone; it is not used");
  return kNoHandle;
}

}  // namespace korbilan
