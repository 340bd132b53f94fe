/*
 * Turns the header into 48 bytes and back, using shifts so that the layout does not depend on the
 * machine's byte order. Decoding judges only size and magic word; the field values are left for
 * the caller to check.
 */
#include "platform/file/journal_format.h"

#include <algorithm>
#include <array>

namespace korbilan {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'O', 'R', 'B', 'J', 'R', 'N', '1'};

void putWord(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// No bounds check here: decode's size test covers the last word, bytes 40 to 47.
std::uint64_t wordAt(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | in[at + static_cast<std::size_t>(i)];
  return value;
}

}  // namespace

std::vector<std::uint8_t> JournalHeader::encode() const {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  // This order fixes the offsets 8, 16, 24, 32 and 40 that decode reads.
  for (std::uint64_t word : {device, inode, originalSize, finalSize, length}) putWord(out, word);
  return out;
}

std::optional<JournalHeader> JournalHeader::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kJournalHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
    return std::nullopt;
  return JournalHeader{wordAt(bytes, 8), wordAt(bytes, 16), wordAt(bytes, 24), wordAt(bytes, 32),
                       wordAt(bytes, 40)};
}

}  // namespace korbilan
