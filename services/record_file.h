// Random access by record number to one file of fixed-length records, through
// one record buffer. The file itself sits behind FileStore.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/failure.h"

namespace korbilan {

constexpr std::uint64_t kBlockSize = 128;

// The file system as the record file needs it. Abstract so that the whole run
// can be tested in memory: the real store is PosixFileStore
// (record_file_posix.cpp, which stages every rewrite in a new file and commits
// it with a rename); the test store is testing/memory_file_store.h, and
// testing/faulty_file_store.h wraps either to inject failures.
// Every operation reports failure by throwing Failure.
class FileStore {
 public:
  FileStore() = default;
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;
  virtual ~FileStore() = default;

  // Opens for reading and writing, creating an empty file when absent.
  virtual void open(const std::string& name) = 0;
  // Opens an existing file for reading only, sharing it with other readers;
  // creates, repairs and changes nothing.
  virtual void openToRead(const std::string& name) = 0;
  virtual std::uint64_t size() = 0;
  // Fills out from offset; returns how many bytes the file delivered.
  virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  virtual void write(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  // Grows the file with zero bytes to newSize; never shortens it.
  virtual void extend(std::uint64_t newSize) = 0;
  // Makes every write so far durable and final.
  virtual void commit() = 0;
  // Closes; writes not yet committed are discarded where the store can.
  virtual void closeAll() = 0;
  // What the user should hear even when the run ends normally (a rewrite
  // that went without the crash safety it usually has); empty for nothing.
  virtual std::string warning() const { return {}; }
};

class RecordFile {
 public:
  explicit RecordFile(FileStore& store);

  void open(const std::string& name, std::size_t recordLength);
  void openToRead(const std::string& name, std::size_t recordLength);
  // Record numbers start at 1.
  void read(long record);
  void write(long record);
  // Left-aligned copy; the rest of the buffer becomes blanks.
  void copyIntoBuffer(std::span<const std::uint8_t> data);
  std::span<const std::uint8_t> buffer() const { return buffer_; }
  void commit();
  void closeAll();

  // Whether the file was ever opened, and whether a rewrite was committed.
  bool wasOpened() const { return wasOpened_; }
  bool rewritten() const { return rewritten_; }
  std::string warning() const { return store_.warning(); }

 private:
  std::uint64_t offsetOf(long record) const;
  [[noreturn]] void writeFailed(const Failure& failure);

  FileStore& store_;
  std::vector<std::uint8_t> buffer_;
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
