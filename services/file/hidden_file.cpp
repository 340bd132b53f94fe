// SPDX-License-Identifier: MIT
#include "services/file/hidden_file.h"

#include <array>
#include <cerrno>
#include <cstdint>

#include "services/file/hidden_names.h"

namespace korbilan {

HiddenFile createHiddenFile(FileSystem& files, Handle dir, const std::string& prefix) {
  std::array<std::uint8_t, kHiddenSuffixLength> random{};
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (const int error = files.random(random)) return {kNoHandle, {}, error};
    const std::string name = prefix + hiddenSuffix(random);
    const auto made = files.open(dir, name, Access::ReadWrite, Create::Exclusive, 0600);
    if (made.error == 0) return {made.value, name, 0};
    // Only a taken name is worth another draw; a hundred in a row end in EEXIST.
    if (made.error != EEXIST) return {kNoHandle, {}, made.error};
  }
  return {kNoHandle, {}, EEXIST};
}

}  // namespace korbilan
