// SPDX-License-Identifier: MIT
#include "services/file/journal_format.h"

#include <algorithm>
#include <array>

namespace korbilan {
namespace {

constexpr std::array<std::uint8_t, 8> kUnmarked = {'K', 'O', 'R', 'B', 'J', 'R', 'N', '2'};
constexpr std::array<std::uint8_t, 8> kMarked = {'K', 'O', 'R', 'B', 'J', 'R', 'N', '3'};
// The checksum is the last header word, after the magic word and six numbers: bytes 56 to 63.
constexpr std::size_t kChecksumAt = 7 * 8;

void putWord(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t wordAt(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | in[at + static_cast<std::size_t>(i)];
  return value;
}

// FNV-1a over everything but the checksum itself: a torn or edited journal
// fails it (ownership, not this, keeps other users out).
std::uint64_t checksum(std::span<const std::uint8_t> journal) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    // Skipping the field gives the same sum before it is filled in and after, so the encoder and
    // the reader agree.
    if (i >= kChecksumAt && i < kChecksumAt + 8) continue;
    hash = (hash ^ journal[i]) * 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

std::vector<std::uint8_t> encodeJournal(const JournalHeader& header,
                                        std::span<const std::uint8_t> before,
                                        std::span<const std::uint8_t> after) {
  const auto& magic = header.marked ? kMarked : kUnmarked;
  std::vector<std::uint8_t> out(magic.begin(), magic.end());
  // The order here is the stored format and must match the offsets in decodeJournalHeader; the
  // closing zero holds the checksum's place.
  for (std::uint64_t word : {header.device, header.inode, header.originalSize, header.finalSize,
                             header.length, header.unit, std::uint64_t{0}})
    putWord(out, word);
  out.insert(out.end(), before.begin(), before.end());
  out.insert(out.end(), after.begin(), after.end());
  const std::uint64_t sum = checksum(out);
  for (int i = 0; i < 8; ++i)
    out[kChecksumAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum >> (8 * i));
  return out;
}

std::optional<JournalHeader> decodeJournalHeader(std::span<const std::uint8_t> bytes) {
  // This length check must precede the magic comparison and wordAt, which do not check bounds
  // themselves.
  if (bytes.size() < kJournalHeaderSize) return std::nullopt;
  const bool marked = std::equal(kMarked.begin(), kMarked.end(), bytes.begin());
  if (!marked && !std::equal(kUnmarked.begin(), kUnmarked.end(), bytes.begin()))
    return std::nullopt;
  return JournalHeader{wordAt(bytes, 8),
                       wordAt(bytes, 16),
                       wordAt(bytes, 24),
                       wordAt(bytes, 32),
                       wordAt(bytes, 40),
                       wordAt(bytes, 48),
                       marked};
}

std::uint64_t journalSize(const JournalHeader& header) {
  return kJournalHeaderSize + 2 * header.length;
}

std::optional<Journal> readJournal(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  const auto header = decodeJournalHeader(bytes);
  if (!header) return std::nullopt;
  const JournalHeader& h = *header;
  const bool bounded = h.length <= limit && h.originalSize <= limit && h.finalSize <= limit &&
                       h.unit > 0 && h.length % h.unit == 0;
  if (!bounded || bytes.size() != journalSize(h) || wordAt(bytes, kChecksumAt) != checksum(bytes))
    return std::nullopt;
  // Twice the length is in memory, so the length fits a size.
  const auto length = static_cast<std::size_t>(h.length);
  const auto body = bytes.subspan(kJournalHeaderSize);
  return Journal{h, body.first(length), body.subspan(length, length)};
}

FileAgainstJournal compareWithJournal(const Journal& journal, std::span<const std::uint8_t> now) {
  if (now.size() != journal.before.size() || journal.header.unit == 0)
    return FileAgainstJournal::Neither;
  // A whole number of units makes the length, which is in memory.
  const auto unit = static_cast<std::size_t>(journal.header.unit);
  bool before = false;
  bool after = false;
  for (std::size_t at = 0; at < now.size(); at += unit) {
    const auto piece = now.subspan(at, unit);
    const auto was = journal.before.subspan(at, unit);
    const auto tobe = journal.after.subspan(at, unit);
    const bool asBefore = std::ranges::equal(piece, was);
    const bool asAfter = std::ranges::equal(piece, tobe);
    if (!asBefore && !asAfter) {
      // Torn inside one write (a power loss, a put-back cut short): still
      // only old and new bytes, and both.
      for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] != was[i] && piece[i] != tobe[i]) return FileAgainstJournal::Neither;
      }
      before = after = true;
      continue;
    }
    // A piece the rewrite left as it was tells nothing.
    if (asBefore && asAfter) continue;
    before = before || asBefore;
    after = after || asAfter;
  }
  if (before && after) return FileAgainstJournal::Torn;
  return after ? FileAgainstJournal::AsAfter : FileAgainstJournal::AsBefore;
}

}  // namespace korbilan
