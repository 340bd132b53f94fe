// SPDX-License-Identifier: MIT
// The 25x80 colour text screen, the keyboard and the speaker. The screen model
// here is the truth: every byte changes the model first, and the Terminal only
// shows the model, coalesced, so it can always be repainted from it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "services/clock.h"
#include "services/print_format.h"

namespace korbilan {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kScrollingRows = 24;  // row 25 is reached only by moving there

struct Cell {
  unsigned char glyph = ' ';
  unsigned char foreground = 7;
  unsigned char background = 0;
};

// Glyphs and colours are kept in planes of their own, so that a run of text
// is stored with one copy and one fill each.
struct Screen {
  using Plane = std::array<std::array<unsigned char, kScreenColumns>, kScreenRows>;

  Plane glyphs{};
  Plane foregrounds{};
  Plane backgrounds{};
  int border = 0;  // 0-15, already brightened by the background's fourth bit
  int cursorRow = 1;
  int cursorColumn = 1;

  Screen();
  Cell at(int row, int column) const {
    const auto r = static_cast<std::size_t>(row - 1);
    const auto c = static_cast<std::size_t>(column - 1);
    return Cell{glyphs[r][c], foregrounds[r][c], backgrounds[r][c]};
  }
  // The glyph bytes of a row, all 80 of them.
  std::string rowText(int row) const;
  // The rows an ending leaves as they are: up to the lowest row holding
  // text or the cursor; none when the screen is nothing but blank white on
  // black, as the normal ending leaves it.
  int rowsToKeep() const;
  // The lowest row holding text; 0 for none.
  int lastTextRow() const;
  // Cells row/column onwards, count of them, become text in these colours.
  void fill(int row, int column, const unsigned char* text, std::size_t count,
            unsigned char foreground, unsigned char background);
  void fillRow(int row, unsigned char foreground, unsigned char background);
  void copyRow(int from, int to);
};

// The real terminal behind the console. Real: console_ncurses.cpp; tests:
// testing/fake_terminal.h, which plays scripted keys and counts beeps.
class Terminal {
 public:
  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  virtual ~Terminal() = default;

  // What readKey gives for the marks a terminal in bracketed paste mode sends
  // around pasted text: no key has either text.
  static constexpr std::string_view kPasteStarts{"\0\xfe", 2};
  static constexpr std::string_view kPasteEnds{"\0\xff", 2};

  virtual void show(const Screen& screen) = 0;
  // One key text, or "" at once when none is waiting. Pasted text comes
  // between kPasteStarts and kPasteEnds, where the terminal marks it.
  virtual std::string readKey() = 0;
  // Sleeps until something happens (a key arrives, without consuming it,
  // the window changes, the terminal goes) and returns.
  virtual void waitForKey() = 0;
  // Starts an 800 Hz tone of about 0.22 s (or rings the bell) and returns.
  virtual void tone() = 0;
  virtual void stopTone() = 0;
};

class Console final : public OutputChannel {
 public:
  static constexpr int kToneHz = 800;
  static constexpr Clock::Duration kToneLength = std::chrono::milliseconds(220);
  static constexpr Clock::Duration kShowInterval = std::chrono::milliseconds(16);

  // Whether anyone will ever see the screen: a console nobody sees keeps no
  // screen model, and its writes cost nothing.
  enum class Seen { Yes, Never };

  Console(Terminal& terminal, Clock& clock, Seen seen = Seen::Yes);

  void setColours(int foreground, int background, int border);
  void clear();
  void moveCursor(int row, int column);
  // The next key typed, or "" when none is waiting. Pasted text is no key:
  // it is dropped whole, so a paste answers no question.
  std::string pollKey();
  // Sleeps until a key may be waiting; the caller polls again.
  void waitForKey();
  void beep();
  void stopBeep();
  // Brings the terminal up to date now.
  void flush();

  const Screen& screen() const { return screen_; }
  // Whether anything written here will ever be shown.
  bool seen() const { return seen_; }
  int column() const override { return screen_.cursorColumn; }

 protected:
  bool discards() const override { return !seen_; }
  void putByte(unsigned char byte) override;
  void putText(std::string_view text) override;
  void putLineEnd() override;

 private:
  void putGlyph(unsigned char glyph);
  void advance();
  void scrollIfPastBottom();
  void changed();

  Terminal& terminal_;
  Clock& clock_;
  const bool seen_;
  Screen screen_;
  unsigned char foreground_ = 7;
  unsigned char background_ = 0;
  bool dirty_ = true;
  bool pasting_ = false;  // between the marks of a paste
  unsigned changes_ = 0;
  Clock::TimePoint lastShown_{};
  Clock::TimePoint toneEnds_{};
};

}  // namespace korbilan
