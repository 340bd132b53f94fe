// SPDX-License-Identifier: MIT
#include "services/fitted_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korbilan {
namespace {

TEST(FittedText, LinesBreakBetweenWordsAndNeverWithinOne) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t columns;
    std::vector<std::string> lines;
  } cases[] = {
      {"fits", "the window is 80x21", 80, {"the window is 80x21"}},
      {"exactly the width", "abc def", 7, {"abc def"}},
      {"one column over", "abc defg", 7, {"abc", "defg"}},
      {"a word wider than a line",
       "run TERM=xterm-256color now",
       10,
       {"run", "TERM=xterm-256color", "now"}},
      {"blanks run together", "  a   b  ", 80, {"a b"}},
      {"characters, not bytes", "Zo\xc3\xab Zo\xc3\xab", 7, {"Zo\xc3\xab Zo\xc3\xab"}},
      {"nothing", "", 80, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrappedLines(c.text, c.columns), c.lines);
  }
}

// The refusal that wrapped mid-word in an 80-column terminal.
TEST(FittedText, ALongRefusalKeepsEveryWordWholeWithin80Columns) {
  const std::string text =
      "korbilan: the terminal type TERM=xterm-256color is not known here; run it as "
      "TERM=xterm-256color korbilan, or install the terminal's terminfo package (such as "
      "kitty-terminfo or foot-terminfo)";
  std::string joined;
  for (const std::string& line : wrappedLines(text, 80)) {
    EXPECT_LE(columnsOf(line), 80u) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, text);
}

TEST(FittedText, OutsideTextIsCutShortBetweenCharacters) {
  struct Case {
    const char* text;
    std::size_t columns;
    const char* expected;
  } cases[] = {
      {"xterm-256color", 14, "xterm-256color"},
      {"xterm-256color", 10, "xterm-2..."},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 4, "\xc3\xa9..."},
      {"abcdef", 2, "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(shortenedTo(c.text, c.columns), c.expected);
  }
}

}  // namespace
}  // namespace korbilan
