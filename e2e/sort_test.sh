#!/usr/bin/env bash
# Sorting real files end to end: by name and by telephone on generated
# directories, compared byte for byte with the oracle; a telephone length the
# key cannot hold; a file that cannot grow.
# usage: sort_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
e2e_setup "$@"

file_message="           Trouble with VORPEL.FON file.  Fix and rerun."

# sort_run KEY: sorts VORPEL.FON in $work, answers no to hardcopy; prints the status
sort_run() {
  start "$work" "$prog"
  wait_for 'E\(xit to DOS\)' || return 1
  keys "$1"
  wait_for 'Do you want hardcopy output' 20 || return 1
  keys n
  wait_dead
}

for seed in 1 2 3; do
  for order in name telephone; do
    "$make_sample" "$work/VORPEL.FON" random "$seed"
    cp "$work/VORPEL.FON" "$E2E_DIR/before"
    $oracle sorted "$E2E_DIR/before" "$order" "$E2E_DIR/expected"
    key=$([ "$order" = name ] && echo n || echo T)
    status=$(sort_run "$key")
    check "seed $seed by $order: status" "0" "$status"
    check_true "seed $seed by $order: file as the oracle says" cmp -s "$work/VORPEL.FON" "$E2E_DIR/expected"
    check "seed $seed by $order: no staged file left" "" "$(ls -A "$work" | grep -v '^VORPEL.FON$')"
  done
done

# The demo sample: progress rows as a user sees them at the question.
"$make_sample" "$work/VORPEL.FON"
start "$work" "$prog"
wait_for 'E\(xit to DOS\)' || exit 1
keys N
wait_for 'Do you want hardcopy output' || exit 1
check "row 10" "           Sorting VORPEL Telephone Directory" "$(row 10 | sed 's/ *$//')"
check "row 12: the last entry read" "           Directory entry: Vantongeren, Sunniva         47" \
  "$(row 12 | sed 's/ *$//')"
check "row 13: the last empty record" "               Empty entry: -------------------------    200" \
  "$(row 13 | sed 's/ *$//')"
check "row 15: rewrite progress" "           Printing entry 200 to file." "$(row 15 | sed 's/ *$//')"
keys q
check "any other answer ends normally" "0" "$(wait_dead)"

# A telephone length of 15 cannot make a key: the file message, the file unchanged.
$oracle phone15 "$work/VORPEL.FON"
cp "$work/VORPEL.FON" "$E2E_DIR/before"
start "$work" "$prog"
wait_for 'E\(xit to DOS\)' || exit 1
keys t
check "phone length 15: status 1" "1" "$(wait_dead)"
check "phone length 15: message on row 20" "$file_message" "$(row 20 | sed 's/ *$//')"
check "phone length 15: the screen stays blue" "1" "$(screen_colours | head -1 | grep -c $'\e\\[44m')"
check_true "phone length 15: file unchanged" cmp -s "$work/VORPEL.FON" "$E2E_DIR/before"
# By name the same file sorts fine.
check "phone length 15 by name: status" "0" "$(sort_run n)"

# A file that may not grow (a file-size limit): the silent ending, nothing lost.
"$make_sample" "$work/VORPEL.FON" random 7
head -c 7200 "$work/VORPEL.FON" > "$E2E_DIR/short" && cp "$E2E_DIR/short" "$work/VORPEL.FON"
start "$work" "$(command -v prlimit) --fsize=8000 -- $prog"
wait_for 'E\(xit to DOS\)' || exit 1
keys n
check "size limit: silent ending, status 3" "3" "$(wait_dead)"
check "size limit: no message" "" "$(row 20 | tr -d ' ')"
check_true "size limit: file unchanged" cmp -s "$work/VORPEL.FON" "$E2E_DIR/short"
check "size limit: no staged file left" "" "$(ls -A "$work" | grep -v '^VORPEL.FON$')"

e2e_finish
