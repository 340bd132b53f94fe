#include "services/console.h"

#include "services/failure.h"

namespace korbilan {

std::string Screen::rowText(int row) const {
  std::string text;
  for (const Cell& cell : cells[row - 1]) text += static_cast<char>(cell.glyph);
  return text;
}

Console::Console(Terminal& terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}

void Console::setColours(int foreground, int background, int border) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15 || border < 0 ||
      border > 15) {
    fail(ErrorCode::IllegalFunctionCall);
  }
  foreground_ = static_cast<unsigned char>(foreground);
  background_ = static_cast<unsigned char>(background & 7);
  screen_.border = border | (background & 8);
  changed();
}

void Console::clear() {
  for (auto& row : screen_.cells) row.fill(Cell{' ', foreground_, background_});
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
  changed();
}

void Console::moveCursor(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    fail(ErrorCode::IllegalFunctionCall);
  }
  screen_.cursorRow = row;
  screen_.cursorColumn = column;
  changed();
}

std::string Console::pollKey() {
  flush();
  return terminal_.readKey();
}

void Console::idle() {
  flush();
  terminal_.waitForKey(kIdleWait);
}

void Console::beep() {
  const Clock::TimePoint now = clock_.now();
  // A tone still sounding is let finish before the next one starts.
  if (now < toneEnds_) clock_.sleepFor(toneEnds_ - now);
  flush();
  terminal_.tone();
  toneEnds_ = clock_.now() + kToneLength;
}

void Console::stopBeep() {
  if (clock_.now() < toneEnds_) terminal_.stopTone();
  toneEnds_ = {};
}

void Console::flush() {
  if (!dirty_) return;
  terminal_.show(screen_);
  dirty_ = false;
  lastShown_ = clock_.now();
}

void Console::changed() {
  dirty_ = true;
  // Work in progress reaches the terminal at most about 60 times a second.
  if (clock_.now() - lastShown_ >= kShowInterval) flush();
}

void Console::putByte(unsigned char byte) {
  switch (byte) {
    case 7:  // bell
      // A bell byte inside a record must not stall the run behind the tone
      // queue (thousands of exchanges each show the name): while a tone still
      // sounds, a bell byte adds nothing. The beep operation itself waits.
      if (clock_.now() >= toneEnds_) beep();
      break;
    case 9:  // tab: blanks up to the next column 8k+1, at least one
      do {
        draw(' ');
      } while ((screen_.cursorColumn - 1) % 8 != 0);
      break;
    case 10:  // line feed
    case 13:  // carriage return
      putLineEnd();
      break;
    case 12:  // form feed clears the screen
      clear();
      break;
    case 28:  // cursor right, wrapping like a written character
      advance();
      break;
    case 29:  // cursor left, back onto the row above; stops at the home cell
      if (screen_.cursorColumn > 1) {
        --screen_.cursorColumn;
      } else if (screen_.cursorRow > 1) {
        --screen_.cursorRow;
        screen_.cursorColumn = kScreenColumns;
      }
      break;
    default:
      draw(byte);
      break;
  }
}

void Console::draw(unsigned char glyph) {
  screen_.cells[screen_.cursorRow - 1][screen_.cursorColumn - 1] =
      Cell{glyph, foreground_, background_};
  dirty_ = true;
  advance();
}

void Console::advance() {
  if (++screen_.cursorColumn > kScreenColumns) {
    screen_.cursorColumn = 1;
    ++screen_.cursorRow;
    scrollIfPastBottom();
  }
}

void Console::putLineEnd() {
  screen_.cursorColumn = 1;
  ++screen_.cursorRow;
  scrollIfPastBottom();
  changed();
}

void Console::scrollIfPastBottom() {
  // Leaving row 24 or row 25 scrolls rows 1-24; row 25 itself never moves.
  if (screen_.cursorRow <= kScrollingRows) return;
  for (int row = 0; row + 1 < kScrollingRows; ++row) {
    screen_.cells[row] = screen_.cells[row + 1];
  }
  screen_.cells[kScrollingRows - 1].fill(Cell{' ', foreground_, background_});
  screen_.cursorRow = kScrollingRows;
  dirty_ = true;
}

}  // namespace korbilan
