// SPDX-License-Identifier: MIT
#include "services/file/data_copy.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "services/file/file_errors.h"

namespace korbilan {

int copyData(FileSystem& files, Handle from, Handle to, std::uint64_t size) {
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::uint8_t> block(kBlock);
  for (std::uint64_t at = 0; at < size;) {
    const auto extent = files.nextData(from, at, size);
    if (extent.error == ENXIO) break;  // nothing but a hole up to the end
    if (extent.error != 0) failFile(FileOperation::Read, extent.error);
    for (at = extent.value.start; at < extent.value.end;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(extent.value.end - at, kBlock));
      const auto got = files.read(from, std::span(block).first(want), at);
      if (got.error != 0) failFile(FileOperation::Read, got.error);
      if (got.value == 0) break;
      if (const int error = files.write(to, std::span(block).first(got.value), at)) return error;
      at += got.value;
    }
    at = std::max(at, extent.value.end);
  }
  return files.resize(to, size);
}

}  // namespace korbilan
