// SPDX-License-Identifier: MIT
#include "services/cp437.h"

#include <gtest/gtest.h>

namespace korbilan {
namespace {

TEST(Cp437, NoByteMapsToATerminalControlCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t glyph = cp437Glyph(static_cast<std::uint8_t>(byte));
    SCOPED_TRACE(byte);
    EXPECT_GE(glyph, U' ');
    EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0);  // C1 controls and DEL
  }
}

TEST(Cp437, KnownGlyphs) {
  EXPECT_EQ(cp437Glyph(0x00), U' ');
  EXPECT_EQ(cp437Glyph(0x01), U'\u263A');
  EXPECT_EQ(cp437Glyph(0x1B), U'\u2190');
  EXPECT_EQ(cp437Glyph('A'), U'A');
  EXPECT_EQ(cp437Glyph(0x7F), U'\u2302');
  EXPECT_EQ(cp437Glyph(0x81), U'\u00FC');
  EXPECT_EQ(cp437Glyph(0xC9), U'\u2554');
  EXPECT_EQ(cp437Glyph(0xFF), U'\u00A0');
}

TEST(Cp437, TypedCharactersComeBackAsTheirBytes) {
  // Starts at 0x20 because control glyphs have no way back; byte 0, for one, shows as a blank,
  // which must come back as 0x20.
  for (int byte = 0x20; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(cp437Byte(cp437Glyph(static_cast<std::uint8_t>(byte))), byte);
  }
  EXPECT_EQ(cp437Byte(U'\u20AC'), std::nullopt);  // the euro sign has no byte
}

}  // namespace
}  // namespace korbilan
