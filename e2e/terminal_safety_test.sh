#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Names that hold terminal escape sequences (a title change, a screen clear,
# a clipboard write, a cursor move) are sorted and shown as glyphs: none of
# them reaches the terminal as a sequence, the pane title stays, and the rows
# the program does not use stay blank.
# usage: terminal_safety_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"

$oracle hostile "$work/VORPEL.FON"

start "$work" "$prog"
wait_menu || exit 1
title=$(pane '#{pane_title}')
t pipe-pane -o -t k "cat >> $E2E_DIR/raw"
sleep 0.2
keys t
wait_for 'Do you want hardcopy output' || exit 1
sleep 0.3

raw="$E2E_DIR/raw"
for marker in $'T\e]0;PWNED' $'C\e[2JC' $'K\e]52;' $'M\e[1;1HM' $'B\e[5;41mB' $'Q\eP+q' $'E\xc2\x9b'; do
  check "no sequence from the file: $(printf '%q' "$marker")" "0" "$(grep -c -a -F -- "$marker" "$raw")"
done
check "names reach the terminal as glyphs" "1" "$(grep -c -a -F -- $'T\u2190]0;PWNED' "$raw" | sed 's/[1-9][0-9]*/1/')"
check "the pane title is unchanged" "$title" "$(pane '#{pane_title}')"
check "the banner is intact" "     KORBILAN  version 3.0" "$(row 1 | cut -c1-26)"
for r in 2 3 7 8 11 16 18 19 20 21 22 23 24 25; do
  check "row $r untouched" "" "$(row "$r" | tr -d ' ')"
done
check "colours unchanged: no blink or red background" "" \
  "$(screen_colours | grep -o $'\e\\[\\(5\\|41\\)m')"
keys n
check "status 0" "0" "$(wait_dead)"
e2e_finish
