// SPDX-License-Identifier: MIT
#include "services/printer.h"

#include <gtest/gtest.h>

#include "services/failure.h"
#include "testing/fake_printer_port.h"
#include "testing/helpers.h"

namespace korbilan {
namespace {

using testing::failureOf;

using testing::FakePrinterPort;

TEST(Printer, LineEndIsCarriageReturnAndLineFeed) {
  FakePrinterPort port;
  Printer printer(port);
  printer.lineEnd();
  EXPECT_EQ(port.bytes, "\r\n");
  printer.writeString("ab", Separator::EndLine);
  // The port's bytes add up over the test, so the first line end is still in front.
  EXPECT_EQ(port.bytes, "\r\nab\r\n");
}

// The form feed is below 32 and leaves the column alone; the line end after it returns the column
// to 1.
TEST(Printer, PageBreakIsFormFeedThenLineEnd) {
  FakePrinterPort port;
  Printer printer(port);
  printer.writeString("x");
  printer.formFeed();
  printer.lineEnd();
  EXPECT_EQ(port.bytes, "x\f\r\n");
}

TEST(Printer, ACarriageReturnInsideATextGetsItsLineFeedAndResetsTheColumn) {
  FakePrinterPort port;
  Printer printer(port);
  printer.writeString("abc\rde");
  EXPECT_EQ(port.bytes, "abc\r\nde");
  EXPECT_EQ(printer.column(), 3);
}

// Only a and 0xE9 are 32 or above, so the count is 2 and the next column 3.
TEST(Printer, OnlyPrintableBytesCountAsColumns) {
  FakePrinterPort port;
  Printer printer(port);
  printer.writeString(std::string("a\0\x1b\f\xe9", 5));
  EXPECT_EQ(printer.column(), 3);
}

// The 80th byte brings its own line end and the separator adds another, hence the empty line.
TEST(Printer, ALineEndFollowsTheEightiethColumnAtOnce) {
  FakePrinterPort port;
  Printer printer(port);
  printer.writeString(std::string(80, 'x'), Separator::EndLine);
  EXPECT_EQ(port.bytes, std::string(80, 'x') + "\r\n\r\n");
}

TEST(Printer, OnAPortThatShowsGlyphsOnlyTheLayoutMovesThePaper) {
  FakePrinterPort port;
  port.showGlyphs();
  Printer printer(port);
  printer.writeString("ab\rc\nd\fe\x1b", Separator::EndLine);
  printer.formFeed();
  // Each byte of the text once, as it is, and a column each; the line end
  // and the form feed as layout.
  EXPECT_EQ(port.bytes, "ab\rc\nd\fe\x1b\r\n\f");
  EXPECT_EQ(port.layout, ".........LLL");
  printer.writeString(std::string(79, 'x') + "\r");
  EXPECT_EQ(port.layout.substr(12), std::string(80, '.') + "LL");
  EXPECT_EQ(printer.column(), 1);
}

TEST(Printer, StatusAfterEachByteDecides) {
  struct Case {
    const char* name;
    PortStatus status;
    std::optional<ErrorCode> code;
  } cases[] = {
      {"i/o error with paper out", {true, true, false}, ErrorCode::OutOfPaper},
      {"i/o error", {true, false, false}, ErrorCode::DeviceFault},
      {"i/o error wins over time-out", {true, false, true}, ErrorCode::DeviceFault},
      {"time-out", {false, false, true}, ErrorCode::DeviceTimeout},
      {"paper out alone is accepted", {false, true, false}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePrinterPort port;
    // The third byte is recorded before its status is judged, so c is on the port when the failure
    // stops the rest.
    port.failFrom(3, c.status);
    Printer printer(port);
    EXPECT_EQ(failureOf([&] { printer.writeString("abcdef"); }), c.code);
    // Nothing after the failing byte.
    EXPECT_EQ(port.bytes, c.code ? "abc" : "abcdef");
  }
}

// The port's presence is asked before a byte is sent or a flush passed on, so nothing is recorded.
TEST(Printer, NoPortFailsTheFirstPrintOperation) {
  FakePrinterPort port(false);
  Printer printer(port);
  EXPECT_EQ(failureOf([&] { printer.lineEnd(); }), ErrorCode::DeviceUnavailable);
  EXPECT_EQ(failureOf([&] { printer.flush(); }), ErrorCode::DeviceUnavailable);
  EXPECT_EQ(port.bytes, "");
}

}  // namespace
}  // namespace korbilan
