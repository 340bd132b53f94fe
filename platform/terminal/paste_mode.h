// SPDX-License-Identifier: MIT
// The terminal's bracketed paste mode: the bytes that turn it on and off and
// that mark a paste, and what every ending does so that nothing of a paste
// reaches the shell. The console drops the pasted keys themselves; this part
// knows only whether a paste is under way. Its state is static, so that the
// fatal-signal cleanup can end the mode too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korbilan::paste_mode {

struct Marks {
  std::string on;      // the terminal starts marking pastes
  std::string off;     // and stops
  std::string starts;  // what it sends before pasted text
  std::string ends;    // and after it
};

// The marks a terminal type uses: those of its own terminfo entry when it
// has all four, the xterm form for a type of the xterm, tmux or screen kind
// (screen's entry lacks them, though both multiplexers mark pastes), none
// for any other type, whose pastes stay keys.
std::optional<Marks> marksFor(std::string_view type, const Marks& entry);

// Asks the terminal on output to mark pastes, until end().
void begin(int input, int output, const Marks& marks);
// A start mark, or an end mark, was read from input.
void pasteStarted();
void pasteEnded();
// Stops the marking, then drops what input still holds when a paste is
// under way or waiting there (the rest of it too, as it arrives); other
// waiting input is given back for the next reader. Async-signal-safe;
// does nothing without a begin, or a second time.
void end();

}  // namespace korbilan::paste_mode
