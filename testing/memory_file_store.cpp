/*
 * Holds the file as two byte vectors, the committed one and a staged copy that the first write or
 * extend makes. Reads and sizes come from the copy while it exists, so a run sees its own writes.
 * Only commit moves the copy over; closeAll drops it.
 */
#include "testing/memory_file_store.h"

#include <algorithm>
#include <cerrno>

namespace korbilan::testing {

void MemoryFileStore::open(const std::string& name) {
  openedName = name;
  isOpen = true;
  present = true;
}

void MemoryFileStore::openToRead(const std::string& name) {
  if (!present) fail(ErrorCode::FileNotFound, ENOENT);
  openedName = name;
  isOpen = true;
}

std::vector<std::uint8_t>& MemoryFileStore::working() { return staged_ ? *staged_ : committed; }

std::uint64_t MemoryFileStore::size() {
  if (!isOpen) fail(ErrorCode::BadFileNumber);
  return working().size();
}

std::size_t MemoryFileStore::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (!isOpen) fail(ErrorCode::BadFileNumber);
  const auto& image = working();
  if (offset >= image.size()) return 0;
  const std::size_t count = std::min<std::size_t>(out.size(), image.size() - offset);
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
  return count;
}

void MemoryFileStore::write(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (!isOpen) fail(ErrorCode::BadFileNumber);
  ++writes;
  if (!staged_) staged_ = committed;
  auto& image = *staged_;
  // A write past the end fills the gap with zeros: 10 bytes, then 4 written at offset 12, make 16,
  // with bytes 10 and 11 zero.
  if (image.size() < offset + data.size()) image.resize(offset + data.size(), 0);
  std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

void MemoryFileStore::extend(std::uint64_t newSize) {
  if (!isOpen) fail(ErrorCode::BadFileNumber);
  if (!staged_) staged_ = committed;
  if (staged_->size() < newSize) staged_->resize(newSize, 0);
}

void MemoryFileStore::commit() {
  if (!isOpen) fail(ErrorCode::BadFileNumber);
  ++commits;
  // The reset below is needed because a moved-from optional still counts as set, and working()
  // would go on choosing it.
  if (staged_) committed = std::move(*staged_);
  staged_.reset();
}

void MemoryFileStore::closeAll() {
  staged_.reset();
  isOpen = false;
}

}  // namespace korbilan::testing
