#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The opening screen, the menu's keys, the endings, and how the program meets
# a missing or small terminal and a signal.
# usage: menu_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"

prompt='SELECT:    Sort by  N(ame)  or  by T(elephone number)  or  E(xit to DOS) ?'

# --- Opening screen, colours, rejected keys, E ending
start "$work" "$prog"
wait_menu || exit 1
check "banner on row 1 from column 6" \
  "     KORBILAN  version 3.0    12/22/26    by KORBILAN Tools Co.    555-0142" "$(row 1)"
check "row 4" "           A program to sort and print VORPEL telephone directories." "$(row 4)"
check "row 5" "           Note:  Prefix file not printed to preserve long distance" "$(row 5)"
check "row 6" "           access security." "$(row 6)"
check "prompt on row 9 from column 1" "$prompt" "$(row_text 9)"
check "cursor after the prompt" "75,8" "$(pane '#{cursor_x},#{cursor_y}')"
# Bright white on blue, the whole screen.
check "colours of the text" "1" "$(screen_colours | head -1 | grep -c $'\e\\[97m\e\\[44m')"
# capture-pane -e writes a colour only where it changes: no other may follow.
check "no other background anywhere" "" "$(screen_colours | grep -o $'\e\\[\\(4[0-35-9]\\|10[0-7]\\)m')"

keys x
wait_for "\? x\$" || exit 1
keys F1
wait_for '\?  ;$' || exit 1
keys Q
wait_for '\? Q;$' || exit 1
check "rejected keys leave only their echo" "$prompt Q;" "$(row 9)"
check "nothing below the prompt" "" "$(screen | sed -n '10,25p' | tr -d ' \n')"
keys e
check "E ends normally with status 0" "0" "$(wait_dead)"
check "no VORPEL.FON was created" "no" "$([ -e "$work/VORPEL.FON" ] && echo yes || echo no)"
check "the normal ending clears the screen" "" "$(screen | tr -d ' \n')"
check "white on black" "0" "$(screen_colours | grep -c $'\e\\[44m')"
check "cursor on row 2" "0,1" "$(pane '#{cursor_x},#{cursor_y}')"

# --- Ctrl-L at the menu clears the screen through the byte table
start "$work" "$prog"
wait_menu || exit 1
keys C-l
sleep 0.3
wait_for '^SELECT' || exit 1
check "Ctrl-L leaves only the redrawn prompt" "$prompt" "$(screen | sed 's/ *$//' | grep -v '^$')"
check "nothing else on row 1" "" "$(row 1 | tr -d ' ')"
keys E
check "E ends" "0" "$(wait_dead)"

# --- Ctrl-C is a key, not a stop; the menu waits without using the processor
start "$work" "$prog"
wait_menu || exit 1
keys C-c
sleep 0.3
pid=$(program_pid)
check "Ctrl-C does not stop the program" "yes" "$([ -n "$pid" ] && echo yes || echo no)"
before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
sleep 2
after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
ticks=$((after - before))
echo "menu wait used $ticks clock ticks in 2 s"
check_true "the menu wait uses no measurable processor time" test "$ticks" -le 4

# --- SIGTERM restores the terminal and ends with a non-zero status
kill -TERM "$pid"
status=$(wait_dead)
check "SIGTERM ends with 128+15" "143" "$status"

# --- Signals give the terminal back: a shell in the pane answers afterwards
for signal in TERM HUP INT USR1 USR2 ALRM VTALRM PROF XCPU PWR ABRT SEGV; do
  start_shell "$work" "$prog; s=\$?; echo; echo ended=\$s; stty -a | grep -o -- \"-\\?icanon\" | head -1"
  wait_menu || exit 1
  kill -"$signal" "$(program_pid)"
  wait_for '^ended=' || exit 1
  check "SIG$signal: status" "ended=$((128 + $(kill -l "$signal")))" "$(screen | grep -o 'ended=[0-9]*')"
  check "SIG$signal: terminal back in canonical mode" "icanon" "$(screen | grep -x -- '-\?icanon')"
done

# --- Signal endings say why, on standard error, and leave the window below
# what the run wrote in the terminal's own colours. At the menu the file was
# never opened; at the hardcopy question it has been rewritten.
"$make_sample" --force "$E2E_DIR/sample"
for signal in TERM HUP INT QUIT; do
  for when in menu question; do
    cp "$E2E_DIR/sample" "$work/VORPEL.FON"
    start "$work" "$prog"
    wait_menu || exit 1
    state="VORPEL.FON is unchanged"
    if [ $when = question ]; then
      keys n
      wait_for 'Do you want hardcopy output' || exit 1
      state="VORPEL.FON was rewritten"
    fi
    kill -"$signal" "$(program_pid)"
    check "SIG$signal at the $when: status" "$((128 + $(kill -l "$signal")))" "$(wait_dead)"
    check "SIG$signal at the $when: says why" "korbilan: ended by SIG$signal; $state" "$(stderr_line)"
    check "SIG$signal at the $when: nothing coloured below the run's rows" "0" \
      "$(screen_colours | tail -n +19 | grep -c $'\e\\[4[0-7]m')"
  done
done
rm -f "$work/VORPEL.FON"

# --- A terminal that goes away without a SIGHUP (not the controlling one): a hang-up
start_shell "$work" "setsid $prog"
wait_menu || exit 1
pid=$(program_pid)
t kill-session -t k
# running: the process is there and not a zombie waiting to be reaped
running() { [ -e "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat")" != Z ]; }
for ((i = 0; i < 20; i++)); do
  running "$pid" || break
  sleep 0.05
done
check "a lost terminal ends the program within a second" "gone" \
  "$(running "$pid" && echo running || echo gone)"
if running "$pid"; then
  echo "  processor time: $(awk '{print $14 + $15}' "/proc/$pid/stat") ticks" >&2
  kill -KILL "$pid"
fi

# --- No terminal, or a small one: a clear refusal, nothing done
out=$(cd "$work" && "$prog" </dev/null 2>&1 >/dev/null)
check "no terminal: status 5" "5" "$(cd "$work" && "$prog" </dev/null >/dev/null 2>&1; echo $?)"
check "no terminal: says so" "korbilan: needs a terminal on standard input and output" "$out"
start_shell "$work" "$prog; s=\$?; echo ended=\$s" 80 21
wait_for '^ended=' || exit 1
check "small terminal: says so, in one line" \
  "korbilan: the window is 80x21; it needs at least 80x22: make it larger" \
  "$(screen | grep 'korbilan:' | sed 's/ *$//')"
check "small terminal: status 5" "ended=5" "$(screen | grep -o 'ended=[0-9]*')"
check "no file created by refusals" "no" "$([ -e "$work/VORPEL.FON" ] && echo yes || echo no)"

# --- A window made too small mid-run: one line saying how big, the run goes
# on (keys answered), and the screen comes back whole when it grows again.
"$make_sample" --force "$work/VORPEL.FON"
start "$work" "$prog"
wait_menu || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
screen >"$E2E_DIR/before-shrink"
t resize-window -t k -x 70 -y 14
wait_for 'korbilan needs at least 80x22' || exit 1
check "shrunk: the one line, top left" "The window is 70x14; korbilan needs at least 80x22." \
  "$(row_text 1)"
check "shrunk: that keys wait, on a line of its own" "Keys typed wait until it is larger." \
  "$(row_text 2)"
check "shrunk: nothing else shown" "2" "$(screen | grep -c .)"
check "shrunk: in the terminal's own colours" "0" "$(screen_colours | grep -c $'\e\\[4[0-7]m')"
t resize-window -t k -x 80 -y 25
wait_for 'Do you want hardcopy output' || exit 1
check_true "grown again: the screen as it was" cmp -s <(screen) "$E2E_DIR/before-shrink"
t resize-window -t k -x 60 -y 10
wait_for 'korbilan needs at least 80x22' || exit 1
# Keys typed under the notice wait, in order, for the window to be large again.
keys n
sleep 0.3
check "shrunk: a key typed under the notice is not answered yet" "" "$(cat "$E2E_DIR/status" 2>/dev/null)"
check "shrunk: the notice stays" "The window is 60x10; korbilan needs at least 80x22." "$(row_text 1)"
t resize-window -t k -x 80 -y 22
check "grown to 80x22: the key typed under the notice answered, status 0" "0" "$(wait_dead)"
rm -f "$work/VORPEL.FON"

# --- An error ending in a larger window: the rows it wrote stay, and from the
# cursor's row down the window is the terminal's own, with nothing left over.
$oracle phone15 "$work/VORPEL.FON"
start "$work" "$prog" 120 40
wait_menu || exit 1
keys t
check "error ending: the file message's status 1" "1" "$(wait_dead)"
check "error ending: the message kept on row 20" \
  "           Trouble with VORPEL.FON file.  Fix and rerun." "$(row_text 20)"
# The message's line end and the ending's own leave the cursor on row 22.
check "error ending: no colour from the cursor's row down" "0" \
  "$(screen_colours | sed -n '22,40p' | grep -c $'\e\\[4[0-7]m')"
rm -f "$work/VORPEL.FON"

# --- NO_COLOR: the same screen in the terminal's own colours
e2e_env=(NO_COLOR=1)
start "$work" "$prog"
wait_menu || exit 1
check "NO_COLOR: the banner as ever" "     KORBILAN  version 3.0" "$(row 1 | cut -c1-26)"
check "NO_COLOR: no colour anywhere" "0" "$(screen_colours | grep -c $'\e\\[[0-9;]*[34][0-9]m')"
keys e
check "NO_COLOR: status 0" "0" "$(wait_dead)"
e2e_env=()

# --- A larger terminal: the text area at the top left, the rest in the border colour
start "$work" "$prog" 100 30
wait_menu || exit 1
check "banner still at column 6" "     KORBILAN  version 3.0" "$(row 1 | cut -c1-26)"
check "area beyond 80 columns is black" "1" "$(screen_colours | head -1 | grep -c $'\e\\[40m')"
keys e
wait_dead >/dev/null
check "a larger terminal: the ending leaves the whole window in its own colours" "0" \
  "$(screen_colours | grep -c $'\e\\[4[0-7]m')"

e2e_finish
