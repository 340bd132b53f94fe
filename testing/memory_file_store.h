// A file store in memory for tests. It keeps the committed image apart from
// the writes since, like the real store, so a failure before commit leaves
// the committed image as it was. Faults come from testing/faulty_file_store.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/failure.h"
#include "services/record_file.h"

namespace korbilan::testing {

class MemoryFileStore final : public FileStore {
 public:
  MemoryFileStore() = default;
  explicit MemoryFileStore(std::vector<std::uint8_t> image) : committed(std::move(image)) {}

  void open(const std::string& name) override;
  // Fails as a real store does when present is false.
  void openToRead(const std::string& name) override;
  std::uint64_t size() override;
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override;
  void write(std::uint64_t offset, std::span<const std::uint8_t> data) override;
  void extend(std::uint64_t newSize) override;
  void commit() override;
  void closeAll() override;

  std::vector<std::uint8_t> committed;  // what a reader of the file would see
  bool present = true;                  // whether the file exists before open() creates it
  bool isOpen = false;
  std::string openedName;
  int writes = 0;
  int commits = 0;

 private:
  std::vector<std::uint8_t>& working();

  std::optional<std::vector<std::uint8_t>> staged_;
};

}  // namespace korbilan::testing
