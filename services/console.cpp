// SPDX-License-Identifier: MIT
#include "services/console.h"

#include <algorithm>

#include "services/failure.h"

namespace korbilan {

Screen::Screen() {
  for (int row = 1; row <= kScreenRows; ++row) fillRow(row, 7, 0);
}

std::string Screen::rowText(int row) const {
  const auto& line = glyphs[static_cast<std::size_t>(row - 1)];
  return std::string(line.begin(), line.end());
}

int Screen::lastTextRow() const {
  for (int row = kScreenRows; row >= 1; --row) {
    const auto& line = glyphs[static_cast<std::size_t>(row - 1)];
    for (const unsigned char glyph : line) {
      if (glyph != ' ' && glyph != 0) return row;
    }
  }
  return 0;
}

int Screen::rowsToKeep() const {
  int lowest = 0;
  bool plain = true;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell cell = at(row, column);
      const bool blank = cell.glyph == ' ' || cell.glyph == 0;
      if (!blank) lowest = row;
      if (!blank || cell.foreground != 7 || cell.background != 0) plain = false;
    }
  }
  if (plain) return 0;
  return std::max(lowest, cursorRow);
}

void Screen::fill(int row, int column, const unsigned char* text, std::size_t count,
                  unsigned char foreground, unsigned char background) {
  const auto r = static_cast<std::size_t>(row - 1);
  const auto c = static_cast<std::ptrdiff_t>(column - 1);
  std::copy_n(text, count, glyphs[r].begin() + c);
  std::fill_n(foregrounds[r].begin() + c, count, foreground);
  std::fill_n(backgrounds[r].begin() + c, count, background);
}

void Screen::fillRow(int row, unsigned char foreground, unsigned char background) {
  const auto r = static_cast<std::size_t>(row - 1);
  glyphs[r].fill(' ');
  foregrounds[r].fill(foreground);
  backgrounds[r].fill(background);
}

void Screen::copyRow(int from, int to) {
  const auto f = static_cast<std::size_t>(from - 1);
  const auto t = static_cast<std::size_t>(to - 1);
  glyphs[t] = glyphs[f];
  foregrounds[t] = foregrounds[f];
  backgrounds[t] = backgrounds[f];
}

// The first show waits for the opening screen to be drawn, or for a key wait.
Console::Console(Terminal& terminal, Clock& clock, Seen seen)
    : terminal_(terminal), clock_(clock), seen_(seen == Seen::Yes), lastShown_(clock.now()) {}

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
  for (int row = 1; row <= kScreenRows; ++row) screen_.fillRow(row, foreground_, background_);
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
  dirty_ = true;  // shown with the text that follows, or at the next key wait
}

std::string Console::pollKey() {
  flush();
  for (;;) {
    std::string key = terminal_.readKey();
    if (key.empty()) return key;
    if (key == Terminal::kPasteStarts) {
      pasting_ = true;
    } else if (key == Terminal::kPasteEnds) {
      pasting_ = false;
    } else if (!pasting_) {
      return key;
    }
  }
}

void Console::waitForKey() {
  flush();
  terminal_.waitForKey();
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
  // Work in progress reaches the terminal at most about 60 times a second;
  // the clock is asked only every few lines, as the sort writes thousands.
  if (++changes_ % 8 == 0 && clock_.now() - lastShown_ >= kShowInterval) flush();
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
        putGlyph(' ');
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
      putGlyph(byte);
      break;
  }
}

void Console::putText(std::string_view text) {
  // Every control byte is below 32: bytes from 32 up are drawn as they are.
  auto drawnAsIs = [](char byte) { return static_cast<unsigned char>(byte) >= 32; };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!drawnAsIs(text[i])) {
      putByte(static_cast<unsigned char>(text[i++]));
      continue;
    }
    // A run of drawn bytes, up to the end of the row, stored in one sweep.
    const int room = kScreenColumns - screen_.cursorColumn + 1;
    const std::size_t limit = std::min(text.size(), i + static_cast<std::size_t>(room));
    std::size_t end = i;
    while (end < limit && drawnAsIs(text[end])) ++end;
    screen_.fill(screen_.cursorRow, screen_.cursorColumn,
                 reinterpret_cast<const unsigned char*>(text.data() + i), end - i, foreground_,
                 background_);
    dirty_ = true;
    // The last cell written; advancing from it wraps and scrolls as one byte would.
    screen_.cursorColumn += static_cast<int>(end - i) - 1;
    i = end;
    advance();
  }
}

void Console::putGlyph(unsigned char glyph) {
  screen_.fill(screen_.cursorRow, screen_.cursorColumn, &glyph, 1, foreground_, background_);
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
  for (int row = 1; row < kScrollingRows; ++row) screen_.copyRow(row + 1, row);
  screen_.fillRow(kScrollingRows, foreground_, background_);
  screen_.cursorRow = kScrollingRows;
  dirty_ = true;
}

}  // namespace korbilan
