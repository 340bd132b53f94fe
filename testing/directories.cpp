// SPDX-License-Identifier: MIT
#include "testing/directories.h"

#include <cstdio>
#include <random>
#include <string>

#include "testing/record_builder.h"

namespace korbilan::testing {
namespace {

// The list lengths, 20 here and 14 for kLast, are written out as numbers where the lists are
// indexed. A change in length must be made there too.
const char* const kFirst[] = {"Arlo",    "Bette",  "Cyrus",    "Delia",   "Emrys",
                              "Fenna",   "Gorm",   "Hesper",   "Ivo",     "Jolene",
                              "Kestrel", "Lorcan", "Mireille", "Nestor",  "Odile",
                              "Perrin",  "Quilla", "Rafferty", "Sunniva", "Tobiah"};
const char* const kLast[] = {"Bramblewood",  "Quenby",      "Fairhurst", "Oddleigh",  "Marchbank",
                             "Thistledown",  "Vantongeren", "Wexcombe",  "Ashgrove",  "Pellinore",
                             "Corrigan-Tey", "Halloway",    "Duskmere",  "Ravensholt"};

DirectoryRecord entry(const std::string& name, const std::string& phone, int speed, int bits,
                      int stop, int parity) {
  return RecordBuilder{}
      .name(name)
      .phone(phone)
      .setting1(speed)
      .setting2(bits)
      .setting3(stop)
      .parity(static_cast<std::uint8_t>(parity))
      .record();
}

DirectoryRecord emptySlot() { return entry("-------------------------", "", 1200, 8, 1, 0); }

// Only the last two digits of n survive: 114 gives "555-0114", the same as 14.
std::string phoneNumber(int n, bool longForm) {
  char text[32];
  std::snprintf(text, sizeof text, longForm ? "1-555-555-01%02d" : "555-01%02d", n % 100);
  return text;
}

// Tops the list up to kRecordCount; a longer list would pass through uncut.
std::vector<std::uint8_t> padded(std::vector<DirectoryRecord> records) {
  while (records.size() < static_cast<std::size_t>(kRecordCount)) records.push_back(emptySlot());
  return directoryImage(records);
}

}  // namespace

std::vector<std::uint8_t> sampleDirectory() {
  std::vector<DirectoryRecord> records;
  const int speeds[] = {300, 1200, 2400, 9600};
  for (int i = 0; i < 48; ++i) {
    // Makes slots of 2, 7, 12 and so on to 47: ten of the 48, leaving 38 entries with gaps between
    // them.
    if (i % 5 == 2) {
      records.push_back(emptySlot());
      continue;
    }
    // For i = 1 this gives "Thistledown, Delia" with 555-0140. The pair of indexes repeats only
    // after 140 steps, so the names here are distinct.
    const std::string name = std::string(kLast[(i * 5) % 14]) + ", " + kFirst[(i * 3) % 20];
    records.push_back(
        entry(name, phoneNumber(i * 37 + 3, i % 3 == 0), speeds[i % 4], i % 2 ? 7 : 8, 1, i % 2));
  }
  return padded(records);
}

std::vector<std::uint8_t> worstCaseDirectory() {
  std::vector<DirectoryRecord> records;
  // Counting down puts the highest name and number first. Adding 1000 keeps the digits equally
  // long, so text order agrees with numeric order; otherwise "Entry 9" would sort after "Entry
  // 10".
  for (int i = kRecordCount; i >= 1; --i) {
    const std::string digits = std::to_string(1000 + i);
    records.push_back(entry("Entry " + digits, "555-0" + digits, 2400, 8, 1, 0));
  }
  return directoryImage(records);
}

std::vector<std::uint8_t> randomDirectory(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<DirectoryRecord> records;
  const int count = 150 + pick(101);
  for (int i = 0; i < count; ++i) {
    DirectoryRecord record;
    switch (pick(6)) {
      case 0:
        record = emptySlot();
        record.bytes[kSetting1At] = static_cast<std::uint8_t>(pick(256));
        break;
      case 1:  // begins with six hyphens only
        record = entry("------" + std::string(kFirst[pick(20)]), "", 300, 7, 1, 1);
        break;
      case 2:  // raw bytes, phone length kept within the field
        for (auto& byte : record.bytes) byte = static_cast<std::uint8_t>(pick(256));
        record.bytes[kPhoneLengthAt] = static_cast<std::uint8_t>(pick(15));
        if (record.bytes[2] == '-') record.bytes[2] = 'x';
        break;
      default: {
        // One pick at a time, in a fixed order: the order in which a call's
        // arguments are worked out differs between compilers.
        const std::string first = kFirst[pick(20)];
        const std::string name = kLast[pick(14)] + (" " + first);
        const int parity = pick(2);
        const int stop = pick(3);
        const int bits = pick(9);
        const int speed = pick(3) ? 1200 : -300;
        const bool longForm = pick(2) == 0;
        const int number = pick(100);
        record = entry(name, phoneNumber(number, longForm), speed, bits, stop, parity);
        record.bytes[kNameLeadAt] = static_cast<std::uint8_t>(pick(3) == 0 ? pick(256) : ' ');
      }
    }
    records.push_back(record);
  }
  return directoryImage(records);
}

std::vector<std::uint8_t> smallDirectory() {
  std::vector<DirectoryRecord> records = {
      RecordBuilder{}.name("Wexcombe").phone("555-0101").record(),
      RecordBuilder{}.emptySlot().record(),
      RecordBuilder{}.name("Ashgrove").phone("555-0199").record()};
  while (records.size() < 200) records.push_back(RecordBuilder{}.emptySlot().record());
  return directoryImage(records);
}

}  // namespace korbilan::testing
