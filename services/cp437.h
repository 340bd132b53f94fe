// SPDX-License-Identifier: MIT
// The PC's display character set as Unicode, both ways, so record bytes show
// as the glyphs their owners know and typed characters come back as bytes.
#pragma once

#include <cstdint>
#include <optional>

namespace korbilan {

// The glyph of a byte; byte 0 shows as a blank.
char32_t cp437Glyph(std::uint8_t byte);
// The byte whose glyph is this character, if any (control glyphs excluded).
std::optional<std::uint8_t> cp437Byte(char32_t glyph);

}  // namespace korbilan
