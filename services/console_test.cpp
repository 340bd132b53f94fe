// SPDX-License-Identifier: MIT
#include "services/console.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/failure.h"
#include "testing/fake_terminal.h"
#include "testing/fixed_clock.h"
#include "testing/screen_text.h"

namespace korbilan {
namespace {

using testing::FakeTerminal;
using testing::FixedClock;

class ConsoleTest : public ::testing::Test {
 protected:
  std::string row(int r) const { return console.screen().rowText(r); }
  std::string trimmed(int r) const { return testing::trimmedRow(console.screen(), r); }
  void cursorIs(int r, int c) const {
    EXPECT_EQ(console.screen().cursorRow, r);
    EXPECT_EQ(console.screen().cursorColumn, c);
  }

  // Members are built in the order declared, so the terminal and the clock exist before the
  // console that keeps references to them, and they outlive it.
  FakeTerminal terminal;
  FixedClock clock;
  Console console{terminal, clock};
};

TEST_F(ConsoleTest, ClearFillsTheWholeScreenInTheBackgroundColour) {
  console.setColours(15, 1, 0);
  console.writeString("junk");
  console.clear();
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      // at() returns a Cell by value; binding it to a const reference keeps that temporary alive
      // to the end of the loop body.
      const Cell& cell = console.screen().at(r, c);
      ASSERT_EQ(cell.glyph, ' ');
      ASSERT_EQ(cell.background, 1);
      ASSERT_EQ(cell.foreground, 15);
    }
  }
  cursorIs(1, 1);
}

TEST_F(ConsoleTest, AnEndingKeepsTheRowsUpToTheLowestTextOrTheCursor) {
  // The normal ending: a cleared white-on-black screen keeps nothing.
  console.setColours(7, 0, 0);
  console.clear();
  EXPECT_EQ(console.screen().rowsToKeep(), 0);
  // The blue screen with a message on row 20 and the cursor on row 22.
  console.setColours(15, 1, 0);
  console.clear();
  console.moveCursor(20, 12);
  // Two line ends take the cursor from row 20 to row 22, below the lowest text, so here the cursor
  // decides the result.
  console.writeString("Trouble", Separator::EndLine);
  console.writeString("", Separator::EndLine);
  EXPECT_EQ(console.screen().rowsToKeep(), 22);
  // Text below the cursor counts as well.
  console.moveCursor(24, 1);
  console.writeString("x");
  console.moveCursor(3, 1);
  EXPECT_EQ(console.screen().rowsToKeep(), 24);
}

TEST_F(ConsoleTest, TextTakesTheCurrentColours) {
  console.setColours(14, 4, 0);
  console.writeString("A");
  console.setColours(7, 0, 0);
  console.writeString("B");
  EXPECT_EQ(console.screen().at(1, 1).foreground, 14);
  EXPECT_EQ(console.screen().at(1, 1).background, 4);
  EXPECT_EQ(console.screen().at(1, 2).foreground, 7);
}

// Background 9 is 8 + 1: the cells keep the low part, 1, while the 8 is added to border 2 and
// gives 10.
TEST_F(ConsoleTest, BackgroundFourthBitBrightensOnlyTheBorder) {
  console.setColours(7, 9, 2);
  console.clear();
  EXPECT_EQ(console.screen().at(1, 1).background, 1);
  EXPECT_EQ(console.screen().border, 10);
}

TEST_F(ConsoleTest, OutOfRangeArgumentsAreIllegalFunctionCalls) {
  struct Bad {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"row 0", [&] { console.moveCursor(0, 1); }},
      {"row 26", [&] { console.moveCursor(26, 1); }},
      {"column 0", [&] { console.moveCursor(1, 0); }},
      {"column 81", [&] { console.moveCursor(1, 81); }},
      {"foreground 32", [&] { console.setColours(32, 0, 0); }},
      {"background 16", [&] { console.setColours(7, 16, 0); }},
      {"border 16", [&] { console.setColours(7, 0, 16); }},
      {"negative colour", [&] { console.setColours(-1, 0, 0); }},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      // Reached only when the call was accepted. It records the failure without throwing, so the
      // remaining cases still run.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, ErrorCode::IllegalFunctionCall);
    }
  }
  // The highest accepted values, each one below a refused one above: the foreground goes up to 31,
  // the background and border only to 15.
  EXPECT_NO_THROW(console.moveCursor(25, 80));
  EXPECT_NO_THROW(console.setColours(31, 15, 15));
}

// A tab writes blanks up to the next stop: from column 3 it fills 3 to 8, so X lands in column 9
// and the cursor in 10. Literals with a cursor byte before a letter are split in two, because a
// hex escape would otherwise swallow a following b or c as another digit.
TEST_F(ConsoleTest, BellTabLineEndsFormFeedAndCursorBytesActInsteadOfDrawing) {
  struct Case {
    const char* name;
    int row, column;
    // A std::string, so that the case with a zero byte can give its length; a plain literal would
    // end there.
    std::string bytes;
    int endRow, endColumn;
    std::string rowText;  // of the start row, trimmed
  } cases[] = {
      {"tab goes to the next column 8k+1", 3, 3, "\tX", 3, 10, "        X"},
      {"tab at a tab stop still writes a blank", 3, 9, "\tX", 3, 18, std::string(16, ' ') + "X"},
      {"line feed", 3, 5, "a\nb", 4, 2, "    a"},
      {"carriage return is a line end too", 3, 5, "a\rb", 4, 2, "    a"},
      {"cursor right skips a cell", 3, 1,
       "a\x1c"
       "b",
       3, 4, "a b"},
      {"cursor right at column 80 wraps", 3, 80, "\x1c", 4, 1, ""},
      {"cursor left goes back", 3, 5,
       "ab\x1d"
       "c",
       3, 7, "    ac"},
      {"cursor left from column 1 goes to the row above", 3, 1, "\x1d", 2, 80, ""},
      {"cursor left at the home cell does nothing", 1, 1, "\x1dZ", 1, 2, "Z"},
      {"byte 0 is drawn as a glyph", 3, 1, std::string("a\0b", 3), 3, 4, std::string("a\0b", 3)},
      {"bytes above 127 are drawn", 3, 1, "\xc9\xcd\xbb", 3, 4, "\xc9\xcd\xbb"},
      {"escape is drawn, not obeyed", 3, 1, "\x1b]0;x\x07", 3, 6, "\x1b]0;x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing removes the previous case's text but also homes the cursor, so the move to the
    // start cell has to come after it.
    console.clear();
    console.moveCursor(c.row, c.column);
    console.writeString(c.bytes);
    cursorIs(c.endRow, c.endColumn);
    EXPECT_EQ(trimmed(c.row), c.rowText);
  }
}

TEST_F(ConsoleTest, FormFeedClearsLikeClear) {
  console.setColours(15, 1, 0);
  console.moveCursor(10, 10);
  console.writeString("text\x0c");
  EXPECT_EQ(trimmed(10), "");
  cursorIs(1, 1);
  // The last cell lies on row 25, which scrolling leaves alone; a form feed must blank it too, in
  // the current background.
  EXPECT_EQ(console.screen().at(25, 80).background, 1);
}

TEST_F(ConsoleTest, BellBytesBeepButNeverWaitForATone) {
  console.writeString("\a");
  EXPECT_EQ(terminal.beeps, 1);
  cursorIs(1, 1);
  // A name full of bells, shown again and again, must not queue up tones.
  for (int i = 0; i < 1000; ++i) console.writeString("\a\a\a");
  EXPECT_EQ(clock.slept, Clock::Duration::zero());
  EXPECT_EQ(terminal.beeps, 1);
  // Exactly one tone length later the first tone counts as over, so the next bell sounds.
  clock.advance(Console::kToneLength);
  console.writeString("\a");
  EXPECT_EQ(terminal.beeps, 2);
}

TEST_F(ConsoleTest, LineEndOnRow24Or25ScrollsRowsOneTo24) {
  for (int r = 1; r <= kScreenRows; ++r) {
    console.moveCursor(r, 1);
    console.writeString("row" + std::to_string(r));
  }
  // A line end on row 25 scrolls the rows above it and leaves the cursor on row 24, not back on
  // row 25.
  console.moveCursor(25, 5);
  console.lineEnd();
  EXPECT_EQ(trimmed(1), "row2");
  EXPECT_EQ(trimmed(23), "row24");
  EXPECT_EQ(trimmed(24), "");
  EXPECT_EQ(trimmed(25), "row25");  // row 25 never scrolls
  cursorIs(24, 1);

  console.moveCursor(24, 1);
  console.lineEnd();
  EXPECT_EQ(trimmed(1), "row3");
  cursorIs(24, 1);
}

TEST_F(ConsoleTest, WritingPastColumn80WrapsAndScrollsAtTheBottom) {
  console.moveCursor(24, 79);
  // The b fills column 80 and wraps at once, without waiting for another glyph. That scrolls row
  // 24 up, so both letters are found on row 23, from index 78.
  console.writeString("ab");
  cursorIs(24, 1);
  EXPECT_EQ(row(23).substr(78), "ab");
}

// A text written as one item lands exactly as its bytes written one by one
// (from column 1 the fit test never moves either), whatever bytes it holds.
TEST(ConsoleText, OneItemEqualsItsBytesOneByOne) {
  // A fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string text(rng() % 400, ' ');
    // About two bytes in three are letters; the rest are 0 to 39, which takes in the bell, tab,
    // line ends, form feed and cursor moves.
    for (char& c : text) c = static_cast<char>(rng() % 3 ? 'a' + rng() % 26 : rng() % 40);
    testing::FakeTerminal terminalA, terminalB;
    testing::FixedClock clockA, clockB;
    Console whole(terminalA, clockA), bytes(terminalB, clockB);
    const int row = static_cast<int>(rng() % 25) + 1;
    whole.moveCursor(row, 1);
    bytes.moveCursor(row, 1);
    whole.writeString(text);
    for (char c : text) bytes.writeString(std::string(1, c));
    for (int r = 1; r <= kScreenRows; ++r)
      ASSERT_EQ(whole.screen().rowText(r), bytes.screen().rowText(r));
    ASSERT_EQ(whole.screen().cursorRow, bytes.screen().cursorRow);
    ASSERT_EQ(whole.screen().cursorColumn, bytes.screen().cursorColumn);
  }
}

TEST_F(ConsoleTest, PollingAnEmptyKeyboardReturnsNothingAtOnce) {
  EXPECT_EQ(console.pollKey(), "");
  terminal.type("x");
  // A key text may hold a zero byte, so the length is given; one poll must return both bytes as
  // one key.
  terminal.type(std::string("\0;", 2));
  EXPECT_EQ(console.pollKey(), "x");
  EXPECT_EQ(console.pollKey(), std::string("\0;", 2));
  EXPECT_EQ(console.pollKey(), "");
}

// What the console gives for keys typed around a paste: every key typed one
// by one, in order, and nothing of the paste.
TEST(ConsolePaste, APasteIsDroppedWholeAndTheKeysAroundItAreKept) {
  const std::string starts(Terminal::kPasteStarts);
  const std::string ends(Terminal::kPasteEnds);
  struct Case {
    const char* name;
    std::vector<std::string> stream;
    std::vector<std::string> keys;
  } cases[] = {
      {"a paste alone", {starts, "t", "h", "\r", "l", "s", "\r", ends}, {}},
      {"keys typed before and after", {"x", starts, "n", "y", ends, "e"}, {"x", "e"}},
      {"two pastes", {starts, "n", ends, "q", starts, "y", ends}, {"q"}},
      {"a scan code inside a paste", {starts, std::string("\0;", 2), ends, "n"}, {"n"}},
      {"an end mark without a start", {ends, "n"}, {"n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal terminal(c.stream);
    FixedClock clock;
    Console console(terminal, clock);
    std::vector<std::string> keys;
    for (std::string key = console.pollKey(); !key.empty(); key = console.pollKey())
      keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(terminal.keysLeft(), 0u);
    EXPECT_EQ(terminal.beeps, 0);
  }
}

TEST_F(ConsoleTest, APasteStillArrivingIsDroppedAsItComes) {
  terminal.paste("");
  terminal.type(std::string(Terminal::kPasteStarts));
  terminal.type("N");
  EXPECT_EQ(console.pollKey(), "");  // the rest of the paste not there yet
  terminal.type("\r");
  terminal.type(std::string(Terminal::kPasteEnds));
  terminal.type("t");
  EXPECT_EQ(console.pollKey(), "t");
}

TEST_F(ConsoleTest, ABeepWhileOneSoundsWaitsForItToEnd) {
  console.beep();
  EXPECT_EQ(clock.slept, Clock::Duration::zero());
  clock.advance(std::chrono::milliseconds(100));
  console.beep();
  // The tone lasts 220 ms and 100 have passed, so the second beep sleeps the remaining 120.
  EXPECT_EQ(clock.slept, std::chrono::milliseconds(120));
  EXPECT_EQ(terminal.beeps, 2);
  clock.advance(std::chrono::milliseconds(500));
  console.beep();
  // slept is a running total: still 120 means that the third beep did not wait.
  EXPECT_EQ(clock.slept, std::chrono::milliseconds(120));
}

TEST_F(ConsoleTest, StoppingTheBeepOnlyStopsATheToneStillSounding) {
  console.beep();
  console.stopBeep();
  EXPECT_EQ(terminal.tonesStopped, 1);
  console.beep();
  // A second is well past the 220 ms tone, so stopBeep() must not reach the terminal and the count
  // stays at 1.
  clock.advance(std::chrono::seconds(1));
  console.stopBeep();
  EXPECT_EQ(terminal.tonesStopped, 1);
}

TEST_F(ConsoleTest, TheTerminalIsUpdatedCoalescedButAlwaysBeforeAKeyWait) {
  // A new console starts with an unshown screen; flushing it first keeps that repaint out of the
  // counts below.
  console.flush();
  const int before = terminal.shows;
  for (int i = 0; i < 1000; ++i) {
    console.moveCursor(14, 12);
    console.writeString("Resorting entry: ", Separator::EndLine);
  }
  EXPECT_EQ(terminal.shows, before);  // no time has passed
  // 20 ms is more than the 16 ms show interval, so the next clock reading allows one repaint, and
  // only one, as the clock then stands still.
  clock.advance(std::chrono::milliseconds(20));
  for (int i = 0; i < 8; ++i) {  // the clock is read every few lines
    console.moveCursor(14, 12);
    console.writeString("Resorting entry: ", Separator::EndLine);
  }
  EXPECT_EQ(terminal.shows, before + 1);
  console.moveCursor(1, 1);
  console.writeString("x");
  // The x is still unshown because no time has passed since the last repaint; polling brings the
  // terminal up to date before it looks for a key.
  console.pollKey();
  EXPECT_EQ(terminal.shows, before + 2);
  EXPECT_EQ(terminal.lastShown.rowText(1)[0], 'x');
  console.pollKey();
  EXPECT_EQ(terminal.shows, before + 2);  // nothing new to show
}

}  // namespace
}  // namespace korbilan
