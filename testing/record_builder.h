// SPDX-License-Identifier: MIT
// Directory fixtures from bytes: one record at a time, or a whole file image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/directory_record.h"
#include "services/record_file.h"

namespace korbilan::testing {

// Builds one record in place: setters write straight into its bytes at the field offsets and
// return the builder, so calls chain and a later call overwrites an earlier one on the same bytes.
// record() and bytes() hand out copies, so a builder can be changed further without touching what
// it gave. directoryImage() joins such records into a file image and recordAt() cuts one back out.
class RecordBuilder {
 public:
  RecordBuilder() {
    // Both text fields start as blanks; the other bytes keep what DirectoryRecord starts with.
    std::fill_n(record_.bytes.begin() + kNameAt, kNameWidth, std::uint8_t{' '});
    std::fill_n(record_.bytes.begin() + kPhoneAt, kPhoneWidth, std::uint8_t{' '});
  }

  RecordBuilder& lead(std::uint8_t value) { return set(kNameLeadAt, value); }
  // Blank-padded to 25.
  RecordBuilder& name(std::string_view text) {
    std::fill_n(record_.bytes.begin() + kNameAt, kNameWidth, std::uint8_t{' '});
    copy(kNameAt, text.substr(0, kNameWidth));
    return *this;
  }
  RecordBuilder& emptySlot() { return name("-------------------------"); }
  // Sets the number and its length.
  RecordBuilder& phone(std::string_view text) {
    // The field is not blanked first, unlike in name(): "12" set after "5559" leaves "1259" with
    // length 2.
    copy(kPhoneAt, text.substr(0, kPhoneWidth));
    return phoneLength(static_cast<int>(text.size()));
  }
  RecordBuilder& phoneLength(int length) {
    // The cast keeps the low eight bits, so -1 is stored as 255 and 256 as 0.
    return set(kPhoneLengthAt, static_cast<std::uint8_t>(length));
  }
  RecordBuilder& setting1(int value) { return set16(kSetting1At, value); }
  RecordBuilder& setting2(int value) { return set16(kSetting2At, value); }
  RecordBuilder& setting3(int value) { return set16(kSetting3At, value); }
  RecordBuilder& parity(std::uint8_t flag) { return set(kParityFlagAt, flag); }
  RecordBuilder& byte(std::size_t at, std::uint8_t value) { return set(at, value); }

  DirectoryRecord record() const { return record_; }
  std::vector<std::uint8_t> bytes() const { return {record_.bytes.begin(), record_.bytes.end()}; }

 private:
  RecordBuilder& set(std::size_t at, std::uint8_t value) {
    record_.bytes[at] = value;
    return *this;
  }
  RecordBuilder& set16(std::size_t at, int value) {
    encodeSigned16(value, std::span<std::uint8_t, 2>(record_.bytes.data() + at, 2));
    return *this;
  }
  // Does no bounds check; callers cut the text to the field's width first.
  void copy(std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), record_.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }

  DirectoryRecord record_;
};

// An empty slot told apart from the others by its first setting.
inline DirectoryRecord slot(int tag) { return RecordBuilder{}.emptySlot().setting1(tag).record(); }

// Records lie end to end with no header or trailer, which recordAt() relies on; no records give an
// empty image.
inline std::vector<std::uint8_t> directoryImage(const std::vector<DirectoryRecord>& records) {
  std::vector<std::uint8_t> image;
  for (const auto& record : records)
    image.insert(image.end(), record.bytes.begin(), record.bytes.end());
  return image;
}

inline DirectoryRecord recordAt(const std::vector<std::uint8_t>& image, int number) {
  // Numbers count from 1, so record 3 starts at 2 * kRecordLength. The number must be at least 1
  // and its record wholly inside the image, as subspan() requires.
  return DirectoryRecord::from(std::span<const std::uint8_t>(image).subspan(
      static_cast<std::size_t>(number - 1) * kRecordLength, kRecordLength));
}

}  // namespace korbilan::testing
