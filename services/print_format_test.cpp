// SPDX-License-Identifier: MIT
#include "services/print_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace korbilan {
namespace {

// A channel that records what it writes, "\n" for each line end.
class Tape final : public OutputChannel {
 public:
  // Starting in mid-line spares a case the bytes that would bring it there, so the expected text
  // holds the item's output alone.
  explicit Tape(int startColumn) : column_(startColumn) {}
  int column() const override { return column_; }
  std::string text;

 protected:
  void putByte(unsigned char byte) override {
    text += static_cast<char>(byte);
    // The wrap comes with the 80th byte, not before the 81st: ABCDE from column 76 is followed by
    // a line end at once and leaves column 1.
    if (++column_ > kLineWidth) putLineEnd();
  }
  void putLineEnd() override {
    text += '\n';
    column_ = 1;
  }

 private:
  int column_;
};

// One item, run on a fresh tape from startColumn, with the bytes and the column it must leave.
struct Case {
  const char* name;
  int startColumn;
  std::function<void(OutputChannel&)> item;
  std::string expected;
  int endColumn;
};

// Two cases show the fit test apart: 12 as a number from column 78 is four wide with three columns
// left, so it moves to a fresh line, while the picture from 75 stays, puts its 5 in column 80 and
// its blank on the next line.
TEST(PrintItems, WrapZoneTabAndNumberItemsLandInTheirColumns) {
  // 75 characters; from column 12 only 69 are left, so the text moves down and ends with column 76
  // next.
  const std::string prompt75 =
      "SELECT:    Sort by  N(ame)  or  by T(elephone number)  or  E(xit to DOS) ? ";
  // From column 29 it fills up to 53, and three blanks lead from 54 to the zone at 57.
  const std::string name25(25, 'A');
  const Case cases[] = {
      {"a text too long for the rest of the line starts a new one", 12,
       [&](OutputChannel& c) { c.writeString(prompt75); }, "\n" + prompt75, 76},
      {"a text exactly filling the rest stays", 76,
       [](OutputChannel& c) { c.writeString("ABCDE"); }, "ABCDE\n", 1},
      {"a text longer than a line at column 1 wraps on", 1,
       [](OutputChannel& c) { c.writeString(std::string(85, 'x')); },
       std::string(80, 'x') + "\n" + std::string(5, 'x'), 6},
      {"zone after a 25-character text ending in 53 reaches 57", 29,
       [&](OutputChannel& c) { c.writeString(name25, Separator::Zone); }, name25 + "   ", 57},
      {"zone at column 57 is a line end", 57,
       [](OutputChannel& c) { c.writeString("", Separator::Zone); }, "\n", 1},
      {"zone from column 1 reaches 15", 1,
       [](OutputChannel& c) { c.writeString("", Separator::Zone); }, std::string(14, ' '), 15},
      {"number 1 takes 3 columns", 1, [](OutputChannel& c) { c.writeNumber(1); }, " 1 ", 4},
      {"number 10 takes 4 columns", 1, [](OutputChannel& c) { c.writeNumber(10); }, " 10 ", 5},
      {"number 200 takes 5 columns", 1, [](OutputChannel& c) { c.writeNumber(200); }, " 200 ", 6},
      {"negative number has its sign", 1, [](OutputChannel& c) { c.writeNumber(-3); }, "-3 ", 4},
      {"number fit test counts the trailing blank", 78, [](OutputChannel& c) { c.writeNumber(12); },
       "\n 12 ", 5},
      {"tab to 41 from 39", 39, [](OutputChannel& c) { c.tabTo(41); }, "  ", 41},
      {"tab to 41 from 45 goes to the next line", 45, [](OutputChannel& c) { c.tabTo(41); },
       "\n" + std::string(40, ' '), 41},
      {"tab to the current column writes nothing", 41, [](OutputChannel& c) { c.tabTo(41); }, "",
       41},
      {"tab to 81 targets column 1", 5, [](OutputChannel& c) { c.tabTo(81); }, "\n", 1},
      {"tab to 0 targets column 1", 1, [](OutputChannel& c) { c.tabTo(0); }, "", 1},
      {"picture with 7", 1, [](OutputChannel& c) { c.writePicture("###########  ", 7); },
       std::string(10, ' ') + "7  ", 14},
      {"picture with -300", 1, [](OutputChannel& c) { c.writePicture("###### ", -300); }, "  -300 ",
       8},
      {"picture with 0", 1, [](OutputChannel& c) { c.writePicture("###### ", 0); }, "     0 ", 8},
      {"picture too narrow marks the overflow", 1,
       [](OutputChannel& c) { c.writePicture("### ", 12345); }, "%12345 ", 8},
      {"picture is not moved by the fit test", 75,
       [](OutputChannel& c) { c.writePicture("###### ", 5); }, "     5\n ", 2},
      {"negative blank count writes nothing", 10, [](OutputChannel& c) { c.spaces(-3); }, "", 10},
      {"blank count is taken modulo 80", 1, [](OutputChannel& c) { c.spaces(83); }, "   ", 4},
      {"80 blanks write nothing", 1, [](OutputChannel& c) { c.spaces(80); }, "", 1},
      {"end-line separator", 5, [](OutputChannel& c) { c.writeString("ab", Separator::EndLine); },
       "ab\n", 1},
      {"a text ending in column 80 then a line end leaves an empty line", 71,
       [](OutputChannel& c) { c.writeString("0123456789", Separator::EndLine); }, "0123456789\n\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tape tape(c.startColumn);
    c.item(tape);
    EXPECT_EQ(tape.text, c.expected);
    // The column is checked besides the text, since a wrong count would show only in the item
    // after it.
    EXPECT_EQ(tape.column(), c.endColumn);
  }
}

// Zero takes a blank in the sign position, as positive numbers do.
TEST(PrintItems, NumberTextHandlesTheExtremes) {
  EXPECT_EQ(numberText(0), " 0 ");
  EXPECT_EQ(numberText(-32768), "-32768 ");
  EXPECT_EQ(numberText(32767), " 32767 ");
}

TEST(PrintItems, PictureFarTooNarrowSwitchesToExponentForm) {
  // Nine digits in one position are eight too many, past the four that a percent sign alone may
  // mark; the mantissa is rounded to six decimals and the literal blank kept.
  EXPECT_EQ(pictureText("# ", 123456789), "%1.234568E+08 ");
}

}  // namespace
}  // namespace korbilan
