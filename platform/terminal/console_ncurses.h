// SPDX-License-Identifier: MIT
// The real terminal through ncursesw: the screen model drawn at the top left
// in PC colours and glyphs, the keyboard raw and unechoed, the bell or the
// console's tone. Start and stop are one pair: the destructor gives the
// terminal back with the last screen left in view.
#pragma once

#include <termios.h>

#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "services/console.h"

typedef struct screen SCREEN;

namespace korbilan {

struct TerminalUnusable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class NcursesTerminal final : public Terminal {
 public:
  // Throws TerminalUnusable, with the terminal restored, when it is smaller
  // than the screen or cannot be driven.
  NcursesTerminal();
  ~NcursesTerminal() override;

  void show(const Screen& screen) override;
  std::string readKey() override;
  void waitForKey() override;
  void tone() override;
  void stopTone() override;

 private:
  std::optional<std::string> fetchKey(int timeoutMs);
  static void hangUpIfGone();
  // Brings the terminal to screen; previous, when given, is what it shows now.
  void paint(const Screen& screen, const Screen* previous);
  // Where the shell goes on after the run, rows and columns from 0; a row
  // past the window's last when the run keeps all of it.
  struct Place {
    int row;
    int column;
  };
  static Place placeAfterTheRun(const Screen& screen);
  void eraseFrom(int row);
  void resized();
  std::string signalEndingBytes(const Screen& screen) const;
  static bool tooSmall();
  short pairFor(int foreground, int background);

  SCREEN* session_ = nullptr;
  termios savedModes_{};
  bool utf8_ = false;
  bool colours_ = false;
  bool defaultColours_ = false;  // the terminal has default colours of its own
  int toneConsole_ = -1;
  // The key codes given to the terminal's paste marks; -1 for none.
  int pasteStarts_ = -1;
  int pasteEnds_ = -1;
  // Registrations with the fatal-signal cleanup.
  int restoreSlot_ = -1;
  std::string resetBytes_;  // the modes the program set, undone
  int resetSlot_ = -1;
  int toneSlot_ = -1;
  std::optional<Screen> last_;  // a copy: the console may be gone at the end
  std::deque<std::string> pending_;
  std::map<std::pair<int, int>, short> pairs_;
};

}  // namespace korbilan
