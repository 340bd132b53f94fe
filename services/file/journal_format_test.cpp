// SPDX-License-Identifier: MIT
#include "services/file/journal_format.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "services/file/hidden_names.h"

namespace korbilan {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A journal of four 3-byte writes: "aaabbbcccddd" was to become "AAAbbbCCCDDD".
const JournalHeader kHeader{0x0102030405060708, 77, 12, 12, 12, 3};
// The second write, "bbb", is the same in both ranges, so the comparison must reach its verdict
// without it.
const auto kBefore = bytesOf("aaabbbcccddd");
const auto kAfter = bytesOf("AAAbbbCCCDDD");

TEST(JournalFormat, AJournalReadsBackAsWrittenAndChecksItself) {
  const auto bytes = encodeJournal(kHeader, kBefore, kAfter);
  ASSERT_EQ(bytes.size(), journalSize(kHeader));
  // Byte 8 is the first after the magic word, and so the lowest byte of the device number.
  EXPECT_EQ(bytes[8], 0x08);  // low byte first
  const auto read = readJournal(bytes, 12);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->header.inode, 77u);
  EXPECT_EQ(std::vector(read->before.begin(), read->before.end()), kBefore);
  EXPECT_EQ(std::vector(read->after.begin(), read->after.end()), kAfter);

  // The cases fail at different checks: 12 exceeds a limit of 11, a cut journal has 87 bytes
  // instead of 88, and 12 is no multiple of 5 although that journal's checksum is right.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t limit;
  } bad[] = {
      {"a byte of the body changed",
       [&] {
         auto b = bytes;
         b[kJournalHeaderSize] ^= 1;
         return b;
       }(),
       12},
      {"a length past the file's size", bytes, 11},
      {"cut short", std::vector(bytes.begin(), bytes.end() - 1), 12},
      {"another format",
       [&] {
         auto b = bytes;
         // The last byte of the magic word tells the versions apart, so '1' matches neither known
         // format.
         b[7] = '1';
         return b;
       }(),
       12},
      {"writes that do not divide the range", encodeJournal({1, 2, 12, 12, 12, 5}, kBefore, kAfter),
       12},
      {"nothing", {}, 12},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(readJournal(c.bytes, c.limit).has_value());
  }
}

TEST(JournalFormat, OnlyAFileTornBetweenTheTwoIsTorn) {
  const auto bytes = encodeJournal(kHeader, kBefore, kAfter);
  // The journal's ranges point into bytes, which therefore has to stay alive through the loop
  // below.
  const Journal journal = *readJournal(bytes, 12);
  struct Case {
    const char* now;
    FileAgainstJournal expected;
  } cases[] = {
      {"AAAbbbcccddd", FileAgainstJournal::Torn},
      {"aaabbbCCCDDD", FileAgainstJournal::Torn},
      {"AAAbbbcCcddd", FileAgainstJournal::Torn},      // torn inside a write
      {"aaabbbcccddd", FileAgainstJournal::AsBefore},  // nothing was written
      {"AAAbbbCCCDDD", FileAgainstJournal::AsAfter},   // the rewrite had finished
      {"AAAbbbcccxxx", FileAgainstJournal::Neither},   // written since by someone else
      {"AAAbbbcccdxd", FileAgainstJournal::Neither},
      {"AAAbbbccc", FileAgainstJournal::Neither},  // not the range
  };
  // In "dxd" the 'x' is neither 'd' nor 'D', so one foreign byte outweighs the pieces that did
  // match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(compareWithJournal(journal, bytesOf(c.now)), c.expected);
  }
}

TEST(HiddenNames, CopiesAndJournalsAreToldApart) {
  // These bytes sit at the edges of the alphabet's three runs, then at 62, where it starts over,
  // and at 255, the highest value.
  const std::array<std::uint8_t, kHiddenSuffixLength> random = {0, 25, 26, 61, 62, 255};
  const std::string suffix = hiddenSuffix(random);
  EXPECT_EQ(suffix, "AZa9AH");
  struct Case {
    std::string name;
    bool copy;
    bool journal;
  } cases[] = {
      {stagedCopyPrefix("VORPEL.FON") + suffix, true, false},
      {journalPrefix("VORPEL.FON") + suffix, false, true},
      {".VORPEL.FON.journal.00a1f3", false, true},  // an older run's name
      {".VORPEL.FON.ab", false, false},
      {".OTHER.FON." + suffix, false, false},
      {"VORPEL.FON", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isStagedCopyOf(c.name, "VORPEL.FON"), c.copy);
    EXPECT_EQ(isJournalOf(c.name, "VORPEL.FON"), c.journal);
  }
}

}  // namespace
}  // namespace korbilan
