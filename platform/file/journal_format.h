// The rollback journal's header as it is stored: a magic word, then the
// file's device and inode, its size before the overwrite, its size after,
// and the length of the original bytes that follow the header; each field 8
// bytes, low byte first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korbilan {

constexpr std::size_t kJournalHeaderSize = 8 + 5 * 8;

struct JournalHeader {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t originalSize = 0;
  std::uint64_t finalSize = 0;
  std::uint64_t length = 0;  // of the original bytes after the header

  std::vector<std::uint8_t> encode() const;
  // Nothing when the bytes are too few or do not begin with the magic word.
  static std::optional<JournalHeader> decode(std::span<const std::uint8_t> bytes);
};

}  // namespace korbilan
