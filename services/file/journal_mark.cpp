// SPDX-License-Identifier: MIT
#include "services/file/journal_mark.h"

#include <algorithm>
#include <array>

namespace korbilan {
namespace {

constexpr std::size_t kMagicSize = 8;
constexpr std::array<std::uint8_t, kMagicSize> kFirst = {'K', 'O', 'R', 'B', 'M', 'R', 'K', '1'};
constexpr std::array<std::uint8_t, kMagicSize> kHashed = {'K', 'O', 'R', 'B', 'M', 'R', 'K', '2'};

void putWord(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putText(std::vector<std::uint8_t>& out, const std::string& text) {
  // The length has two bytes, so a longer text is cut to 65535 bytes and the stored length still
  // matches what follows.
  const auto size = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
  out.push_back(static_cast<std::uint8_t>(size & 0xFF));
  out.push_back(static_cast<std::uint8_t>(size >> 8));
  out.insert(out.end(), text.begin(), text.begin() + size);
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool word(std::uint64_t& value) {
    if (bytes_.size() - at_ < 8) return false;
    value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes_[at_ + static_cast<std::size_t>(i)];
    at_ += 8;
    return true;
  }
  bool text(std::string& value) {
    if (bytes_.size() - at_ < 2) return false;
    const std::size_t size = bytes_[at_] | static_cast<std::size_t>(bytes_[at_ + 1]) << 8;
    at_ += 2;
    if (bytes_.size() - at_ < size) return false;
    value.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
    at_ += size;
    return true;
  }
  bool digest(JournalDigest& value) {
    if (bytes_.size() - at_ < value.size()) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), value.size(), value.begin());
    at_ += value.size();
    return true;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = kMagicSize;
};

}  // namespace

std::vector<std::uint8_t> encodeMark(const JournalMark& mark) {
  const auto& magic = mark.journalDigest ? kHashed : kFirst;
  std::vector<std::uint8_t> out(magic.begin(), magic.end());
  if (mark.journalDigest) putWord(out, mark.fileDevice);
  putWord(out, mark.fileInode);
  putWord(out, static_cast<std::uint64_t>(mark.place));
  putWord(out, mark.writer);
  putWord(out, mark.journalInode);
  putWord(out, mark.journalSize);
  putWord(out, static_cast<std::uint64_t>(mark.journalChanged.seconds));
  putWord(out, static_cast<std::uint64_t>(mark.journalChanged.nanoseconds));
  if (mark.journalDigest)
    out.insert(out.end(), mark.journalDigest->begin(), mark.journalDigest->end());
  putText(out, mark.directory);
  putText(out, mark.name);
  return out;
}

std::optional<JournalMark> decodeMark(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMagicSize) return std::nullopt;
  const bool hashed = std::equal(kHashed.begin(), kHashed.end(), bytes.begin());
  if (!hashed && !std::equal(kFirst.begin(), kFirst.end(), bytes.begin())) return std::nullopt;
  Reader in(bytes);
  JournalMark mark;
  std::uint64_t place = 0, writer = 0, seconds = 0, nanoseconds = 0;
  JournalDigest digest{};
  if ((hashed && !in.word(mark.fileDevice)) || !in.word(mark.fileInode) || !in.word(place) ||
      !in.word(writer) || !in.word(mark.journalInode) || !in.word(mark.journalSize) ||
      !in.word(seconds) || !in.word(nanoseconds) || (hashed && !in.digest(digest)) ||
      !in.text(mark.directory) || !in.text(mark.name) || !in.done())
    return std::nullopt;
  if (hashed) mark.journalDigest = digest;
  if (place != 1 && place != 2) return std::nullopt;
  if (writer > 0xFFFFFFFFu || mark.name.empty() || mark.name.find('/') != std::string::npos)
    return std::nullopt;
  mark.place = static_cast<JournalMark::Place>(place);
  mark.writer = static_cast<std::uint32_t>(writer);
  mark.journalChanged = {static_cast<std::int64_t>(seconds),
                         static_cast<std::int64_t>(nanoseconds)};
  return mark;
}

bool isMarkedJournal(const JournalMark& mark, const FileStatus& journal) {
  // An inode number can be used again after a file is removed, so size and change time must match
  // too.
  return journal.kind == FileKind::Regular && journal.inode == mark.journalInode &&
         journal.size == mark.journalSize && journal.changed == mark.journalChanged;
}

}  // namespace korbilan
