/*
 * Feeds whole strings through RenderedText byte by byte and compares the collected UTF-8.
 */
#include "platform/printer/queue_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korbilan {
namespace {

TEST(RenderedText, PcBytesBecomeUtf8AndTheLastLineEndGoes) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"M\x81ller\r\n", "M\u00fcller\r\n"},              // a PC letter
      {"a\x1b[2Jb\x07\x7f", "a\u2190[2Jb\u2022\u2302"},  // controls as their glyphs
      {"x\ry\fz", "x\ry\fz"},                            // 13 and 12 keep their meaning
      {"page\f\r\n\r\nnext\f\r\n", "page\f\r\n\r\nnext\f"},
  };
  // In the last row the line ends after the first form feed appear because "next" follows them,
  // while the final one stays held and is missing from the text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Each row needs a fresh object, or a line end still held would leak into the next row.
    RenderedText text;
    std::vector<std::uint8_t> out;
    for (char byte : c.bytes) text.add(static_cast<std::uint8_t>(byte), out);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.text);
  }
}

}  // namespace
}  // namespace korbilan
