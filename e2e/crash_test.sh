#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program killed at random moments while it sorts and rewrites:
# the directory is always the old one or the new one, byte for byte; SIGTERM
# and SIGHUP also leave no staged file and give the terminal back.
# usage: crash_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
rounds=${CRASH_ROUNDS:-12}
e2e_setup "$@"

"$make_sample" --force "$E2E_DIR/old" reverse
python3 "$here/oracle.py" sorted "$E2E_DIR/old" name "$E2E_DIR/new"
RANDOM=20261222

for signal in KILL TERM HUP USR1; do
  for ((i = 1; i <= rounds; i++)); do
    cp "$E2E_DIR/old" "$work/VORPEL.FON"
    start_shell "$work" "$prog; s=\$?; stty -a | grep -o -- \"-\\?icanon\" | head -1 > $E2E_DIR/modes; stty sane; echo; echo ended=\$s"
    wait_menu || exit 1
    pid=$(program_pid)
    delay=$(printf '0.%03d' $((RANDOM % ${CRASH_WINDOW_MS:-6})))
    keys n
    sleep "$delay"
    kill -"$signal" "$pid"
    wait_for '^ended=' || exit 1
    tally_old_or_new "$work/VORPEL.FON" "$E2E_DIR/old" "$E2E_DIR/new" "SIG$signal after $delay s"
    check "SIG$signal after $delay s: status" "ended=$((128 + $(kill -l "$signal")))" \
      "$(screen | grep -o 'ended=[0-9]*')"
    if [ "$signal" != KILL ]; then
      check "SIG$signal after $delay s: no staged file left" "" "$(others_in "$work" VORPEL.FON)"
      check "SIG$signal after $delay s: terminal restored" "icanon" "$(cat "$E2E_DIR/modes")"
    fi
    rm -f "$work"/.VORPEL.FON.*
  done
done
echo "kills: $((4 * rounds)); the old directory after $old_count, the new one after $new_count"
e2e_finish
