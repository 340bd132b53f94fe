// SPDX-License-Identifier: MIT
#include "platform/terminal/console_ncurses.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process/fatal_signals.h"
#include "platform/terminal/console_tone.h"
#include "platform/terminal/paste_mode.h"
#include "services/cp437.h"
#include "services/fitted_text.h"
#include "services/outside_text.h"

namespace korbilan {
namespace {

// The screen is 25 rows, but a run writes only rows 1-22 (rows below are
// reached only by line ends inside a name), so tmux's 80x23 pane in an
// 80x24 terminal, and an 80x22 window, show all of it; rows of the screen
// below the window are not shown.
constexpr int kSmallestRows = 22;
const std::string kSmallestWindow =
    std::to_string(kScreenColumns) + "x" + std::to_string(kSmallestRows);

// PC colour order to curses colour numbers (the PC puts blue first).
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

// The modes to give back should a fatal signal end the run: the handler can
// reach only what it is handed in advance.
termios modesAtStart;
void restoreModes(int fd) {
  // While the modes are still raw, so that what waits can be read at once.
  paste_mode::end();
  tcsetattr(fd, TCSANOW, &modesAtStart);
}

bool isUsable(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<char*>(-1);
}

std::string capability(const char* name) {
  char* value = tigetstr(name);
  return isUsable(value) ? std::string(value) : std::string();
}

// Leave the alternate screen for good, so the last screen stays after exit.
// Clearing the library's own copies of smcup and rmcup is the one way that
// works: assigning the terminfo variables changes a copy it never reads.
void keepLastScreen() {
  refresh();
  char* rmcup = tigetstr("rmcup");
  if (isUsable(rmcup)) {
    putp(rmcup);
    std::fflush(stdout);
    *rmcup = '\0';
  }
  char* smcup = tigetstr("smcup");
  if (isUsable(smcup)) *smcup = '\0';
  clearok(curscr, TRUE);
}

// Keys without a character code, and the PC scan code each reports.
struct ScanCode {
  int key;
  int scan;
};
const ScanCode kScanCodes[] = {
    {KEY_F(11), 133}, {KEY_F(12), 134}, {KEY_HOME, 71}, {KEY_A1, 71},    {KEY_UP, 72},
    {KEY_PPAGE, 73},  {KEY_A3, 73},     {KEY_LEFT, 75}, {KEY_B2, 76},    {KEY_RIGHT, 77},
    {KEY_END, 79},    {KEY_C1, 79},     {KEY_DOWN, 80}, {KEY_NPAGE, 81}, {KEY_C3, 81},
    {KEY_IC, 82},     {KEY_DC, 83},     {KEY_BTAB, 15},
};

// A key code no key of the terminal's has, for a sequence of our own.
int unusedKeyCode() {
  for (int code = KEY_MAX + 1;; ++code) {
    char* bound = keybound(code, 0);
    if (bound == nullptr) return code;
    std::free(bound);
  }
}

std::string scan(int value) { return std::string{'\0', static_cast<char>(value)}; }

// Alt with a character: the PC's key text for it, a zero byte and the scan
// code of the key (letters by their place on the keyboard; digits 120-129).
std::string altKey(wint_t character) {
  constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr int kFirstScan[] = {16, 30, 44};
  const wint_t lower = character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character;
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    const auto at = kRows[row].find(static_cast<char>(lower));
    if (lower < 0x80 && at != std::string_view::npos)
      return scan(kFirstScan[row] + static_cast<int>(at));
  }
  if (character >= '1' && character <= '9') return scan(120 + static_cast<int>(character - '1'));
  if (character == '0') return scan(129);
  return scan(0);  // some other Alt key: still a key, and never a letter
}

std::string scanCode(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(10)) return scan(59 + code - KEY_F(1));
  if (code >= KEY_F(13) && code <= KEY_F(22)) return scan(84 + code - KEY_F(13));
  if (code >= KEY_F(25) && code <= KEY_F(34)) return scan(94 + code - KEY_F(25));
  if (code == KEY_ENTER) return "\r";
  if (code == KEY_BACKSPACE) return "\b";
  for (const ScanCode& entry : kScanCodes) {
    if (entry.key == code) return scan(entry.scan);
  }
  return scan(0);  // still a key, and never a letter
}

}  // namespace

NcursesTerminal::NcursesTerminal() {
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  tcgetattr(STDIN_FILENO, &savedModes_);
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    throw TerminalUnusable(
        "TERM is not set, so the terminal's type is not known; run it as "
        "TERM=xterm-256color korbilan");
  }
  const std::string named = type;
  // Control bytes spelled out, and a name too long for a line cut short.
  const std::string shown = shortenedTo(quotedOutsideText(named), 40);
  use_extended_names(TRUE);  // the paste marks are extended capabilities
  session_ = newterm(nullptr, stdout, stdin);
  if (session_ == nullptr) {
    throw TerminalUnusable("the terminal type TERM=" + shown +
                           " is not known here; run it as TERM=xterm-256color korbilan, or "
                           "install the terminal's terminfo package (such as kitty-terminfo "
                           "or foot-terminfo)");
  }
  std::string refusal;
  if (capability("cup").empty()) {
    refusal = "the terminal type TERM=" + shown +
              " cannot move the cursor; run it in a terminal that can, such as "
              "TERM=xterm-256color korbilan";
  } else if (tooSmall()) {
    refusal = "the window is " + std::to_string(COLS) + "x" + std::to_string(LINES) +
              "; it needs at least " + kSmallestWindow + ": make it larger";
  }
  if (!refusal.empty()) {
    endwin();
    delscreen(session_);
    session_ = nullptr;
    throw TerminalUnusable(refusal);
  }
  raw();
  noecho();
  nonl();  // Enter must arrive as 13
  keypad(stdscr, TRUE);
  set_escdelay(50);
  typeahead(-1);  // typed-ahead keys must not hold back the progress rows
  // NO_COLOR asks for the terminal's own colours throughout.
  const char* noColour = std::getenv("NO_COLOR");
  if (has_colors() && (noColour == nullptr || *noColour == '\0')) {
    start_color();
    defaultColours_ = use_default_colors() == OK;
    colours_ = true;
  }
  keepLastScreen();
  modesAtStart = savedModes_;
  restoreSlot_ = fatal_signals::addStop(restoreModes, STDIN_FILENO);
  resetBytes_ = capability("sgr0") + capability("cnorm") + capability("rmkx");
  resetSlot_ = fatal_signals::addWrite(STDOUT_FILENO, resetBytes_);
  if (console_tone::available(STDIN_FILENO)) {
    toneConsole_ = STDIN_FILENO;
    toneSlot_ = fatal_signals::addStop(console_tone::stop, toneConsole_);
  }
  // Pastes marked, so that the console can tell them from keys; after the
  // modes' registration, whose cleanup ends the marking again.
  const paste_mode::Marks entry{capability("BE"), capability("BD"), capability("PS"),
                                capability("PE")};
  if (const auto marks = paste_mode::marksFor(named, entry)) {
    pasteStarts_ = unusedKeyCode();
    define_key(marks->starts.c_str(), pasteStarts_);
    pasteEnds_ = unusedKeyCode();
    define_key(marks->ends.c_str(), pasteEnds_);
    paste_mode::begin(STDIN_FILENO, STDOUT_FILENO, *marks);
  }
}

NcursesTerminal::~NcursesTerminal() {
  if (session_ == nullptr) return;
  stopTone();
  paste_mode::end();
  // A window too small for the screen is given back as it is, the cursor
  // where the program's was.
  const bool asItIs = !last_ || tooSmall();
  const Place after =
      asItIs ? Place{last_ ? last_->cursorRow - 1 : 0, last_ ? last_->cursorColumn - 1 : 0}
             : placeAfterTheRun(*last_);
  // After the normal ending, which leaves nothing but blanks, all of it.
  if (!asItIs && after.row < LINES) eraseFrom(last_->rowsToKeep() == 0 ? 0 : after.row);
  endwin();
  const std::string cup = capability("cup");
  if (!cup.empty()) putp(tiparm(cup.c_str(), std::min(after.row, LINES - 1), after.column));
  // Every row of the window kept: what follows starts on a new one.
  if (!asItIs && after.row >= LINES) putp("\n");
  std::fflush(stdout);
  delscreen(session_);
  fatal_signals::removeStop(restoreSlot_);
  fatal_signals::removeWrite(resetSlot_);
  fatal_signals::removeStop(toneSlot_);
}

// Below every row the ending keeps, so that the line saying why, and the
// shell after it, never land on one of them: the cursor's row, the one
// after the ending's last line, unless text lies lower.
NcursesTerminal::Place NcursesTerminal::placeAfterTheRun(const Screen& screen) {
  const Place cursor{screen.cursorRow - 1, screen.cursorColumn - 1};
  const int belowText = screen.lastTextRow();
  return belowText > cursor.row ? Place{belowText, 0} : cursor;
}

void NcursesTerminal::eraseFrom(int row) {
  // The rest of the window in the terminal's own colours, so the shell's
  // next lines are not painted in the run's.
  wattrset(stdscr, A_NORMAL);
  wbkgdset(stdscr, ' ');
  wmove(stdscr, row, 0);
  wclrtobot(stdscr);
  wrefresh(stdscr);
}

short NcursesTerminal::pairFor(int foreground, int background) {
  const auto key = std::make_pair(foreground, background);
  if (auto found = pairs_.find(key); found != pairs_.end()) return found->second;
  const auto next = static_cast<short>(pairs_.size() + 1);
  if (next >= COLOR_PAIRS) return 0;
  init_pair(next, static_cast<short>(foreground), static_cast<short>(background));
  pairs_.emplace(key, next);
  return next;
}

void NcursesTerminal::paint(const Screen& screen, const Screen* previous) {
  const int rows = std::min(LINES, kScreenRows);
  const int columns = std::min(COLS, kScreenColumns);
  std::array<cchar_t, kScreenColumns> line{};
  for (int r = 0; r < rows; ++r) {
    const auto index = static_cast<std::size_t>(r);
    // Only rows that changed since the last show are handed to curses.
    if (previous != nullptr && previous->glyphs[index] == screen.glyphs[index] &&
        previous->foregrounds[index] == screen.foregrounds[index] &&
        previous->backgrounds[index] == screen.backgrounds[index]) {
      continue;
    }
    for (int c = 0; c < columns; ++c) {
      const Cell cell = screen.at(r + 1, c + 1);
      wchar_t glyph[2] = {L' ', L'\0'};
      if (utf8_) {
        glyph[0] = static_cast<wchar_t>(cp437Glyph(cell.glyph));
      } else if (cell.glyph >= 0x20 && cell.glyph < 0x7F) {
        glyph[0] = static_cast<wchar_t>(cell.glyph);
      } else if (cell.glyph != 0) {
        glyph[0] = L'?';
      }
      attr_t attributes = A_NORMAL;
      short pair = 0;
      if (colours_) {
        int foreground = kPcToCurses[cell.foreground & 7];
        if (cell.foreground & 8) {
          if (COLORS >= 16)
            foreground += 8;
          else
            attributes |= A_BOLD;
        }
        // White on black, the ending's colours, is the terminal's own
        // default where it has one, so a light theme stays light.
        if (!(defaultColours_ && cell.foreground == 7 && cell.background == 0))
          pair = pairFor(foreground, kPcToCurses[cell.background & 7]);
      }
      if (cell.foreground >= 16) attributes |= A_BLINK;
      setcchar(&line[static_cast<std::size_t>(c)], glyph, attributes, pair, nullptr);
    }
    mvwadd_wchnstr(stdscr, r, 0, line.data(), columns);
  }
  // Whatever lies beyond the 80x25 text area takes the border colour.
  const bool borderChanged = previous == nullptr || previous->border != screen.border;
  if (borderChanged && (LINES > kScreenRows || COLS > kScreenColumns)) {
    short pair = 0;
    if (colours_) {
      int border = kPcToCurses[screen.border & 7];
      if ((screen.border & 8) && COLORS >= 16) border += 8;
      pair = pairFor(COLOR_WHITE, border);
    }
    cchar_t blank{};
    const wchar_t space[2] = {L' ', L'\0'};
    setcchar(&blank, space, A_NORMAL, pair, nullptr);
    for (int r = 0; r < LINES; ++r) {
      for (int c = (r < kScreenRows ? kScreenColumns : 0); c < COLS; ++c) {
        mvwadd_wchnstr(stdscr, r, c, &blank, 1);
      }
    }
  }
  if (screen.cursorRow <= rows && screen.cursorColumn <= columns) {
    move(screen.cursorRow - 1, screen.cursorColumn - 1);
  }
  refresh();
}

bool NcursesTerminal::tooSmall() { return LINES < kSmallestRows || COLS < kScreenColumns; }

void NcursesTerminal::show(const Screen& screen) {
  // While the window is too small the screen is only kept, to be painted
  // whole once it is large enough again.
  if (!tooSmall()) paint(screen, last_ ? &*last_ : nullptr);
  last_ = screen;
  fatal_signals::replaceWrite(resetSlot_, signalEndingBytes(screen));
}

// What a fatal signal leaves: as an ending does, the window below what the
// run wrote erased in the terminal's own colours, with the cursor at its
// start for the line that says why; then the modes the program set undone.
std::string NcursesTerminal::signalEndingBytes(const Screen& screen) const {
  if (tooSmall()) return resetBytes_;
  const std::string cup = capability("cup");
  const std::string plain = capability("sgr0");
  const int keep = screen.rowsToKeep();
  if (keep < LINES) return tiparm(cup.c_str(), keep, 0) + plain + capability("ed") + resetBytes_;
  // Nothing below to erase: a new line at the bottom.
  return tiparm(cup.c_str(), LINES - 1, 0) + plain + "\n" + resetBytes_;
}

void NcursesTerminal::resized() {
  if (tooSmall()) {
    // Each sentence on lines of its own, broken between words to fit.
    const std::string sentences[] = {"The window is " + std::to_string(COLS) + "x" +
                                         std::to_string(LINES) + "; korbilan needs at least " +
                                         kSmallestWindow + ".",
                                     "Keys typed wait until it is larger."};
    const auto width = static_cast<std::size_t>(std::min(COLS, kScreenColumns));
    wattrset(stdscr, A_NORMAL);
    wbkgdset(stdscr, ' ');
    werase(stdscr);
    int row = 0;
    for (const std::string& sentence : sentences) {
      for (const std::string& line : wrappedLines(sentence, width)) {
        if (row < LINES) mvwaddnstr(stdscr, row++, 0, line.c_str(), COLS);
      }
    }
    wrefresh(stdscr);
    return;
  }
  clearok(curscr, TRUE);
  if (last_) paint(*last_, nullptr);
}

std::optional<std::string> NcursesTerminal::fetchKey(int timeoutMs) {
  wtimeout(stdscr, timeoutMs);
  for (;;) {
    wint_t character = 0;
    const int result = wget_wch(stdscr, &character);
    if (result == ERR) {
      hangUpIfGone();
      return std::nullopt;
    }
    if (result == KEY_CODE_YES) {
      // A wake-up of its own: keys held while the window was too small
      // may be answered now.
      if (character == KEY_RESIZE) {
        resized();
        return std::nullopt;
      }
      if (static_cast<int>(character) == pasteStarts_) {
        paste_mode::pasteStarted();
        return std::string(kPasteStarts);
      }
      if (static_cast<int>(character) == pasteEnds_) {
        paste_mode::pasteEnded();
        return std::string(kPasteEnds);
      }
      return scanCode(static_cast<int>(character));
    }
    if (character == 0) return std::string{'\0', '\3'};  // Ctrl-@
    if (character == 27) {
      // The terminal sends Alt+key as ESC and the key at once; ncurses has
      // already waited the escape delay for more, so anything there now
      // came with the ESC.
      wtimeout(stdscr, 0);
      wint_t next = 0;
      const int more = wget_wch(stdscr, &next);
      if (more == ERR) return std::string(1, '\x1b');
      return more == OK ? altKey(next) : scan(0);
    }
    if (character < 0x80) return std::string(1, static_cast<char>(character));
    if (auto byte = cp437Byte(static_cast<char32_t>(character))) {
      return std::string(1, static_cast<char>(*byte));
    }
    // A character the PC could not type is dropped.
  }
}

void NcursesTerminal::hangUpIfGone() {
  // A terminal that has gone reads as nothing at once, for ever; no SIGHUP
  // comes when it was not the controlling terminal. Treat it as a hang-up.
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
    std::raise(SIGHUP);
}

// While the window is too small the keys are kept, in the order typed, and
// answered once it is large enough again. Otherwise no key is read ahead of
// the one answered, so keys typed after the last answer are the shell's.
std::string NcursesTerminal::readKey() {
  if (pending_.empty() || tooSmall()) {
    if (auto key = fetchKey(0)) pending_.push_back(*key);
  }
  if (pending_.empty() || tooSmall()) return "";
  std::string key = pending_.front();
  pending_.pop_front();
  return key;
}

// Blocks with no time limit: a key, a resize (KEY_RESIZE) or a terminal
// gone (an error at once, taken for a hang-up) ends the wait, and nothing
// else wakes the program while it waits.
void NcursesTerminal::waitForKey() {
  if (!pending_.empty() && !tooSmall()) return;
  if (auto key = fetchKey(-1)) pending_.push_back(*key);
}

void NcursesTerminal::tone() {
  if (toneConsole_ >= 0 && console_tone::start(toneConsole_)) return;
  beep();
}

void NcursesTerminal::stopTone() {
  if (toneConsole_ >= 0) console_tone::stop(toneConsole_);
}

}  // namespace korbilan
