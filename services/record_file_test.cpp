#include "services/record_file.h"

#include <gtest/gtest.h>

#include <numeric>

#include "services/failure.h"
#include "testing/helpers.h"
#include "testing/memory_file_store.h"

namespace korbilan {
namespace {

using testing::failureOf;

using testing::MemoryFileStore;

std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> span) {
  return {span.begin(), span.end()};
}

TEST(RecordFile, ReadsPastTheEndGiveZeros) {
  MemoryFileStore store(std::vector<std::uint8_t>(150 * 48, 'a'));
  RecordFile file(store);
  file.open("VORPEL.FON", 48);
  file.read(150);
  EXPECT_EQ(bytesOf(file.buffer()), std::vector<std::uint8_t>(48, 'a'));
  file.read(200);
  EXPECT_EQ(bytesOf(file.buffer()), std::vector<std::uint8_t>(48, 0));
}

TEST(RecordFile, ARecordStraddlingTheEndReadsZerosForTheMissingBytes) {
  MemoryFileStore store(std::vector<std::uint8_t>(50, 'b'));
  RecordFile file(store);
  file.open("VORPEL.FON", 48);
  file.read(2);
  std::vector<std::uint8_t> expected(48, 0);
  expected[0] = expected[1] = 'b';
  EXPECT_EQ(bytesOf(file.buffer()), expected);
}

TEST(RecordFile, WritesGrowTheFileToTheEndOfTheBlock) {
  MemoryFileStore store;
  RecordFile file(store);
  file.open("NEW.FON", 48);
  file.copyIntoBuffer(std::vector<std::uint8_t>(48, 'r'));
  file.write(1);
  file.commit();
  ASSERT_EQ(store.committed.size(), 128u);
  EXPECT_EQ(store.committed[47], 'r');
  EXPECT_EQ(store.committed[48], 0);
  EXPECT_EQ(store.committed[127], 0);
}

TEST(RecordFile, WritingTwoHundredRecordsOverAShortFileLeavesExactlyTwoHundred) {
  MemoryFileStore store(std::vector<std::uint8_t>(150 * 48, 'a'));
  RecordFile file(store);
  file.open("VORPEL.FON", 48);
  for (int k = 1; k <= 200; ++k) {
    file.copyIntoBuffer(std::vector<std::uint8_t>(48, static_cast<std::uint8_t>(k)));
    file.write(k);
  }
  file.commit();
  EXPECT_EQ(store.committed.size(), 200u * 48u);
}

TEST(RecordFile, NothingShortensALongFile) {
  MemoryFileStore store(std::vector<std::uint8_t>(250 * 48, 'z'));
  RecordFile file(store);
  file.open("VORPEL.FON", 48);
  file.copyIntoBuffer(std::vector<std::uint8_t>(48, 'n'));
  file.write(1);
  file.commit();
  EXPECT_EQ(store.committed.size(), 250u * 48u);
  EXPECT_EQ(store.committed[48], 'z');
}

TEST(RecordFile, AReadSeesWhatAnEarlierWriteThroughItPutThere) {
  MemoryFileStore store;
  RecordFile file(store);
  file.open("VORPEL.FON", 48);
  file.copyIntoBuffer(std::vector<std::uint8_t>(48, 'w'));
  file.write(3);
  file.read(3);
  EXPECT_EQ(bytesOf(file.buffer()), std::vector<std::uint8_t>(48, 'w'));
}

TEST(RecordFile, CopyIntoBufferPadsWithBlanks) {
  MemoryFileStore store;
  RecordFile file(store);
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
  MemoryFileStore store;
  RecordFile file(store);
  EXPECT_EQ(failureOf([&] { file.read(1); }), ErrorCode::BadFileNumber);
  file.open("VORPEL.FON", 48);
  EXPECT_EQ(failureOf([&] { file.read(0); }), ErrorCode::BadRecordNumber);
  EXPECT_EQ(failureOf([&] { file.write(0); }), ErrorCode::BadRecordNumber);
  EXPECT_EQ(failureOf([&] { file.read(-1); }), ErrorCode::IllegalFunctionCall);
  EXPECT_EQ(failureOf([&] { file.write(std::numeric_limits<long>::max()); }),
            ErrorCode::IllegalFunctionCall);
  EXPECT_EQ(store.writes, 0);
}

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
