#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sorting real files end to end: by name and by telephone on generated
# directories, compared byte for byte with the oracle; a telephone length the
# key cannot hold; a file that cannot grow.
# usage: sort_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"

# sort_work KEY: sorts VORPEL.FON in $work, answers no to hardcopy; prints the status
sort_work() {
  start "$work" "$prog"
  sort_run "$1" n
}

# A seeded sample is the same file whichever compiler built the tool.
"$make_sample" --force "$E2E_DIR/random7" random 7
check "random 7: the same bytes from every build" \
  "107e6c22e0533ae518205113619dc7f3fcfb4e8062f252b2e46acb0bc4a710b3" \
  "$(sha256sum <"$E2E_DIR/random7" | cut -d' ' -f1)"

for seed in 1 2 3; do
  for order in name telephone; do
    "$make_sample" --force "$work/VORPEL.FON" random "$seed"
    cp "$work/VORPEL.FON" "$E2E_DIR/before"
    $oracle sorted "$E2E_DIR/before" "$order" "$E2E_DIR/expected"
    key=$([ "$order" = name ] && echo n || echo T)
    status=$(sort_work "$key")
    check "seed $seed by $order: status" "0" "$status"
    check_true "seed $seed by $order: file as the oracle says" cmp -s "$work/VORPEL.FON" "$E2E_DIR/expected"
    check "seed $seed by $order: no staged file left" "" "$(others_in "$work" VORPEL.FON)"
  done
done

# The demo sample: progress rows as a user sees them at the question.
"$make_sample" --force "$work/VORPEL.FON"
start "$work" "$prog"
wait_menu || exit 1
keys N
wait_for 'Do you want hardcopy output' || exit 1
check "row 10" "           Sorting VORPEL Telephone Directory" "$(row_text 10)"
check "row 12: the last entry read" "           Directory entry: Vantongeren, Sunniva         47" \
  "$(row_text 12)"
check "row 13: the last empty record" "               Empty entry: -------------------------    200" \
  "$(row_text 13)"
check "row 15: rewrite progress" "           Printing entry 200 to file." "$(row_text 15)"
keys q
check "any other answer ends normally" "0" "$(wait_dead)"

# A telephone length of 15 cannot make a key: the file message, the file unchanged.
$oracle phone15 "$work/VORPEL.FON"
cp "$work/VORPEL.FON" "$E2E_DIR/before"
start "$work" "$prog"
wait_menu || exit 1
keys t
check "phone length 15: status 1" "1" "$(wait_dead)"
check "phone length 15: message on row 20" "$file_message" "$(row_text 20)"
check "phone length 15: the screen stays blue" "1" "$(screen_colours | head -1 | grep -c $'\e\\[44m')"
check_true "phone length 15: file unchanged" cmp -s "$work/VORPEL.FON" "$E2E_DIR/before"
# In a window of 120x40: the rows the run wrote stay, all below in the terminal's colours.
start "$work" "$prog" 120 40
wait_menu || exit 1
keys t
check "phone length 15, 120x40: status 1" "1" "$(wait_dead)"
check "phone length 15, 120x40: message on row 20" "$file_message" "$(row_text 20)"
check "phone length 15, 120x40: rows 1-21 still blue" "21" \
  "$(screen_colours | head -n 21 | grep -c $'\e\\[44m')"
check "phone length 15, 120x40: nothing coloured below row 22" "0" \
  "$(screen_colours | tail -n +23 | grep -c $'\e\\[4[0-7]m')"
check "phone length 15, 120x40: the cursor on row 22" "21 0" "$(pane '#{cursor_y} #{cursor_x}')"
# By name the same file sorts fine.
check "phone length 15 by name: status" "0" "$(sort_work n)"

# A file that may not grow (a file-size limit): the silent ending, nothing lost.
"$make_sample" --force "$work/VORPEL.FON" random 7
head -c 7200 "$work/VORPEL.FON" > "$E2E_DIR/short" && cp "$E2E_DIR/short" "$work/VORPEL.FON"
start "$work" "$(command -v prlimit) --fsize=8000 -- $prog"
wait_menu || exit 1
keys n
check "size limit: silent ending, status 3" "3" "$(wait_dead)"
check "size limit: no message" "" "$(row 20 | tr -d ' ')"
check_true "size limit: file unchanged" cmp -s "$work/VORPEL.FON" "$E2E_DIR/short"
check "size limit: no staged file left" "" "$(others_in "$work" VORPEL.FON)"

e2e_finish
