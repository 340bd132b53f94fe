// SPDX-License-Identifier: MIT
// The yardstick for korbilan's start: a bare curses program that draws what
// korbilan's first screen draws (the blue screen and the menu's prompt) and
// waits for a key. It links nothing but curses.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  start_color();
  init_pair(1, COLOR_WHITE, COLOR_BLUE);
  bkgd(COLOR_PAIR(1));
  erase();
  mvaddstr(0, 5, "KORBILAN  version 3.0");
  mvaddstr(8, 0, "SELECT:    Sort by  N(ame)  or  by T(elephone number)  or  E(xit to DOS) ? ");
  refresh();
  getch();
  endwin();
  return 0;
}
