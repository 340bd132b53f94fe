// SPDX-License-Identifier: MIT
// Small helpers the tests share: the code a call fails with, whole files
// read and written as bytes, and a temporary directory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "services/failure.h"

namespace korbilan::testing {

using Bytes = std::vector<std::uint8_t>;

// The code call fails with, or nothing when it succeeds.
inline std::optional<ErrorCode> failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.code;
  }
  return std::nullopt;
}

// A directory of the test's own under TMPDIR (else /tmp), removed with all
// it holds.
class TempDir {
 public:
  explicit TempDir(const std::string& what) {
    const char* root = std::getenv("TMPDIR");
    std::string pattern = (root != nullptr && *root != '\0' ? std::string(root) : "/tmp") +
                          "/korbilan-" + what + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace korbilan::testing
