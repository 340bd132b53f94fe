// SPDX-License-Identifier: MIT
#include "services/file/journal_mark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korbilan {
namespace {

JournalMark hashedMark() {
  JournalMark mark;
  mark.fileDevice = 0x0102030405060708;
  mark.fileInode = 77;
  mark.place = JournalMark::Place::Beside;
  mark.directory = "/home/shared";
  mark.writer = 1000;
  mark.name = ".VORPEL.FON.journal.Ab3dE9";
  mark.journalInode = 78;
  mark.journalSize = 19264;
  mark.journalChanged = {1700000000, 123};
  mark.journalDigest = digestOf(std::vector<std::uint8_t>{'a', 'b', 'c'});
  return mark;
}

TEST(JournalMark, BothFormatsReadBackAsWrittenLowByteFirstOnAnyMachine) {
  for (const bool hashed : {true, false}) {
    SCOPED_TRACE(hashed ? "hashed" : "first format");
    JournalMark mark = hashedMark();
    if (!hashed) {
      mark.journalDigest.reset();
      mark.fileDevice = 0;  // the first format holds none
    }
    const auto bytes = encodeMark(mark);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), hashed ? "KORBMRK2" : "KORBMRK1");
    if (hashed) {
      EXPECT_EQ(bytes[8], 0x08);
      EXPECT_EQ(bytes[15], 0x01);
    }
    const auto read = decodeMark(bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->fileDevice, mark.fileDevice);
    EXPECT_EQ(read->fileInode, 77u);
    EXPECT_EQ(read->directory, mark.directory);
    EXPECT_EQ(read->name, mark.name);
    EXPECT_EQ(read->journalSize, 19264u);
    EXPECT_EQ(read->journalChanged, mark.journalChanged);
    EXPECT_EQ(read->journalDigest, mark.journalDigest);
    // Cut anywhere, or with a byte more: no mark.
    for (std::size_t size = 0; size < bytes.size(); ++size)
      EXPECT_FALSE(decodeMark(std::span(bytes).first(size))) << size;
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(decodeMark(longer));
  }
}

TEST(JournalMark, AMarkNamesTheFileItWasSetOnByDeviceAndInodeOrByInodeInTheFirstFormat) {
  FileStatus file;
  file.device = 0x0102030405060708;
  file.inode = 77;
  JournalMark mark = hashedMark();
  EXPECT_TRUE(mark.names(file));
  file.device = 9;  // a copy on another disk where it got the same inode
  EXPECT_FALSE(mark.names(file));
  mark.journalDigest.reset();
  EXPECT_TRUE(mark.names(file));
  file.inode = 78;
  EXPECT_FALSE(mark.names(file));
}

// The hash is the library's SHA-256 (FIPS 180-2's first example).
TEST(JournalMark, TheDigestIsSha256) {
  const JournalDigest expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                  0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                  0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(hashedMark().journalDigest, expected);
}

}  // namespace
}  // namespace korbilan
