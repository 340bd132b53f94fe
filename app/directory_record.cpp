// SPDX-License-Identifier: MIT
#include "app/directory_record.h"

#include <algorithm>

#include "services/record_file.h"

namespace korbilan {

DirectoryRecord DirectoryRecord::from(std::span<const std::uint8_t> buffer) {
  DirectoryRecord record;
  // A short buffer leaves the remaining bytes zero, and a longer one is cut at 48.
  std::copy_n(buffer.begin(), std::min(buffer.size(), kRecordLength), record.bytes.begin());
  return record;
}

int DirectoryRecord::phoneLength() const {
  // The result can be 0 to 255, more than the 14 characters of the phone field, so callers must
  // limit it.
  return decodeUnsigned(std::span<const std::uint8_t, 1>(bytes.data() + kPhoneLengthAt, 1));
}

int DirectoryRecord::setting1() const {
  return decodeSigned16(std::span<const std::uint8_t, 2>(bytes.data() + kSetting1At, 2));
}

int DirectoryRecord::setting2() const {
  return decodeSigned16(std::span<const std::uint8_t, 2>(bytes.data() + kSetting2At, 2));
}

int DirectoryRecord::setting3() const {
  return decodeSigned16(std::span<const std::uint8_t, 2>(bytes.data() + kSetting3At, 2));
}

bool DirectoryRecord::isEmptySlot() const { return name().substr(0, 6) == "------"; }

bool DirectoryRecord::isAllHyphens() const {
  return name() == std::string_view("-------------------------");
}

}  // namespace korbilan
