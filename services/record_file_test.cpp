// SPDX-License-Identifier: MIT
#include "services/record_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>

#include "services/failure.h"
#include "testing/harness.h"
#include "testing/helpers.h"

namespace korbilan {
namespace {

using testing::failureOf;

using testing::Doubles;

// A directory file of these bytes, in memory, for a record file over it.
struct Rig : Doubles {
  // Without bytes no image is set, and open's default of creating the file applies.
  explicit Rig(std::optional<std::vector<std::uint8_t>> bytes = std::nullopt) {
    if (bytes) setImage(std::move(*bytes));
  }
  // A missing file comes back as an empty vector, so a test fails on the size it expected.
  std::vector<std::uint8_t> named(const char* name) const {
    return disk.bytesOf(testing::kRunDirectory, name).value_or(std::vector<std::uint8_t>{});
  }
};

std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> span) {
  return {span.begin(), span.end()};
}

// Record 150 ends exactly at the file's 7,200 bytes. Record 200 starts at 9,552, so none of it
// exists; the earlier 'a' bytes would show if the buffer were not cleared.
TEST(RecordFile, ReadsPastTheEndGiveZeros) {
  Rig rig(std::vector<std::uint8_t>(150 * 48, 'a'));
  RecordFile& file = rig.file;
  file.open("VORPEL.FON", 48);
  file.read(150);
  EXPECT_EQ(bytesOf(file.buffer()), std::vector<std::uint8_t>(48, 'a'));
  file.read(200);
  EXPECT_EQ(bytesOf(file.buffer()), std::vector<std::uint8_t>(48, 0));
}

// Record 2 starts at offset 48, so a 50-byte file supplies just its first two bytes.
TEST(RecordFile, ARecordStraddlingTheEndReadsZerosForTheMissingBytes) {
  Rig rig(std::vector<std::uint8_t>(50, 'b'));
  RecordFile& file = rig.file;
  file.open("VORPEL.FON", 48);
  file.read(2);
  std::vector<std::uint8_t> expected(48, 0);
  expected[0] = expected[1] = 'b';
  EXPECT_EQ(bytesOf(file.buffer()), expected);
}

// A listing or a check reads the file in one call; what it reads is what
// record-by-record reads give, past the end and past what was read at once.
TEST(RecordFile, OpenedToReadTheFirstBytesAreReadOnce) {
  struct Case {
    const char* name;
    std::size_t size;
    int records;      // read, 1 to this
    int readsAtMost;  // calls that read the file
  } cases[] = {
      {"a whole directory", 200 * 48, 200, 1},
      {"a short file", 50, 200, 1},
      {"an empty file", 0, 3, 1},
      {"a file longer than what is read at once", 2000 * 48, 2000,
       1 + (2000 * 48 - 65536) / 48 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(c.size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    Rig byRecord(bytes);
    byRecord.file.open("VORPEL.FON", 48);
    Rig toRead(bytes);
    toRead.file.openToRead("VORPEL.FON", 48);
    const int readsBefore = toRead.faults.count(testing::Call::Read);
    for (int k = 1; k <= c.records; ++k) {
      byRecord.file.read(k);
      toRead.file.read(k);
      ASSERT_EQ(bytesOf(toRead.file.buffer()), bytesOf(byRecord.file.buffer())) << "record " << k;
    }
    EXPECT_LE(toRead.faults.count(testing::Call::Read), c.readsAtMost);
    EXPECT_GE(readsBefore, 1);
  }
  // The one read failing is the open failing, as a record's read would.
  Rig failing(std::vector<std::uint8_t>(200 * 48, 'x'));
  failing.faults.failAt(testing::Call::Read, 1, EIO);
  EXPECT_EQ(failureOf([&] { failing.file.openToRead("VORPEL.FON", 48); }),
            ErrorCode::DiskMediaError);
}

// The record ends at 48 and growth rounds that up to 128, leaving 80 zero bytes after it.
TEST(RecordFile, WritesGrowTheFileToTheEndOfTheBlock) {
  Rig rig;
  RecordFile& file = rig.file;
  file.open("NEW.FON", 48);
  file.copyIntoBuffer(std::vector<std::uint8_t>(48, 'r'));
  file.write(1);
  file.commit();
  const auto made = rig.named("NEW.FON");
  ASSERT_EQ(made.size(), 128u);
  EXPECT_EQ(made[47], 'r');
  EXPECT_EQ(made[48], 0);
  EXPECT_EQ(made[127], 0);
}

// 200 records take 9,600 bytes, exactly 75 blocks of 128, so rounding up adds nothing after the
// last one.
TEST(RecordFile, WritingTwoHundredRecordsOverAShortFileLeavesExactlyTwoHundred) {
  Rig rig(std::vector<std::uint8_t>(150 * 48, 'a'));
  RecordFile& file = rig.file;
  file.open("VORPEL.FON", 48);
  for (int k = 1; k <= 200; ++k) {
    file.copyIntoBuffer(std::vector<std::uint8_t>(48, static_cast<std::uint8_t>(k)));
    file.write(k);
  }
  file.commit();
  EXPECT_EQ(rig.named("VORPEL.FON").size(), 200u * 48u);
}

// Record 1 ends at 48, well inside 12,000 bytes, so no growth is asked for. Byte 48 is the first
// of record 2 and shows that the write stopped at its own end.
TEST(RecordFile, NothingShortensALongFile) {
  Rig rig(std::vector<std::uint8_t>(250 * 48, 'z'));
  RecordFile& file = rig.file;
  file.open("VORPEL.FON", 48);
  file.copyIntoBuffer(std::vector<std::uint8_t>(48, 'n'));
  file.write(1);
  file.commit();
  EXPECT_EQ(rig.named("VORPEL.FON").size(), 250u * 48u);
  EXPECT_EQ(rig.named("VORPEL.FON")[48], 'z');
}

// There is no commit between the two calls: the read has to see pending data.
TEST(RecordFile, AReadSeesWhatAnEarlierWriteThroughItPutThere) {
  Rig rig;
  RecordFile& file = rig.file;
  file.open("VORPEL.FON", 48);
  file.copyIntoBuffer(std::vector<std::uint8_t>(48, 'w'));
  file.write(3);
  file.read(3);
  EXPECT_EQ(bytesOf(file.buffer()), std::vector<std::uint8_t>(48, 'w'));
}

// Tries an exact fit, empty input and 60 bytes cut to 48. The empty copy must also wipe out what
// the exact one left.
TEST(RecordFile, CopyIntoBufferPadsWithBlanks) {
  Rig rig;
  RecordFile& file = rig.file;
  file.open("VORPEL.FON", 48);
  std::vector<std::uint8_t> exact(48);
  std::iota(exact.begin(), exact.end(), std::uint8_t{0});
  file.copyIntoBuffer(exact);
  EXPECT_EQ(bytesOf(file.buffer()), exact);
  file.copyIntoBuffer({});
  EXPECT_EQ(bytesOf(file.buffer()), std::vector<std::uint8_t>(48, ' '));
  const std::vector<std::uint8_t> longer(60, 'q');
  file.copyIntoBuffer(longer);
  EXPECT_EQ(bytesOf(file.buffer()), std::vector<std::uint8_t>(48, 'q'));
}

TEST(RecordFile, BadRecordNumbers) {
  Rig rig;
  RecordFile& file = rig.file;
  EXPECT_EQ(failureOf([&] { file.read(1); }), ErrorCode::BadFileNumber);
  file.open("VORPEL.FON", 48);
  EXPECT_EQ(failureOf([&] { file.read(0); }), ErrorCode::BadRecordNumber);
  EXPECT_EQ(failureOf([&] { file.write(0); }), ErrorCode::BadRecordNumber);
  EXPECT_EQ(failureOf([&] { file.read(-1); }), ErrorCode::IllegalFunctionCall);
  constexpr long kLargest = std::numeric_limits<long>::max();
  if constexpr (sizeof(long) >= sizeof(std::int64_t)) {
    // Its end would not be addressable as a signed 64-bit file offset.
    EXPECT_EQ(failureOf([&] { file.write(kLargest); }), ErrorCode::IllegalFunctionCall);
  } else {
    // A 32-bit long: the largest record is addressable, past the end, read as zeros.
    EXPECT_EQ(failureOf([&] { file.read(kLargest); }), std::nullopt);
    EXPECT_EQ(testing::Bytes(file.buffer().begin(), file.buffer().end()), testing::Bytes(48, 0));
  }
  EXPECT_EQ(rig.faults.count(testing::Call::Write), 0);
}

// D4 FE is 0xFED4, or 65236 - 65536 = -300. The pairs 00 80 and FF 7F sit on either side of the
// sign threshold, 0x8000.
TEST(RecordFile, DecodesBytesAndLittleEndianSignedWords) {
  const std::uint8_t bytes[] = {0xFF, 0xD4, 0xFE, 0x00, 0x80, 0xFF, 0x7F};
  EXPECT_EQ(decodeUnsigned(std::span<const std::uint8_t, 1>(bytes, 1)), 255);
  EXPECT_EQ(decodeSigned16(std::span<const std::uint8_t, 2>(bytes + 1, 2)), -300);
  EXPECT_EQ(decodeSigned16(std::span<const std::uint8_t, 2>(bytes + 3, 2)), -32768);
  EXPECT_EQ(decodeSigned16(std::span<const std::uint8_t, 2>(bytes + 5, 2)), 32767);
  // Encoding gives the same bytes back.
  for (const int value : {-300, -32768, 32767, 0, 2400}) {
    std::uint8_t word[2];
    encodeSigned16(value, std::span<std::uint8_t, 2>(word, 2));
    EXPECT_EQ(decodeSigned16(std::span<const std::uint8_t, 2>(word, 2)), value) << value;
  }
}

}  // namespace
}  // namespace korbilan
