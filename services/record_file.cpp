// SPDX-License-Identifier: MIT
#include "services/record_file.h"

#include <algorithm>
#include <limits>

#include "services/failure.h"

namespace korbilan {

namespace {

// More than a whole directory, so that a listing or a check reads it in one call.
constexpr std::uint64_t kReadAhead = 64 * 1024;

}  // namespace

RecordFile::RecordFile(DirectoryFile& file) : file_(file) {}

void RecordFile::open(const std::string& name, std::size_t recordLength, bool create) {
  readAhead_.clear();
  readAheadIsWhole_ = false;
  file_.open(name, create);
  buffer_.assign(recordLength, 0);
  open_ = true;
  wasOpened_ = true;
}

void RecordFile::openToRead(const std::string& name, std::size_t recordLength) {
  readAhead_.clear();
  readAheadIsWhole_ = false;
  file_.openToRead(name);
  buffer_.assign(recordLength, 0);
  open_ = true;
  wasOpened_ = true;
  const std::uint64_t size = file_.size();
  readAhead_.assign(static_cast<std::size_t>(std::min(size, kReadAhead)), 0);
  readAhead_.resize(file_.read(0, readAhead_));
  readAheadIsWhole_ = readAhead_.size() == size;
}

std::uint64_t RecordFile::offsetOf(long record) const {
  if (!open_) fail(ErrorCode::BadFileNumber);
  if (record == 0) fail(ErrorCode::BadRecordNumber);
  if (record < 0) fail(ErrorCode::IllegalFunctionCall);
  const auto index = static_cast<std::uint64_t>(record - 1);
  // Keep the record's end addressable as a signed file offset.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - kBlockSize;
  // Dividing the limit keeps the check itself from overflowing, and needs a record length above
  // zero. With 48-byte records, record 3 has index 2 and offset 96.
  if (index > (limit - buffer_.size()) / buffer_.size()) fail(ErrorCode::IllegalFunctionCall);
  return index * buffer_.size();
}

void RecordFile::read(long record) {
  const std::uint64_t offset = offsetOf(record);
  std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
  if (offset + buffer_.size() <= readAhead_.size() || readAheadIsWhole_) {
    const std::uint64_t from = std::min<std::uint64_t>(offset, readAhead_.size());
    const std::uint64_t count = std::min<std::uint64_t>(buffer_.size(), readAhead_.size() - from);
    std::copy_n(readAhead_.begin() + static_cast<std::ptrdiff_t>(from), count, buffer_.begin());
    return;
  }
  const std::size_t delivered = file_.read(offset, buffer_);
  // Whatever the file could not deliver reads as zeros.
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(std::min(delivered, buffer_.size())),
            buffer_.end(), std::uint8_t{0});
}

void RecordFile::write(long record) {
  const std::uint64_t offset = offsetOf(record);
  const std::uint64_t end = offset + buffer_.size();
  // Taken before the write, which can itself move the size and so hide the need for padding. In an
  // empty file, 48-byte record 1 ends at 48 and grows it to 128; record 3 ends at 144 and grows it
  // to 256.
  const std::uint64_t sizeBefore = file_.size();
  try {
    file_.write(offset, buffer_);
    // Growth goes to the end of the block holding the record's last byte.
    if (end > sizeBefore) file_.extend((end + kBlockSize - 1) / kBlockSize * kBlockSize);
  } catch (const Failure& failure) {
    writeFailed(failure);
  }
}

void RecordFile::writeFailed(const Failure& failure) {
  // A write refused for lack of space closes the file before it is reported.
  if (failure.code == ErrorCode::DiskFull) close();
  throw failure;
}

void RecordFile::copyIntoBuffer(std::span<const std::uint8_t> data) {
  const std::size_t count = std::min(data.size(), buffer_.size());
  std::copy_n(data.begin(), count, buffer_.begin());
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(count), buffer_.end(), std::uint8_t{' '});
}

void RecordFile::write(long record, std::span<const std::uint8_t> bytes) {
  copyIntoBuffer(bytes);
  write(record);
}

void RecordFile::commit() {
  if (!open_) return;
  try {
    file_.commit();
    // Reached only when the file's own commit did not throw.
    rewritten_ = true;
  } catch (const Failure& failure) {
    writeFailed(failure);
  }
}

void RecordFile::close() {
  open_ = false;
  readAhead_.clear();
  readAheadIsWhole_ = false;
  file_.close();
}

int decodeUnsigned(std::span<const std::uint8_t, 1> slice) { return slice[0]; }

int decodeSigned16(std::span<const std::uint8_t, 2> slice) {
  const int value = slice[0] | (slice[1] << 8);
  // Bytes D4 FE give 0xFED4, 65236; less 65536 that is -300.
  return value >= 0x8000 ? value - 0x10000 : value;
}

void encodeSigned16(int value, std::span<std::uint8_t, 2> slice) {
  const auto bits = static_cast<unsigned>(value) & 0xFFFFu;
  slice[0] = static_cast<std::uint8_t>(bits & 0xFFu);
  slice[1] = static_cast<std::uint8_t>(bits >> 8);
}

}  // namespace korbilan
