#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A paste is never keys: pasted at the menu, at the hardcopy question or at
# the printer prompt, it answers nothing and shows nothing, and nothing of it
# reaches the shell the program was started from, whenever the run ends.
# The shell in the pane reads lines as typed (its own paste marking off), so
# a pasted line that reached it would run.
# usage: paste_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"

"$make_sample" --force "$E2E_DIR/sample" >/dev/null
$oracle sorted "$E2E_DIR/sample" name "$E2E_DIR/by-name"
prompt='SELECT:    Sort by  N(ame)  or  by T(elephone number)  or  E(xit to DOS) ?'
# Every answer in it, and a second line that leaves a mark when it runs.
pasted=$'Smith, John 555-0100 yes\ntouch PASTED\n'
t set-buffer -b pasted "$pasted"
cat >"$E2E_DIR/rc" <<'RC'
PS1='$ '
bind 'set enable-bracketed-paste off'
RC

# run_in_shell: an interactive shell in a fresh pane "k" starts the program
# on a fresh copy of the sample; its status comes as "ended=N".
run_in_shell() {
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
  : >"$work/LISTING.PRN"
  rm -f "$work/PASTED"
  t kill-session -t k 2>/dev/null
  pane_env
  t new-session -d -s k -x 80 -y 25 -c "$work" "${env_args[@]}" \
    "bash --noprofile --rcfile $E2E_DIR/rc -i"
  wait_for '^\$' || return 1
  keys -l "clear; $prog; echo ended=\$?"
  keys Enter
  wait_menu
}
paste_now() { t paste-buffer -p -b pasted -t k; }
# ended: the status the shell reports, once it has
ended() {
  wait_for '^ended=' 30 >/dev/null || return 1
  screen | grep -o '^ended=[0-9]*'
}
# after NAME: nothing of the paste ran or waits at the shell's prompt
after() {
  sleep 0.5
  check "$1: the pasted line never ran" "no" "$([ -e "$work/PASTED" ] && echo yes || echo no)"
  check "$1: the shell's prompt holds nothing" '$' "$(screen | grep -v '^ *$' | tail -1 | sed 's/ *$//')"
}

# --- At the menu: nothing echoed, nothing chosen, the file never touched
run_in_shell || exit 1
paste_now
sleep 0.5
check "menu: the prompt as it was" "$prompt" "$(row_text 9)"
check "menu: nothing echoed" "" "$(screen | sed -n '10,25p' | tr -d ' \n')"
check "menu: the cursor after the prompt" "75,8" "$(pane '#{cursor_x},#{cursor_y}')"
keys e
check "menu: E still ends" "ended=0" "$(ended)"
check_true "menu: the file unchanged" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sample"
after "menu"

# --- At the hardcopy question: no listing asked for, the typed answer counts
run_in_shell || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
paste_now
sleep 0.5
check "question: no printer prompt" "" "$(row_text 18)"
check "question: nothing echoed" "           Do you want hardcopy output ?" "$(row_text 17)"
keys n
check "question: N ends" "ended=0" "$(ended)"
check_true "question: the file sorted by name" cmp -s "$work/VORPEL.FON" "$E2E_DIR/by-name"
check "question: nothing printed" "0" "$(stat -c %s "$work/LISTING.PRN")"
after "question"

# --- At the printer prompt: the listing waits for a key typed
run_in_shell || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
keys y
wait_for 'Place printer' || exit 1
paste_now
sleep 0.5
check "printer prompt: nothing printed yet" "0" "$(stat -c %s "$work/LISTING.PRN")"
check "printer prompt: not finished" "" "$(row_text 20)"
keys x
check "printer prompt: a key prints" "ended=0" "$(ended)"
check_true "printer prompt: the listing printed" test -s "$work/LISTING.PRN"
after "printer prompt"

# --- A paste that comes with the last answer is still waiting when the run
# ends: it is dropped there.
run_in_shell || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
t send-keys -t k n \; paste-buffer -p -b pasted -t k
check "with the last answer: ends" "ended=0" "$(ended)"
after "with the last answer"

# --- A signal while a paste waits unread (the program stopped meanwhile).
# Without job control, so that the shell leaves the terminal to the program
# while it is stopped; what the next reader finds is shown.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
# (A read that times out keeps what it got.)
start_shell "$work" "$prog; echo ended=\$?; read -r -t 1 line; printf \"read: %q\\\\n\" \"\$line\""
wait_menu || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
pid=$(program_pid)
kill -STOP "$pid"
paste_now
sleep 0.3
kill -TERM "$pid"
kill -CONT "$pid"
check "a signal: its status" "ended=143" "$(ended)"
wait_for '^read: ' || exit 1
check "a signal: the next reader finds nothing" "read: ''" "$(screen | grep -o '^read: .*')"

# --- A long paste, many times what the terminal's input holds
for ((i = 0; i < 3000; i++)); do printf 'n t y e %04d\n' "$i"; done >"$E2E_DIR/long"
echo "touch PASTED" >>"$E2E_DIR/long"
t load-buffer -b long "$E2E_DIR/long"
run_in_shell || exit 1
t paste-buffer -p -b long -t k
sleep 1
check "long paste: the prompt as it was" "$prompt" "$(row_text 9)"
check "long paste: nothing echoed" "" "$(screen | sed -n '10,25p' | tr -d ' \n')"
keys e
check "long paste: E ends" "ended=0" "$(ended)"
check_true "long paste: the file unchanged" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sample"
after "long paste"

# --- Keys typed with the last answer, no paste among them: the shell's
run_in_shell || exit 1
keys -l "eXYZ"
check "typed ahead: E ends" "ended=0" "$(ended)"
sleep 0.5
check "typed ahead: every key after E at the shell's prompt" '$ XYZ' \
  "$(screen | grep -v '^ *$' | tail -1 | sed 's/ *$//')"

# --- Which terminal types are asked to mark pastes, and that every ending
# asks them to stop: types whose entry has the marks, and the xterm, tmux
# and screen kinds; any other type is never asked, and its pastes stay keys.
for case in tmux-256color:yes xterm-256color:yes xterm:yes screen:yes screen-256color:yes \
  vt220:no linux:no; do
  type=${case%:*} asked=${case#*:}
  rm -f "$E2E_DIR/raw"
  # Started a moment later, so that all it writes is seen.
  start "$work" "sleep 0.3; env TERM=$type $prog"
  t pipe-pane -o -t k "cat >> $E2E_DIR/raw"
  wait_menu || exit 1
  if [ "$asked" = yes ]; then
    sleep 0.2
    keys e
  else
    # Not marked, the paste is typed: its E ends the run.
    t set-buffer -b e "e"
    t paste-buffer -p -b e -t k
  fi
  check "TERM=$type: status 0" "0" "$(wait_dead)"
  sleep 0.2
  on=$(grep -o -a -F $'\e[?2004h' "$E2E_DIR/raw" | wc -l)
  off=$(grep -o -a -F $'\e[?2004l' "$E2E_DIR/raw" | wc -l)
  if [ "$asked" = yes ]; then
    check "TERM=$type: pastes marked, and no longer at the end" "1 1" "$on $off"
  else
    check "TERM=$type: pastes never marked" "0 0" "$on $off"
  fi
done
rm -f "$work/VORPEL.FON"

e2e_finish
