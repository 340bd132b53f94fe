// SPDX-License-Identifier: MIT
// Random access by record number to one file of fixed-length records, through
// one record buffer. The file itself is the directory file's protocol
// (services/file/directory_file.h): a rewrite is staged, or journalled and
// made in place, and becomes the file only at commit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/failure.h"
#include "services/file/directory_file.h"

namespace korbilan {

constexpr std::uint64_t kBlockSize = 128;

class RecordFile {
 public:
  explicit RecordFile(DirectoryFile& file);

  // create: made empty when absent; otherwise an absent file is not found.
  void open(const std::string& name, std::size_t recordLength, bool create = true);
  // Only to read: the file's first bytes are read at once, in one call, and
  // records among them come from that copy (the file is under a shared lock).
  void openToRead(const std::string& name, std::size_t recordLength);
  // Record numbers start at 1.
  void read(long record);
  void write(long record);
  // bytes, left-aligned in the buffer, the rest of it blanks, then written.
  void write(long record, std::span<const std::uint8_t> bytes);
  // Left-aligned copy; the rest of the buffer becomes blanks.
  void copyIntoBuffer(std::span<const std::uint8_t> data);
  std::span<const std::uint8_t> buffer() const { return buffer_; }
  // The file's length in bytes, as the run sees it.
  std::uint64_t size() const { return file_.size(); }
  void commit();
  void close();

  // Whether the file was ever opened, and whether a rewrite was committed.
  bool wasOpened() const { return wasOpened_; }
  bool rewritten() const { return rewritten_; }
  // What the user should hear even after a normal ending, a line each.
  const std::vector<std::string>& warnings() const { return file_.warnings(); }
  std::optional<FileIdentity> identity() const { return file_.identity(); }

 private:
  std::uint64_t offsetOf(long record) const;
  [[noreturn]] void writeFailed(const Failure& failure);

  DirectoryFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> readAhead_;  // the first bytes, when opened to read
  bool readAheadIsWhole_ = false;        // nothing past them
  bool open_ = false;
  bool wasOpened_ = false;
  bool rewritten_ = false;
};

// A one-byte slice as 0-255.
int decodeUnsigned(std::span<const std::uint8_t, 1> slice);
// A two-byte slice as a signed 16-bit integer, low byte first.
int decodeSigned16(std::span<const std::uint8_t, 2> slice);
// The other way: value's low 16 bits into the slice, low byte first.
void encodeSigned16(int value, std::span<std::uint8_t, 2> slice);

}  // namespace korbilan
