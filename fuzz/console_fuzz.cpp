// SPDX-License-Identifier: MIT
// The print items and the console's byte table on any sequence of operations
// and bytes, on the screen and the printer alike: the cursor never leaves the
// screen, the printer column stays on the line, and nothing reads out of
// bounds (the sanitizers watch that).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/console.h"
#include "services/failure.h"
#include "services/printer.h"
#include "testing/fake_printer_port.h"
#include "testing/fake_terminal.h"
#include "testing/fixed_clock.h"

namespace {

using korbilan::OutputChannel;
using korbilan::Separator;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int word() { return static_cast<std::int16_t>(byte() | byte() << 8); }
  std::string text() {
    std::string out;
    for (int n = byte() % 100; n > 0 && !done(); --n) out += static_cast<char>(byte());
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void require(bool condition) {
  if (!condition) std::abort();
}

// Applies one operation that both channels have.
void apply(OutputChannel& channel, std::uint8_t op, Reader& in) {
  const auto separator = static_cast<Separator>(op % 3);
  switch (op / 3 % 6) {
    case 0:
      channel.writeString(in.text(), separator);
      break;
    case 1:
      channel.writeNumber(in.word(), separator);
      break;
    case 2:
      channel.writePicture(op & 0x80 ? "###########  " : "###### ", in.word(), separator);
      break;
    case 3:
      channel.tabTo(in.word());
      break;
    case 4:
      channel.spaces(in.word());
      break;
    default:
      channel.lineEnd();
      break;
  }
}

}  // namespace

// The entry point libFuzzer calls; its name is not ours to choose.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korbilan::testing::FakeTerminal terminal;
  korbilan::testing::FixedClock clock;
  korbilan::Console console(terminal, clock);
  korbilan::testing::FakePrinterPort port;
  korbilan::Printer printer(port);
  Reader in(data, size);
  while (!in.done()) {
    const std::uint8_t op = in.byte();
    try {
      if (op >= 0xF0) {
        console.moveCursor(in.byte() % 30 - 2, in.byte() % 90 - 5);
      } else if (op >= 0xE8) {
        console.setColours(in.byte() % 40 - 4, in.byte() % 20 - 2, in.byte() % 20 - 2);
      } else if (op >= 0xE0) {
        console.clear();
      } else {
        Reader copy = in;
        apply(console, op, in);
        apply(printer, op, copy);
      }
    } catch (const korbilan::Failure& failure) {
      require(failure.code == korbilan::ErrorCode::IllegalFunctionCall);
    }
    const korbilan::Screen& screen = console.screen();
    require(screen.cursorRow >= 1 && screen.cursorRow <= korbilan::kScreenRows);
    require(screen.cursorColumn >= 1 && screen.cursorColumn <= korbilan::kScreenColumns);
    require(printer.column() >= 1 && printer.column() <= korbilan::kLineWidth);
  }
  return 0;
}
