// SPDX-License-Identifier: MIT
// One 48-byte record of the dialer's directory file, and the two tests by
// which a record counts as an empty slot. Records move only as whole bytes;
// the fields are decoded, never written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace korbilan {

constexpr std::size_t kRecordLength = 48;
constexpr int kRecordCount = 200;
constexpr const char* kDirectoryFileName = "VORPEL.FON";

// Byte offsets (0-based) and widths of the fields.
constexpr std::size_t kNameLeadAt = 0;
constexpr std::size_t kNameAt = 1;
constexpr std::size_t kNameWidth = 25;
constexpr std::size_t kPhoneLengthAt = 26;
constexpr std::size_t kPhoneAt = 27;
constexpr std::size_t kPhoneWidth = 14;
constexpr std::size_t kSetting1At = 41;
constexpr std::size_t kSetting2At = 43;
constexpr std::size_t kSetting3At = 45;
constexpr std::size_t kParityFlagAt = 47;

struct DirectoryRecord {
  std::array<std::uint8_t, kRecordLength> bytes{};

  static DirectoryRecord from(std::span<const std::uint8_t> buffer);

  std::uint8_t nameLead() const { return bytes[kNameLeadAt]; }
  std::string_view name() const { return text(kNameAt, kNameWidth); }
  int phoneLength() const;
  std::string_view phone() const { return text(kPhoneAt, kPhoneWidth); }
  int setting1() const;
  int setting2() const;
  int setting3() const;
  std::uint8_t parityFlag() const { return bytes[kParityFlagAt]; }
  std::string_view parityWord() const { return parityFlag() == 0 ? "None" : "Even"; }
  // As in "8N1": what CSV and JSON say, which readers take as text.
  std::string_view parityLetter() const { return parityFlag() == 0 ? "N" : "E"; }

  // Collection: the first six characters of the name are hyphens.
  bool isEmptySlot() const;
  // Listing: the whole name is hyphens.
  bool isAllHyphens() const;

  friend bool operator==(const DirectoryRecord&, const DirectoryRecord&) = default;

 private:
  std::string_view text(std::size_t at, std::size_t width) const {
    return {reinterpret_cast<const char*>(bytes.data() + at), width};
  }
};

}  // namespace korbilan
