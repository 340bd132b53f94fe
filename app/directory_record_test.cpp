// SPDX-License-Identifier: MIT
#include "app/directory_record.h"

#include <gtest/gtest.h>

#include "testing/record_builder.h"

namespace korbilan {
namespace {

using testing::RecordBuilder;

TEST(DirectoryRecord, DecodesItsFields) {
  const DirectoryRecord record = RecordBuilder{}
                                     .lead(0x41)
                                     .name("ADAMS, ARLO")
                                     .phone("555-0101")
                                     .setting1(1200)
                                     .setting2(-300)
                                     .setting3(-1)
                                     .parity(1)
                                     .record();
  EXPECT_EQ(record.nameLead(), 0x41);
  EXPECT_EQ(record.name(), "ADAMS, ARLO              ");
  EXPECT_EQ(record.phoneLength(), 8);
  EXPECT_EQ(record.phone().substr(0, 8), "555-0101");
  EXPECT_EQ(record.setting1(), 1200);
  EXPECT_EQ(record.setting2(), -300);
  EXPECT_EQ(record.setting3(), -1);
  EXPECT_EQ(record.parityWord(), "Even");
  EXPECT_EQ(record.parityLetter(), "E");
}

TEST(DirectoryRecord, ZeroBytesAreAnEntryNotAnEmptySlot) {
  const DirectoryRecord zeros;
  EXPECT_FALSE(zeros.isEmptySlot());
  EXPECT_FALSE(zeros.isAllHyphens());
  EXPECT_EQ(zeros.phoneLength(), 0);
  EXPECT_EQ(zeros.parityWord(), "None");
  EXPECT_EQ(zeros.parityLetter(), "N");
}

// Six leading hyphens satisfy isEmptySlot() even with text after them, while isAllHyphens() needs
// all 25. With "-----Five" the sixth character is F, so both fail.
TEST(DirectoryRecord, TheTwoEmptyTestsDiffer) {
  struct Case {
    const char* name;
    bool emptySlot;
    bool allHyphens;
  } cases[] = {
      {"-------------------------", true, true},
      {"------Six and a name", true, false},
      {"-----Five", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DirectoryRecord record = RecordBuilder{}.name(c.name).record();
    EXPECT_EQ(record.isEmptySlot(), c.emptySlot);
    EXPECT_EQ(record.isAllHyphens(), c.allHyphens);
  }
}

TEST(DirectoryRecord, PhoneLengthIsUnsigned) {
  // Read as a signed byte, 255 would come out as -1.
  EXPECT_EQ(RecordBuilder{}.phoneLength(255).record().phoneLength(), 255);
}

}  // namespace
}  // namespace korbilan
