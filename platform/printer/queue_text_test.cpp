// SPDX-License-Identifier: MIT
#include "platform/printer/queue_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korbilan {
namespace {

// bytes: the listing's text; in layout, '|' stands for the listing's own
// CR LF and '^' for its own form feed.
std::string rendered(const std::string& bytes) {
  RenderedText text;
  std::vector<std::uint8_t> out;
  for (char byte : bytes) {
    if (byte == '|') {
      text.addLayout(13, out);
      text.addLayout(10, out);
    } else if (byte == '^') {
      text.addLayout(12, out);
    } else {
      text.add(static_cast<std::uint8_t>(byte), out);
    }
  }
  return {out.begin(), out.end()};
}

TEST(RenderedText, EveryByteOfTheTextIsItsGlyphAndOnlyTheLayoutMovesThePaper) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"M\x81ller|", "M\u00fcller\r\n"},                 // a PC letter
      {"a\x1b[2Jb\x07\x7f", "a\u2190[2Jb\u2022\u2302"},  // controls as their glyphs
      // Line and page ends inside a name, and a tab, are glyphs as --list shows them.
      {"x\ry\fz\nw\tv|", "x\u266ay\u2640z\u25d9w\u25cbv\r\n"},
      {"page^||next^|", "page\f\r\n\r\nnext\f"},  // no empty sheet at the end
      {"page^|\f", "page\f\r\n\u2640"},           // a held line end comes back before text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(rendered(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace korbilan
