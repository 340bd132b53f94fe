#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program as a command: --help and --version without a terminal, a
# directory argument, misuse; the one line on standard error that each ending
# other than the normal one leaves; terminals it refuses; Alt keys and Esc.
# usage: command_line_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"
"$make_sample" --force "$E2E_DIR/sample"
$oracle sorted "$E2E_DIR/sample" name "$E2E_DIR/sorted"
$oracle phone15 "$E2E_DIR/phone15"

# --- --help and --version: on standard output, status 0, nothing touched, no terminal needed
for option in --help -h --version; do
  (cd "$work" && "$prog" "$option" </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err")
  check "$option: status 0" "0" "$?"
  check "$option: nothing on standard error" "" "$(cat "$E2E_DIR/err")"
done
(cd "$work" && "$prog" --help </dev/null >"$E2E_DIR/out")
check "--help: the usage line first" "usage: korbilan [--help] [--version] [--sort=name|telephone [--print] [--backup] | --check=name|telephone | --list[=text|csv|json]] [--wait[=SECONDS]] [DIRECTORY]" \
  "$(head -1 "$E2E_DIR/out")"
check_true "--help: names the keys, the printer variable and the exit statuses" \
  grep -q 'E, e   exit without touching the file' "$E2E_DIR/out"
check_true "--help: the printer setting" grep -q 'KORBILAN_PRINTER' "$E2E_DIR/out"
check_true "--help: the exit statuses" grep -q '64 a bad command line' "$E2E_DIR/out"
check "--version" "korbilan 3.0" "$("$prog" --version </dev/null)"
usage=$(head -1 "$E2E_DIR/out")

# --- Output that cannot be written: status 1 and a line, as --list ends
for option in --help --version; do
  (cd "$work" && "$prog" "$option" </dev/null >&- 2>"$E2E_DIR/err")
  check "$option >&-: status 1" "1" "$?"
  check "$option >&-: says so" "korbilan: standard output: Bad file descriptor" "$(cat "$E2E_DIR/err")"
  (cd "$work" && "$prog" "$option" </dev/null >/dev/full 2>"$E2E_DIR/err")
  check "$option >/dev/full: status 1" "1" "$?"
  check "$option >/dev/full: says so" "korbilan: standard output: No space left on device" \
    "$(cat "$E2E_DIR/err")"
done

# --- Options as GNU tools take them. Each row: arguments | status | first line of stderr
"$make_sample" --force "$work/VORPEL.FON"
while IFS='|' read -r args status line; do
  # shellcheck disable=SC2086
  (cd "$work" && "$prog" $args </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err")
  check "'$args': status" "$status" "$?"
  check "'$args': standard error" "$line" "$(head -1 "$E2E_DIR/err")"
  [ "$status" = 64 ] && check "'$args': the usage line" "$usage" "$(sed -n 2p "$E2E_DIR/err")"
done <<'CASES'
--li|0|
--list=csv|0|
--l=json .|0|
--che=name|6|korbilan: VORPEL.FON: record 4 is out of name order
--check telephone|6|korbilan: VORPEL.FON: record 2 is out of telephone order
--vers|0|
-h|0|
--h --li|0|
--so|64|korbilan: --sort takes name or telephone, not ''
--sort=nam|64|korbilan: --sort takes name or telephone, not 'nam'
--pr=1 --sort=name|64|korbilan: --print takes no value, not '--pr=1'
--lis=xml|64|korbilan: --list takes text, csv or json, not 'xml'
--listing|64|korbilan: unknown option '--listing'
-- --list|66|korbilan: --list: No such file or directory
. -- --list|64|korbilan: only one directory may be given
--so=name --b|0|
CASES
check_true "--so=name --b: sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
check_true "--so=name --b: the backup kept" test -s "$work/VORPEL.FON~"
rm -rf "${work:?}"/*

# --- Misuse: a usage line on standard error, status 64, nothing created
for args in "-x" "--verbose" "one two"; do
  # shellcheck disable=SC2086
  (cd "$work" && "$prog" $args </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err")
  check "misuse '$args': status 64" "64" "$?"
  check "misuse '$args': the usage line" "usage: korbilan [--help] [--version] [--sort=name|telephone [--print] [--backup] | --check=name|telephone | --list[=text|csv|json]] [--wait[=SECONDS]] [DIRECTORY]" \
    "$(sed -n 2p "$E2E_DIR/err")"
done
check "misuse: says what was wrong" "korbilan: unknown option '-x'" \
  "$(cd "$work" && "$prog" -x 2>&1 | head -1)"
check "misuse: nothing created" "" "$(ls -A "$work")"

# --- A directory argument: the run happens there
mkdir "$work/dialer"
cp "$E2E_DIR/sample" "$work/dialer/VORPEL.FON"
start "$work" "$prog dialer"
wait_menu || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
keys n
check "a directory: status 0" "0" "$(wait_dead)"
check_true "a directory: its VORPEL.FON is sorted" cmp -s "$work/dialer/VORPEL.FON" "$E2E_DIR/sorted"
check "a directory: nothing made where it was started" "dialer" "$(ls -A "$work")"
check "a normal ending says nothing" "" "$(stderr_line)"
(cd "$work" && "$prog" missing </dev/null >/dev/null 2>"$E2E_DIR/err")
check "a missing directory: status 66" "66" "$?"
check "a missing directory: says why" "korbilan: missing: No such file or directory" \
  "$(cat "$E2E_DIR/err")"
check "a missing directory: nothing created" "dialer" "$(ls -A "$work")"
(cd "$work" && "$prog" --list dialer/VORPEL.FON </dev/null >/dev/null 2>"$E2E_DIR/err")
check "a file for a directory: status 66" "66" "$?"
check "a file for a directory: says why" "korbilan: dialer/VORPEL.FON: Not a directory" \
  "$(cat "$E2E_DIR/err")"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  # Entering is the kernel's to allow: a directory another user may read but
  # not search is refused at once; one they may search but not read is used.
  chmod 0755 "$E2E_DIR" "$work"
  chmod 0644 "$work/dialer/VORPEL.FON"
  for mode in 0744:66 0711:0; do
    chmod "${mode%:*}" "$work/dialer"
    (cd "$work" && setpriv --reuid=65534 --regid=65534 --clear-groups -- "$prog" --list dialer \
      </dev/null >/dev/null 2>"$E2E_DIR/err")
    check "a directory of mode ${mode%:*} to another user: status" "${mode#*:}" "$?"
  done
  check "a directory it may not search: says why" "korbilan: dialer: Permission denied" \
    "$(chmod 0744 "$work/dialer" && cd "$work" && setpriv --reuid=65534 --regid=65534 \
      --clear-groups -- "$prog" --check=name dialer 2>&1 </dev/null)"
  chmod 0755 "$work/dialer"
else
  e2e_skip "a directory another user may not search (needs root to act as another user)"
fi
rm -rf "$work/dialer"

# --- One line on standard error for each ending but the normal one.
# Each row: name | how VORPEL.FON is made | printer | keys | status | line
while IFS='|' read -r name make printer keys_typed status line; do
  rm -rf "${work:?}"/*
  eval "$make"
  e2e_printer=$printer
  start "$work" "$prog"
  wait_menu || exit 1
  for key in $keys_typed; do
    sleep 0.3
    keys "$key"
  done
  check "$name: status" "$status" "$(wait_dead 20)"
  check "$name: standard error" "$line" "$(stderr_line)"
done <<'CASES'
the file message|cp "$E2E_DIR/phone15" "$work/VORPEL.FON"|./LISTING.PRN|t|1|korbilan: VORPEL.FON: a telephone number longer than 14 characters cannot be sorted (record 2); the file is unchanged
a directory|mkdir "$work/VORPEL.FON"|./LISTING.PRN|n|3|korbilan: VORPEL.FON: Is a directory
a FIFO|mkfifo "$work/VORPEL.FON"|./LISTING.PRN|n|3|korbilan: VORPEL.FON: not a regular file
no printer|cp "$E2E_DIR/sample" "$work/VORPEL.FON"|./LISTING.PRN|n y x|3|korbilan: printer ./LISTING.PRN: No such file or directory; the directory was rewritten
the printer message|cp "$E2E_DIR/sample" "$work/VORPEL.FON"|/dev/full|n y x|2|korbilan: printer /dev/full: out of paper; the directory was rewritten
CASES
e2e_printer=./LISTING.PRN

# --- A VORPEL.FON that is no regular file: the typed run's status and line in every mode
kinds=("a directory|mkdir VORPEL.FON|korbilan: VORPEL.FON: Is a directory"
       "a FIFO|mkfifo VORPEL.FON|korbilan: VORPEL.FON: not a regular file")
if [ "$(id -u)" = 0 ]; then
  kinds+=("a device|mknod -m 0666 VORPEL.FON c 1 3|korbilan: VORPEL.FON: not a regular file")
else
  e2e_skip "a device as VORPEL.FON (needs root for mknod)"
fi
for kind in "${kinds[@]}"; do
  IFS='|' read -r name make line <<<"$kind"
  rm -rf "${work:?}"/*
  # shellcheck disable=SC2086
  (cd "$work" && $make)
  for mode in --sort=name "--sort=telephone --print" --check=name --check=telephone --list \
              --list=csv --list=json "--list --wait=1"; do
    # shellcheck disable=SC2086
    (cd "$work" && KORBILAN_PRINTER=./LISTING.PRN "$prog" $mode </dev/null >"$E2E_DIR/out" \
      2>"$E2E_DIR/err")
    check "$name, $mode: status 3" "3" "$?"
    check "$name, $mode: standard error" "$line" "$(cat "$E2E_DIR/err")"
    check "$name, $mode: nothing listed" "" "$(cat "$E2E_DIR/out")"
  done
done

if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  rm -rf "${work:?}"/*
  chmod 0755 "$E2E_DIR" "$work"
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
  chmod 0444 "$work/VORPEL.FON"
  start "$work" "setpriv --reuid=65534 --regid=65534 --clear-groups -- $prog"
  wait_menu || exit 1
  keys n
  check "a file it may not write: the file message" "1" "$(wait_dead)"
  check "a file it may not write: standard error" \
    "korbilan: VORPEL.FON: Permission denied; the file is unchanged" "$(stderr_line)"
  chmod 0644 "$work/VORPEL.FON"
else
  e2e_skip "a file it may not write (needs root to act as another user)"
fi

# --- Refusals name what is wrong and what to do
rm -rf "${work:?}"/*
for case in "unknown|xterm-nonesuch|korbilan: the terminal type TERM=xterm-nonesuch is not known here" \
            "dumb|dumb|korbilan: the terminal type TERM=dumb cannot move the cursor" \
            "unset||korbilan: TERM is not set, so the terminal's type is not known"; do
  IFS='|' read -r name term expected <<<"$case"
  start_shell "$work" "TERM=$term $prog 2>$E2E_DIR/err; echo ended=\$?"
  wait_for '^ended=' || exit 1
  check "TERM $name: status 5" "ended=5" "$(screen | grep -o 'ended=[0-9]*')"
  check "TERM $name: says so" "$expected" "$(head -1 "$E2E_DIR/err" | cut -d';' -f1)"
  check_true "TERM $name: says what to do" grep -q 'TERM=xterm-256color korbilan' "$E2E_DIR/err"
done
check "refusals create nothing" "" "$(others_in "$work" LISTING.PRN)"

# --- Alt+letter is a key without a character: no menu letter; a lone Esc is the byte 27.
start "$work" "$prog"
wait_menu || exit 1
for key in M-n M-t M-e M-N; do
  keys "$key"
  sleep 0.3
done
check "Alt keys: nothing chosen, nothing created" "" "$(others_in "$work" LISTING.PRN)"
check "Alt keys: the prompt is still there" "1" "$(screen | grep -c 'E(xit to DOS) ?')"
keys Escape
sleep 0.3
check "Esc: the byte 27 echoed as its glyph" "←" "$(row 9 | cut -b76-78)"
keys e
check "Esc: E still ends" "0" "$(wait_dead)"

e2e_finish
