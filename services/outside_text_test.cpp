// SPDX-License-Identifier: MIT
#include "services/outside_text.h"

#include <gtest/gtest.h>

namespace korbilan {
namespace {

// The nul case states its length, 12: a string made from the bare literal would stop at the nul.
TEST(OutsideText, ControlBytesAndBackslashesAreSpelledOut) {
  struct Case {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"Office", "Office"},
      {"M\xc3\xbcller 5.", "M\xc3\xbcller 5."},  // UTF-8 passes as it is
      {"a\x1b]0;owned\x07z", "a\\x1B]0;owned\\x07z"},
      {std::string("nul\0tab\tdel\x7f", 12), "nul\\x00tab\\x09del\\x7F"},
      {"C:\\spool", "C:\\\\spool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quotedOutsideText(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace korbilan
