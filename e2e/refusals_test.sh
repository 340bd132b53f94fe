#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What an ending leaves for the shell: the refusals of a terminal the program
# cannot use fit an 80-column terminal with every word whole, and after an
# error ending nothing at or below the line on standard error keeps the
# screen's colours, at every window size from the smallest to a large one.
# usage: refusals_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"

# --- Refusals: each line at most 80 columns, shown unwrapped in an
# 80-column pane, and the lines together the whole message.
long_type=$(printf 'x%.0s' {1..120})
install="run it as TERM=xterm-256color korbilan, or install the terminal's terminfo package (such as kitty-terminfo or foot-terminfo)"
cases=(
  "unset|80x25||korbilan: TERM is not set, so the terminal's type is not known; run it as TERM=xterm-256color korbilan"
  "dumb|80x25|dumb|korbilan: the terminal type TERM=dumb cannot move the cursor; run it in a terminal that can, such as TERM=xterm-256color korbilan"
  "unknown|80x25|xt-erm-256color|korbilan: the terminal type TERM=xt-erm-256color is not known here; $install"
  "a long unknown|80x25|$long_type|korbilan: the terminal type TERM=$(printf 'x%.0s' {1..37})... is not known here; $install"
  "too narrow|79x25|tmux-256color|korbilan: the window is 79x25; it needs at least 80x22: make it larger"
  "too low|80x21|tmux-256color|korbilan: the window is 80x21; it needs at least 80x22: make it larger"
  "too small both ways|20x5|tmux-256color|korbilan: the window is 20x5; it needs at least 80x22: make it larger"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name size type expected <<<"$case"
  rm -f "$E2E_DIR/status"
  start_shell "$work" "TERM=$type $prog 2>$E2E_DIR/err; echo \$? >$E2E_DIR/status; clear; cat $E2E_DIR/err" \
    "${size%x*}" "${size#*x}"
  check "$name: status 5" "5" "$(wait_dead)"
  wait_for 'korbilan' || exit 1
  sleep 0.2
  lines=$(wc -l <"$E2E_DIR/err")
  check "$name: the lines are the message, every word whole" "$expected" "$(paste -s -d' ' "$E2E_DIR/err")"
  check "$name: no line wider than 80 columns" "" "$(awk 'length > 80' "$E2E_DIR/err")"
  if [ "${size%x*}" -ge 80 ]; then
    check "$name: each line on a row of its own" "$(cat "$E2E_DIR/err")" "$(screen | head -n "$lines")"
  fi
done
# Control bytes in the type are spelled out, never sent to the terminal.
e2e_env=("HOSTILE_TYPE=xt"$'\e'"]0;T"$'\a'"erm")
start_shell "$work" "TERM=\$HOSTILE_TYPE $prog 2>$E2E_DIR/err; echo ended=\$?"
e2e_env=()
wait_for '^ended=' || exit 1
check "control bytes in TERM: spelled out" "1" "$(grep -c -F 'TERM=xt\x1B]0;T\x07erm is not known' "$E2E_DIR/err")"
check "control bytes in TERM: none written" "0" "$(grep -c $'\e' "$E2E_DIR/err")"

# --- The window made too small mid-run: the notice says that keys wait, each
# sentence on lines that fit the window, words whole.
"$make_sample" --force "$work/VORPEL.FON" >/dev/null
for size in 79x24 60x10 30x8; do
  start "$work" "$prog"
  wait_menu || exit 1
  t resize-window -t k -x "${size%x*}" -y "${size#*x}"
  wait_for 'Keys typed' || exit 1
  notice=$(screen | sed 's/ *$//' | grep -v '^$')
  check "$size: the notice" "The window is $size; korbilan needs at least 80x22. Keys typed wait until it is larger." \
    "$(paste -s -d' ' <<<"$notice")"
  check "$size: the last sentence on lines of its own" "Keys typed" "$(grep -o '^Keys typed' <<<"$notice")"
  t resize-window -t k -x 80 -y 25
  wait_menu || exit 1
  keys e
  check "$size: E ends" "0" "$(wait_dead)"
done

# --- Error endings: the line on standard error starts below every row the
# run leaves, and from it down no cell keeps the screen's colours.
$oracle phone15 "$E2E_DIR/phone15"
# An entry whose name holds line ends, so that the reading of it leaves text
# below the row where the ending's cursor is, and one that cannot be sorted.
python3 - "$here" "$E2E_DIR/line-ends" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import oracle
slot = oracle.record(oracle.HYPHENS)
data = (oracle.record(b"Low\n\n\n\n\n\n\n\n\n\nLower", b"555-0100")
        + oracle.record(b"Too long", b"555-0123", 15) + slot * 198)
open(sys.argv[2], "wb").write(data)
PY
why="korbilan: VORPEL.FON: a telephone number longer than 14 characters cannot be sorted (record 2); the file is unchanged"
for fixture in phone15 line-ends; do
  for size in 80x22 80x25 120x40 200x60; do
    name="$fixture at $size"
    cp "$E2E_DIR/$fixture" "$work/VORPEL.FON"
    rm -f "$E2E_DIR/status"
    start_shell "$work" "$prog; echo \$? >$E2E_DIR/status" "${size%x*}" "${size#*x}"
    wait_menu || exit 1
    keys t
    check "$name: status 1" "1" "$(wait_dead)"
    sleep 0.2
    # The first row of the line on standard error, and the rows it takes.
    first=$(screen | grep -n -m1 '^korbilan:' | cut -d: -f1)
    taken=$(((${#why} + ${size%x*} - 1) / ${size%x*}))
    check "$name: the whole line" "$why" \
      "$(screen | sed -n "${first},$((first + taken - 1))p" | tr -d '\n' | sed 's/ *$//')"
    check "$name: nothing painted from it down" "" \
      "$(screen_colours | tail -n "+$first" | grep -o $'\e\\[\\(4[0-7]\\|10[0-7]\\|48;[0-9;]*\\)m')"
    check "$name: nothing written below it" "" \
      "$(screen | tail -n "+$((first + taken))" | tr -d ' \n')"
    check "$name: the message kept above it" "1" \
      "$(screen | head -n "$((first - 1))" | grep -c 'Trouble with VORPEL.FON file.  Fix and rerun.')"
    if [ $fixture = line-ends ]; then
      check "$name: the text of the name kept above it" "1" \
        "$(screen | head -n "$((first - 1))" | grep -c '^Lower')"
    else
      check "$name: the blank row of the ending above it" "" "$(screen | sed -n "$((first - 1))p" | tr -d ' ')"
    fi
  done
done
rm -f "$work/VORPEL.FON"

e2e_finish
