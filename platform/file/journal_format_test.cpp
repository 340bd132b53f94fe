/*
 * Pins the stored header's size and byte order, what is refused as a header, and how hidden names
 * are recognised. Headers go through encode and decode; names are built from a prefix and a
 * suffix, then put to both recognisers.
 */
#include "platform/file/journal_format.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/file/hidden_names.h"

namespace korbilan {
namespace {

TEST(JournalFormat, AHeaderReadsBackAsWritten) {
  // The device has eight different bytes, so bytes[8] would be 0x01 if the high byte came first.
  const JournalHeader header{0x0102030405060708, 77, 9600, 9552, 9600};
  const auto bytes = header.encode();
  ASSERT_EQ(bytes.size(), kJournalHeaderSize);
  EXPECT_EQ(bytes[8], 0x08);  // low byte first
  const auto back = JournalHeader::decode(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->device, header.device);
  EXPECT_EQ(back->inode, header.inode);
  EXPECT_EQ(back->originalSize, header.originalSize);
  EXPECT_EQ(back->finalSize, header.finalSize);
  EXPECT_EQ(back->length, header.length);
}

TEST(JournalFormat, ShortOrForeignBytesAreNoHeader) {
  auto bytes = JournalHeader{}.encode();
  // The magic word is intact here, so only the size test can refuse these 47 bytes.
  EXPECT_FALSE(JournalHeader::decode(std::span(bytes).first(kJournalHeaderSize - 1)));
  bytes[0] = 'X';
  EXPECT_FALSE(JournalHeader::decode(bytes));
}

TEST(HiddenNames, CopiesAndJournalsAreToldApart) {
  // The edges of the alphabet, then values past it: 62 % 62 = 0 gives A again, and 255 % 62 = 7
  // gives H.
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
    // A journal's name also begins with the staged copy's prefix, so matching the prefix alone
    // would not tell them apart.
    EXPECT_EQ(isStagedCopyOf(c.name, "VORPEL.FON"), c.copy);
    EXPECT_EQ(isJournalOf(c.name, "VORPEL.FON"), c.journal);
  }
}

}  // namespace
}  // namespace korbilan
