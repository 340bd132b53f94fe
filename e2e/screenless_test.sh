#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Without a screen, from a script: --sort (and --print) sorts, rewrites and
# prints as the full-screen run does, with no terminal, no TERM and nothing
# on standard output; --list writes the listing of the directory as it
# stands and changes nothing; refused combinations; and a directory file
# that differs only in case, which is never taken for a missing one.
# usage: screenless_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"
"$make_sample" --force "$E2E_DIR/sample"
$oracle phone15 "$E2E_DIR/phone15"
$oracle hostile "$E2E_DIR/hostile"
today=$(date +%m-%d-%Y)
usage="usage: korbilan [--help] [--version] [--sort=name|telephone [--print] [--backup] | --check=name|telephone | --list[=text|csv|json]] [--wait[=SECONDS]] [DIRECTORY]"

# screenless ARGS...: korbilan ARGS in $work with no terminal and no TERM;
# sets status, out and err
screenless() {
  (cd "$work" && env -u TERM "$prog" "$@" </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err")
  status=$?
  out=$(cat -v "$E2E_DIR/out")
  err=$(cat "$E2E_DIR/err")
}

# --- --sort: the same file, listing, statuses and lines as the full-screen run.
# Each row: name | directory | printer | arguments | status | stderr | the file afterwards
while IFS='|' read -r name image printer args expected_status expected_err after; do
  cp "$E2E_DIR/$image" "$work/VORPEL.FON"
  rm -f "$work/LISTING.PRN"
  [ "$printer" = ./LISTING.PRN ] && : >"$work/LISTING.PRN"
  export KORBILAN_PRINTER=$printer
  # shellcheck disable=SC2086
  screenless $args
  unset KORBILAN_PRINTER
  check "$name: status" "$expected_status" "$status"
  check "$name: nothing on standard output" "" "$out"
  check "$name: standard error" "$expected_err" "$err"
  case $after in
    name | telephone)
      $oracle sorted "$E2E_DIR/$image" "$after" "$E2E_DIR/expected"
      check_true "$name: sorted by $after" cmp -s "$work/VORPEL.FON" "$E2E_DIR/expected" ;;
    unchanged) check_true "$name: the file unchanged" cmp -s "$work/VORPEL.FON" "$E2E_DIR/$image" ;;
  esac
  check "$name: no hidden file left" "" "$(others_in "$work" VORPEL.FON LISTING.PRN)"
done <<'CASES'
by name|sample||--sort=name|0||name
by telephone|sample||--sort telephone|0||telephone
by telephone, from a directory argument|sample||--sort=telephone .|0||telephone
with --print, no printer|sample|./missing.prn|--sort=name --print|3|korbilan: printer ./missing.prn: No such file or directory; the directory was rewritten|name
with --print to the directory file itself|sample|./VORPEL.FON|--sort=name --print|3|korbilan: printer ./VORPEL.FON: this is the directory file itself, which a listing must not go into; the directory was rewritten|name
a telephone length of 15|phone15||--sort=telephone|1|korbilan: VORPEL.FON: a telephone number longer than 14 characters cannot be sorted (record 2); the file is unchanged|unchanged
CASES

# --print to a file printer: the listing's bytes, as the full-screen run prints them.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
: >"$work/LISTING.PRN"
export KORBILAN_PRINTER=./LISTING.PRN
screenless --print --sort=name
unset KORBILAN_PRINTER
check "with --print: status 0" "0" "$status"
$oracle sorted "$E2E_DIR/sample" name "$E2E_DIR/sorted"
$oracle listing "$E2E_DIR/sorted" "$today" "$E2E_DIR/listing"
check_true "with --print: the printer received the listing" \
  cmp -s "$work/LISTING.PRN" "$E2E_DIR/listing"
rm -f "$work/LISTING.PRN"

# A FIFO nobody reads: no printer, and the line says so.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
mkfifo "$work/spool.prn"
export KORBILAN_PRINTER=./spool.prn
screenless --sort=name --print
unset KORBILAN_PRINTER
check "a FIFO nobody reads: no printer, status 3" "3" "$status"
check "a FIFO nobody reads: says so" "korbilan: printer ./spool.prn: nothing is reading the FIFO; the directory was rewritten" "$err"
rm -f "$work/spool.prn"

# A hard link to the directory file as the printer: still the directory file.
if has_marks; then
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
  ln "$work/VORPEL.FON" "$work/LINK.PRN"
  export KORBILAN_PRINTER=./LINK.PRN
  screenless --sort=name --print
  unset KORBILAN_PRINTER
  check "printer a hard link to the file: no printer, status 3" "3" "$status"
  check "printer a hard link to the file: says why" \
    "korbilan: printer ./LINK.PRN: this is the directory file itself, which a listing must not go into; the directory was rewritten" "$err"
  check_true "printer a hard link to the file: the directory sorted, nothing appended" \
    cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
  rm -f "$work/LINK.PRN"
else
  e2e_skip "a hard link to the file as the printer (needs user extended attributes on the file system of $E2E_DIR)"
fi

# --- --list: the listing as text, in the locale's characters, the file untouched.
for image in sample hostile; do
  for locale in C.UTF-8:utf8 C:ascii; do
    cp "$E2E_DIR/$image" "$work/VORPEL.FON"
    $oracle text_listing "$E2E_DIR/$image" "${locale#*:}" "$E2E_DIR/text"
    (cd "$work" && env -u TERM LANG="${locale%:*}" LC_ALL="${locale%:*}" "$prog" --list \
      </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err")
    check "--list, $image in ${locale%:*}: status 0" "0" "$?"
    check_true "--list, $image in ${locale%:*}: the listing as text" cmp -s "$E2E_DIR/out" "$E2E_DIR/text"
    check "--list, $image in ${locale%:*}: no control byte from the file" "0" \
      "$(tr -d '\n\f' <"$E2E_DIR/out" | LC_ALL=C grep -c '[[:cntrl:]]')"
    check_true "--list, $image: the file unchanged" cmp -s "$work/VORPEL.FON" "$E2E_DIR/$image"
  done
  # CSV and JSON: UTF-8 whatever the locale.
  for format in csv json; do
    $oracle "${format}_listing" "$E2E_DIR/$image" "$E2E_DIR/expected.$format"
    (cd "$work" && env -u TERM LC_ALL=C "$prog" --list=$format </dev/null >"$E2E_DIR/out" 2>&1)
    check "--list=$format, $image: status 0" "0" "$?"
    check_true "--list=$format, $image: as the oracle has it" cmp "$E2E_DIR/out" "$E2E_DIR/expected.$format"
  done
  if [ "$image" = sample ]; then
    check_true "--list=json, $image: one array of objects" \
      python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert isinstance(d, list) and d' "$E2E_DIR/out"
  fi
done
# --- What script users read the CSV and JSON with takes the parity as text.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
(cd "$work" && "$prog" --list=csv >"$E2E_DIR/list.csv" && "$prog" --list=json >"$E2E_DIR/list.json")
check "the sample's parities, as --list=json gives them" "E N" \
  "$(python3 -c 'import json, sys; print(" ".join(sorted({r["parity"] for r in json.load(open(sys.argv[1]))})))' "$E2E_DIR/list.json")"
if command -v csvjson >/dev/null; then
  check "csvjson -I: the parity as text, as in the JSON" \
    "$(python3 -c 'import json, sys; print([r["parity"] for r in json.load(open(sys.argv[1]))])' "$E2E_DIR/list.json")" \
    "$(csvjson -I "$E2E_DIR/list.csv" | python3 -c 'import json, sys; print([r["parity"] for r in json.load(sys.stdin)])')"
else
  e2e_skip "csvkit's reading of --list=csv (csvkit is not installed)"
fi
if command -v jq >/dev/null; then
  check "jq: the first entry's parity" "$(sed -n 2p "$E2E_DIR/list.csv" | tr -d '\r' | awk -F, '{print $NF}')" \
    "$(jq -r '.[0].parity' "$E2E_DIR/list.json")"
fi
# Debian's pandas is for Debian's python3, which another python3 on the PATH may hide.
pandas_python=$(for p in python3 /usr/bin/python3; do
  "$p" -c 'import pandas' 2>/dev/null && { echo "$p"; break; }
done)
if [ -n "$pandas_python" ]; then
  check "pandas, as README reads it: no parity missing" "0" \
    "$("$pandas_python" -c 'import pandas, sys; print(int(pandas.read_csv(sys.argv[1], dtype={"name": str, "telephone": str}, keep_default_na=False)["parity"].isna().sum()))' "$E2E_DIR/list.csv")"
else
  e2e_skip "pandas' reading of --list=csv (python3-pandas is not installed)"
fi
# Under Latin-1, --list writes what the locale has: the PC's "ë" is Latin-1's, a box glyph is "?".
if locale -a 2>/dev/null | grep -qix 'en_US.iso88591'; then
  python3 -c 'import sys
r = bytearray(48); r[1:26] = b"Zo\x89 \xcd".ljust(25); r[26] = 8; r[27:41] = b"555-0142".ljust(14)
s = bytearray(48); s[1:26] = b"-" * 25
open(sys.argv[1], "wb").write(bytes(r) + bytes(s) * 199)' "$work/VORPEL.FON"
  (cd "$work" && LANG=en_US.ISO-8859-1 LC_ALL='' "$prog" --list >"$E2E_DIR/out")
  check "--list under Latin-1: Zo\xeb ?" "1" "$(LC_ALL=C grep -c $'Zo\xeb ?' "$E2E_DIR/out")"
else
  e2e_skip "--list under Latin-1 (no en_US.ISO-8859-1 locale here)"
fi

(cd "$work" && "$prog" --list >&- 2>"$E2E_DIR/err")
check "--list, standard output closed: status 1" "1" "$?"
check "--list, standard output closed: says so" "korbilan: standard output: Bad file descriptor" \
  "$(cat "$E2E_DIR/err")"

# --- --backup: the directory as read, kept beside it before it changes.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
chmod 0640 "$work/VORPEL.FON"
printf 'notes\n' >"$work/notes.txt"
ln -s notes.txt "$work/VORPEL.FON~"  # a link at its name is replaced, not followed
screenless --sort=name --backup
check "--backup: status 0" "0" "$status"
check_true "--backup: the old directory kept" cmp -s "$work/VORPEL.FON~" "$E2E_DIR/sample"
check "--backup: a file of the file's mode" "640 regular file" "$(stat -c '%a %F' "$work/VORPEL.FON~")"
check "--backup: the link's target untouched" "notes" "$(cat "$work/notes.txt")"
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
(cd "$work" && SIMPLE_BACKUP_SUFFIX=.orig "$prog" --sort=name --backup </dev/null 2>/dev/null)
check_true "--backup: SIMPLE_BACKUP_SUFFIX names it" cmp -s "$work/VORPEL.FON.orig" "$E2E_DIR/sample"
rm -f "$work/VORPEL.FON.orig" "$work/notes.txt"
# A sort that leaves the file as it was replaces no backup: the order before
# the first sort stays.
screenless --sort=name --backup
check "--backup of a sorted file: status 0" "0" "$status"
check_true "--backup of a sorted file: the last different order kept" \
  cmp -s "$work/VORPEL.FON~" "$E2E_DIR/sample"
check_true "--backup of a sorted file: still sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
check "--backup of a sorted file: nothing else beside it" "VORPEL.FON~" \
  "$(others_in "$work" VORPEL.FON)"
rm -f "$work/VORPEL.FON~"
# A suffix holding a control byte is no name for it: VORPEL.FON~ instead.
for suffix in $'\n' $'.b\x1bk' $'\x7f'; do
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
  (cd "$work" && SIMPLE_BACKUP_SUFFIX=$suffix "$prog" --sort=name --backup </dev/null 2>/dev/null)
  check "--backup, suffix $(printf %q "$suffix"): status 0" "0" "$?"
  check "--backup, suffix $(printf %q "$suffix"): VORPEL.FON~ and nothing else" "VORPEL.FON~" \
    "$(others_in "$work" VORPEL.FON)"
  check_true "--backup, suffix $(printf %q "$suffix"): the old directory" \
    cmp -s "$work/VORPEL.FON~" "$E2E_DIR/sample"
  rm -f "$work/VORPEL.FON~"
done
# VORPEL.FON~ a hard link of the file: replaced by the backup, and the sort goes on.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
ln "$work/VORPEL.FON" "$work/VORPEL.FON~"
screenless --sort=name --backup
check "--backup over a link of the file: status 0" "0" "$status"
check "--backup over a link of the file: says nothing" "" "$err"
check_true "--backup over a link of the file: sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
check_true "--backup over a link of the file: the old directory kept" \
  cmp -s "$work/VORPEL.FON~" "$E2E_DIR/sample"
check "--backup over a link of the file: two files of one link each" "1 1" \
  "$(stat -c %h "$work/VORPEL.FON" "$work/VORPEL.FON~" | xargs)"
check "--backup over a link of the file: nothing else beside it" "VORPEL.FON~" \
  "$(others_in "$work" VORPEL.FON)"
rm -f "$work/VORPEL.FON~"
# A directory followed by 3 GB of hole, with 512 MB of address space: the
# backup is copied in bounded memory, and the hole stays a hole.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
truncate -s $((3 * 1024 * 1024 * 1024 + 9600)) "$work/VORPEL.FON"
(cd "$work" && prlimit --as=536870912 "$prog" --sort=name --backup </dev/null 2>"$E2E_DIR/err")
check "--backup of a 3 GB sparse file under 512 MB: status 0" "0" "$?"
check "--backup of a 3 GB sparse file under 512 MB: says nothing" "" "$(cat "$E2E_DIR/err")"
check "--backup of a 3 GB sparse file: its length" "$((3 * 1024 * 1024 * 1024 + 9600))" \
  "$(stat -c %s "$work/VORPEL.FON~")"
if keeps_holes; then
  check_true "--backup of a 3 GB sparse file: the hole kept (under 1 MB on disk)" \
    test "$(du -k "$work/VORPEL.FON~" | cut -f1)" -lt 1024
else
  e2e_skip "the hole of a backup kept (needs a file system at $E2E_DIR that keeps holes)"
fi
check_true "--backup of a 3 GB sparse file: the old directory first" \
  cmp -s -n 9600 "$work/VORPEL.FON~" "$E2E_DIR/sample"
check_true "--backup of a 3 GB sparse file: the file sorted" \
  cmp -s -n 9600 "$work/VORPEL.FON" "$E2E_DIR/sorted"
rm -f "$work/VORPEL.FON~"

# --- A relative KORBILAN_PRINTER with a DIRECTORY: where the command was typed.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
here_dir="$E2E_DIR/here"
mkdir -p "$here_dir"
: >"$here_dir/here.prn"
(cd "$here_dir" && KORBILAN_PRINTER=./here.prn "$prog" --sort=name --print "$work" </dev/null 2>"$E2E_DIR/err")
check "relative printer with DIRECTORY: status 0" "0" "$?"
check_true "relative printer with DIRECTORY: the listing where the command was typed" test -s "$here_dir/here.prn"
check "relative printer with DIRECTORY: nothing made in DIRECTORY" "" "$(others_in "$work" VORPEL.FON)"
rm -f "$here_dir/here.prn"
: >"$work/here.prn"  # there, but not where the command was typed
(cd "$here_dir" && KORBILAN_PRINTER=./here.prn "$prog" --sort=name --print "$work" </dev/null 2>"$E2E_DIR/err")
check "relative printer missing where typed: no printer, status 3" "3" "$?"
check "relative printer missing where typed: named as given" \
  "korbilan: printer ./here.prn: No such file or directory; the directory was rewritten" "$(cat "$E2E_DIR/err")"
check "relative printer missing where typed: the one in DIRECTORY untouched" "0" "$(stat -c %s "$work/here.prn")"
rm -f "$work/here.prn"

# --- What the sort had to guess is said, changing no status.
head -c 4800 "$E2E_DIR/sample" >"$work/VORPEL.FON"
screenless --sort=name
check "a short file: status 0" "0" "$status"
check "a short file: the warning" \
  "korbilan: VORPEL.FON: warning: the file was 4800 bytes; records 101-200 were read as zero bytes and sorted as entries" \
  "$err"

# --- --check: whether a sort would change anything; --sort never creates.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
screenless --check=name
check "--check, unsorted: status 6" "6" "$status"
check_true "--check, unsorted: says where" grep -qx 'korbilan: VORPEL.FON: record [0-9]* is out of name order' <<<"$err"
screenless --sort=name
screenless --check=name
check "--check, sorted: status 0" "0" "$status"
check "--check, sorted: nothing said" "" "$err"
# The first disorder, as sort -c names it. Each row: entries (name:number, "-" an empty
# slot, "-N" one unlike the rest), padded to 200 with the same empty slot | order | line
while IFS='|' read -r entries order line; do
  python3 - "$work/VORPEL.FON" "$entries" <<'PY'
import sys
def record(name, number=b"", setting=0):
    r = bytearray(48)
    r[1:26] = name.ljust(25)[:25]
    r[26] = len(number)
    r[27:41] = number.ljust(14)
    r[41] = setting
    return bytes(r)
out = []
for entry in sys.argv[2].split():
    if entry.startswith("-"):
        out.append(record(b"-" * 25, b"", int(entry[1:] or 0)))
    else:
        name, number = entry.split(":")
        out.append(record(name.encode(), number.encode()))
out += [record(b"-" * 25)] * (200 - len(out))
open(sys.argv[1], "wb").write(b"".join(out))
PY
  screenless --check="$order"
  check "--check=$order, $entries: status" "$([ -n "$line" ] && echo 6 || echo 0)" "$status"
  check "--check=$order, $entries: the line" "${line:+korbilan: VORPEL.FON: $line}" "$err"
done <<'CASES'
Dunn:911 Abel:555-0111 Cole:555-0177 Bram:555-0142|telephone|record 4 is out of telephone order
Abel:555-0111 Cole:555-0177 Bram:555-0142|name|record 3 is out of name order
Abel:1-555-555-0100 Bram:555-0100|telephone|record 2 is out of telephone order
Zell:555-0100 Abel:555-0100|telephone|
Abel:555-0100 - Bram:555-0101|name|record 3 is out of name order
Abel:555-0100 -7 - Bram:555-0101|name|record 2 is an empty slot the sort would replace
Cole:555-0100 Abel:555-0101 -7|name|record 2 is out of name order
Abel:555-0100 Bram:555-0101|name|
CASES
head -c 4800 "$E2E_DIR/sample" >"$work/VORPEL.FON"
screenless --check=name
check "--check, a short file: its length" "korbilan: VORPEL.FON: the file is 4800 bytes; a sort makes it 9,600" "$err"

rm -f "$work/VORPEL.FON"
for mode in --check=name --sort=name; do
  screenless $mode
  check "$mode, no file: status 66" "66" "$status"
  check "$mode, no file: says so" "korbilan: VORPEL.FON: No such file or directory" "$err"
  check "$mode, no file: nothing created" "" "$(others_in "$work")"
done

rm -f "$work/VORPEL.FON"
screenless --list
check "--list, no file: status 66" "66" "$status"
check "--list, no file: says so" "korbilan: VORPEL.FON: No such file or directory" "$err"
check "--list, no file: nothing created" "" "$(others_in "$work")"

# While another run holds the file, and while a dead run's journal waits.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
start "$work" "$prog"
wait_menu || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
screenless --list
check "--list during a run: in use, status 75" "75" "$status"
check "--list during a run: says why" "korbilan: VORPEL.FON: in use by another program" "$err"
check "--list during a run: nothing listed" "" "$out"
# --wait: until the run lets go, or for at most the seconds given.
screenless --list --wait=1
check "--list --wait=1 during a run: still in use, status 75" "75" "$status"
# A signal ends a wait of every mode with the line --sort has always left.
for mode in "--list --wait" "--check=name --wait" "--sort=name --wait=30"; do
  for signal in INT:130 TERM:143 HUP:129; do
    # shellcheck disable=SC2086
    (cd "$work" && exec env -u TERM "$prog" $mode </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err") &
    waiter=$!
    sleep 0.3
    kill -"${signal%:*}" "$waiter"
    wait "$waiter"
    check "$mode, SIG${signal%:*}: status" "${signal#*:}" "$?"
    check "$mode, SIG${signal%:*}: the signal line" \
      "korbilan: ended by SIG${signal%:*}; VORPEL.FON is unchanged" "$(cat "$E2E_DIR/err")"
    check "$mode, SIG${signal%:*}: nothing listed" "" "$(cat "$E2E_DIR/out")"
  done
done
(cd "$work" && env -u TERM "$prog" --sort=name --wait </dev/null >/dev/null 2>"$E2E_DIR/waited") &
waiter=$!
sleep 0.5
check "--sort --wait: still waiting while the run holds the file" "yes" \
  "$(kill -0 "$waiter" 2>/dev/null && echo yes)"
keys n
check "--list during a run: the run ends normally" "0" "$(wait_dead)"
wait "$waiter"
check "--sort --wait: goes on once the file is free, status 0" "0" "$?"
check "--sort --wait: says nothing" "" "$(cat "$E2E_DIR/waited")"
# Behind a sort held before it renames its sorted copy over the name: the
# waiters opened the old file, and answer about the one the sort left,
# README's own --wait=600 among them.
if [ -n "${KORBILAN_SHIM:-}" ]; then
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
  rm -f "$E2E_DIR/hold.held"
  touch "$E2E_DIR/hold"
  env -u TERM LD_PRELOAD="$KORBILAN_SHIM" KORBILAN_SHIM_HOLD="$E2E_DIR/hold" "$prog" \
    --sort=name "$work" </dev/null >/dev/null 2>"$E2E_DIR/w.holder" &
  holder=$!
  wait_file "$E2E_DIR/hold.held" || exit 1
  env -u TERM "$prog" --sort=name --wait=600 "$work" </dev/null >/dev/null 2>"$E2E_DIR/w.sort" &
  sorter=$!
  env -u TERM "$prog" --check=name --wait "$work" </dev/null >/dev/null 2>"$E2E_DIR/w.check" &
  checker=$!
  env -u TERM "$prog" --list --wait=600 "$work" </dev/null >"$E2E_DIR/w.list" 2>&1 &
  lister=$!
  sleep 0.5
  check "waiters behind a sort: all still waiting" "yes yes yes" \
    "$(for p in $sorter $checker $lister; do kill -0 "$p" 2>/dev/null && echo yes; done | xargs)"
  rm -f "$E2E_DIR/hold"
  wait "$holder"
  check "waiters behind a sort: the sort ends normally" "0" "$?"
  wait "$sorter"
  check "--sort=name --wait=600 DIR behind a sort: status 0" "0" "$?"
  check "--sort=name --wait=600 DIR behind a sort: says nothing" "" "$(cat "$E2E_DIR/w.sort")"
  wait "$checker"
  check "--check=name --wait behind a sort: the sorted file, status 0" "0" "$?"
  check "--check=name --wait behind a sort: says nothing" "" "$(cat "$E2E_DIR/w.check")"
  wait "$lister"
  check "--list --wait behind a sort: status 0" "0" "$?"
  check "--list --wait behind a sort: the sorted order" \
    "$(cd "$work" && env -u TERM "$prog" --list)" "$(cat "$E2E_DIR/w.list")"
  check_true "waiters behind a sort: the file sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
  check "waiters behind a sort: nothing beside it" "" "$(others_in "$work" VORPEL.FON)"
else
  e2e_skip "waiters behind a held sort (the test shim comes from the build)"
fi
# Forty sorts started at once: each waits for the one before it.
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
waiters=()
for n in $(seq 40); do
  env -u TERM "$prog" --sort=name --wait "$work" </dev/null >/dev/null 2>"$E2E_DIR/w.$n" &
  waiters+=("$!")
done
statuses=""
for waiter in "${waiters[@]}"; do
  wait "$waiter"
  statuses+="$? "
done
check "40 sorts with --wait at once: all status 0" "$(printf '0 %.0s' $(seq 40))" "$statuses"
check "40 sorts with --wait at once: nothing said" "" "$(cat "$E2E_DIR"/w.[0-9]*)"
check_true "40 sorts with --wait at once: the file sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
check "40 sorts with --wait at once: nothing beside it" "" "$(others_in "$work" VORPEL.FON)"
# A file merely named like a journal is nothing to wait for.
head -c 96 "$E2E_DIR/sample" >"$work/.VORPEL.FON.journal.Ab3dE9"
screenless --list
check "--list beside a file named like a journal: status 0" "0" "$status"
check "--list beside a file named like a journal: nothing said" "" "$err"
check_true "--list beside a file named like a journal: listed" test -n "$out"
rm -f "$work/.VORPEL.FON.journal.Ab3dE9"
if [ -n "${KORBILAN_SHIM:-}" ] && has_marks; then
  # A rewrite in place (the file has a second name) killed at its 20th record.
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
  ln "$work/VORPEL.FON" "$work/OTHER.FON"
  (cd "$work" && env -u TERM LD_PRELOAD="$KORBILAN_SHIM" KORBILAN_SHIM_KILL_AT=20 "$prog" \
    --sort=name </dev/null >/dev/null 2>&1)
  journal=$(others_in "$work" VORPEL.FON OTHER.FON)
  screenless --list
  check "--list with a journal waiting: status 1" "1" "$status"
  check "--list with a journal waiting: says why" \
    "korbilan: VORPEL.FON: a rewrite was cut short and waits to be put back, which the next sort does" "$err"
  check "--list with a journal waiting: the journal left" "$journal" \
    "$(others_in "$work" VORPEL.FON OTHER.FON)"
  screenless --sort=name
  check "--list with a journal waiting: the next sort puts it back and sorts" "0" "$status"
  check_true "--list with a journal waiting: sorted after" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
  rm -f "$work/OTHER.FON"
else
  e2e_skip "a listing while a killed rewrite waits (the test shim comes from the build; user extended attributes on the file system of $E2E_DIR)"
fi

# --- Refused combinations: the usage line, status 64.
for args in "--sort=age" "--sort" "--print" "--list --sort=name" "--list --print"; do
  # shellcheck disable=SC2086
  screenless $args
  check "misuse '$args': status 64" "64" "$status"
  check "misuse '$args': the usage line" "$usage" "$(sed -n 2p "$E2E_DIR/err")"
done

# --- A link another user planted in a shared directory: not followed.
if [ "$(id -u)" = 0 ]; then
  shared="$E2E_DIR/shared"
  mkdir -m 1777 "$shared"
  printf 'my own notes\n' >"$shared/notes.txt"
  ln -s notes.txt "$shared/VORPEL.FON"
  chown -h nobody "$shared/VORPEL.FON"
  (cd "$shared" && env -u TERM "$prog" --sort=name </dev/null >/dev/null 2>"$E2E_DIR/err")
  check "a planted link: the file message's status 1" "1" "$?"
  check "a planted link: says whose" \
    "korbilan: VORPEL.FON: a symbolic link owned by nobody in a directory others may write, which is not followed" \
    "$(cat "$E2E_DIR/err")"
  check "a planted link: the target untouched" "my own notes" "$(cat "$shared/notes.txt")"
else
  e2e_skip "a planted link (needs root to give it to another user)"
fi

# --- A lower-case copy and no VORPEL.FON: nothing created, the file message.
rm -f "$work/VORPEL.FON"
cp "$E2E_DIR/sample" "$work/vorpel.fon"
variant="korbilan: VORPEL.FON: not found, but vorpel.fon is here; names are case-sensitive, so rename it to VORPEL.FON to use it"
start "$work" "$prog"
wait_menu || exit 1
keys n
check "case variant: status 1" "1" "$(wait_dead)"
check "case variant: the file message" "$file_message" "$(row_text 20)"
check "case variant: says what it found" "$variant" "$(stderr_line)"
for args in "--sort=name" "--list"; do
  # shellcheck disable=SC2086
  screenless $args
  check "case variant, $args: status 1" "1" "$status"
  check "case variant, $args: says what it found" "$variant" "$err"
done
check "case variant: nothing created" "vorpel.fon" "$(others_in "$work")"
check_true "case variant: the copy untouched" cmp -s "$work/vorpel.fon" "$E2E_DIR/sample"
start "$work" "$prog"
wait_menu || exit 1
keys e
check "case variant: E at the menu ends as ever" "0" "$(wait_dead)"

e2e_finish
