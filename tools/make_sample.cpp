// Writes an invented dialing directory for demos, tests and benchmarks.
//   make_sample FILE            a small unsorted directory with empty slots
//   make_sample FILE reverse    200 entries in reverse name order (worst case)
//   make_sample FILE random N   seeded random entries, slots and raw bytes
// Every name and number is made up; numbers are 555-01xx.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/directory_record.h"

namespace {

using korbilan::DirectoryRecord;
using korbilan::kRecordCount;
using korbilan::kRecordLength;

const char* const kFirst[] = {"Arlo",    "Bette",  "Cyrus",    "Delia",   "Emrys",
                              "Fenna",   "Gorm",   "Hesper",   "Ivo",     "Jolene",
                              "Kestrel", "Lorcan", "Mireille", "Nestor",  "Odile",
                              "Perrin",  "Quilla", "Rafferty", "Sunniva", "Tobiah"};
const char* const kLast[] = {"Bramblewood",  "Quenby",      "Fairhurst", "Oddleigh",  "Marchbank",
                             "Thistledown",  "Vantongeren", "Wexcombe",  "Ashgrove",  "Pellinore",
                             "Corrigan-Tey", "Halloway",    "Duskmere",  "Ravensholt"};

DirectoryRecord entry(const std::string& name, const std::string& phone, int speed, int bits,
                      int stop, int parity) {
  DirectoryRecord record;
  record.bytes.fill(' ');
  record.bytes[korbilan::kNameLeadAt] = ' ';
  for (std::size_t i = 0; i < korbilan::kNameWidth && i < name.size(); ++i) {
    record.bytes[korbilan::kNameAt + i] = static_cast<std::uint8_t>(name[i]);
  }
  record.bytes[korbilan::kPhoneLengthAt] = static_cast<std::uint8_t>(phone.size());
  for (std::size_t i = 0; i < korbilan::kPhoneWidth && i < phone.size(); ++i) {
    record.bytes[korbilan::kPhoneAt + i] = static_cast<std::uint8_t>(phone[i]);
  }
  auto put16 = [&](std::size_t at, int value) {
    const auto bitsOf = static_cast<unsigned>(value) & 0xFFFFu;
    record.bytes[at] = static_cast<std::uint8_t>(bitsOf & 0xFFu);
    record.bytes[at + 1] = static_cast<std::uint8_t>(bitsOf >> 8);
  };
  put16(korbilan::kSetting1At, speed);
  put16(korbilan::kSetting2At, bits);
  put16(korbilan::kSetting3At, stop);
  record.bytes[korbilan::kParityFlagAt] = static_cast<std::uint8_t>(parity);
  return record;
}

DirectoryRecord emptySlot() { return entry("-------------------------", "", 1200, 8, 1, 0); }

std::string phoneNumber(int n, bool longForm) {
  char text[32];
  std::snprintf(text, sizeof text, longForm ? "1-555-555-01%02d" : "555-01%02d", n % 100);
  return text;
}

std::vector<DirectoryRecord> sample() {
  std::vector<DirectoryRecord> records;
  const int speeds[] = {300, 1200, 2400, 9600};
  for (int i = 0; i < 48; ++i) {
    if (i % 5 == 2) {
      records.push_back(emptySlot());
      continue;
    }
    const std::string name = std::string(kLast[(i * 5) % 14]) + ", " + kFirst[(i * 3) % 20];
    records.push_back(
        entry(name, phoneNumber(i * 37 + 3, i % 3 == 0), speeds[i % 4], i % 2 ? 7 : 8, 1, i % 2));
  }
  while (records.size() < static_cast<std::size_t>(kRecordCount)) records.push_back(emptySlot());
  return records;
}

std::vector<DirectoryRecord> reverse() {
  std::vector<DirectoryRecord> records;
  for (int i = kRecordCount; i >= 1; --i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s %s %03d", kLast[i % 14], kFirst[i % 20], i);
    std::string text = name;
    text.insert(0, 1, static_cast<char>('A' + (i - 1) * 26 / kRecordCount));
    records.push_back(entry(text, phoneNumber(kRecordCount - i, false), 2400, 8, 1, 0));
  }
  return records;
}

std::vector<DirectoryRecord> random(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<DirectoryRecord> records;
  const int count = 150 + pick(101);
  for (int i = 0; i < count; ++i) {
    DirectoryRecord record;
    switch (pick(6)) {
      case 0:
        record = emptySlot();
        record.bytes[korbilan::kSetting1At] = static_cast<std::uint8_t>(pick(256));
        break;
      case 1:  // begins with six hyphens only
        record = entry("------" + std::string(kFirst[pick(20)]), "", 300, 7, 1, 1);
        break;
      case 2:  // raw bytes, phone length kept within the field
        for (auto& byte : record.bytes) byte = static_cast<std::uint8_t>(pick(256));
        record.bytes[korbilan::kPhoneLengthAt] = static_cast<std::uint8_t>(pick(15));
        if (record.bytes[2] == '-') record.bytes[2] = 'x';
        break;
      default: {
        const std::string name = std::string(kLast[pick(14)]) + " " + kFirst[pick(20)];
        record = entry(name, phoneNumber(pick(100), pick(2) == 0), pick(3) ? 1200 : -300, pick(9),
                       pick(3), pick(2));
        record.bytes[korbilan::kNameLeadAt] =
            static_cast<std::uint8_t>(pick(3) == 0 ? pick(256) : ' ');
      }
    }
    records.push_back(record);
  }
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: make_sample FILE [reverse | random SEED]\n", stderr);
    return 2;
  }
  const std::string_view kind = argc > 2 ? argv[2] : "sample";
  std::vector<DirectoryRecord> records;
  if (kind == "sample") {
    records = sample();
  } else if (kind == "reverse") {
    records = reverse();
  } else if (kind == "random" && argc > 3) {
    records = random(static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  } else {
    std::fputs("make_sample: unknown kind\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  for (const auto& record : records) std::fwrite(record.bytes.data(), 1, kRecordLength, out);
  return std::fclose(out) == 0 ? 0 : 1;
}
