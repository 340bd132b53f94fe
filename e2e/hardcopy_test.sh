#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Hardcopy end to end: the listing bytes a printer receives, keys typed ahead,
# and a printer that is not there.
# usage: hardcopy_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"

# --- Sort by telephone, y, a key: the printer file holds exactly the listing.
# The same at 80x24, the window most terminals open, at 80x23, tmux's pane in
# it, and at 80x22, the smallest: the rows each shows as at 80x25.
for size in 80x25 80x24 80x23 80x22; do
  "$make_sample" --force "$work/VORPEL.FON"
  : > "$work/LISTING.PRN"
  $oracle sorted "$work/VORPEL.FON" telephone "$E2E_DIR/sorted"
  start "$work" "$prog" "${size%x*}" "${size#*x}"
  wait_menu || exit 1
  keys t
  wait_for 'Do you want hardcopy output' || exit 1
  keys y
  wait_for 'Place printer at top of form and press any key.' || exit 1
  check "$size: printer prompt on row 18" \
    "           Place printer at top of form and press any key." "$(row_text 18)"
  screen | head -n 22 > "$E2E_DIR/prompt-$size"
  keys Enter
  wait_for '^           Finished' || exit 1
  check "$size: Finished on row 20" "           Finished" "$(row_text 20)"
  check "$size: status 0" "0" "$(wait_dead)"
  today=$(date +%m-%d-%Y)
  $oracle listing "$E2E_DIR/sorted" "$today" "$E2E_DIR/listing"
  check_true "$size: the directory is sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
  if ! check_true "$size: the printer received the listing byte for byte" \
      cmp "$work/LISTING.PRN" "$E2E_DIR/listing"; then
    diff <(cat -A "$work/LISTING.PRN") <(cat -A "$E2E_DIR/listing") | head -20 >&2
  fi
  check "$size: the screen is cleared at the end" "" "$(screen | tr -d ' \n')"
done
for size in 80x24 80x23 80x22; do
  check_true "$size shows rows 1-22 as 80x25 does" \
    cmp -s "$E2E_DIR/prompt-80x25" "$E2E_DIR/prompt-$size"
done

# --- Keys typed ahead answer both questions at once, in order.
"$make_sample" --force "$work/VORPEL.FON" reverse
: > "$work/LISTING.PRN"
start "$work" "$prog"
wait_menu || exit 1
keys t y z
check "typed ahead: status 0" "0" "$(wait_dead 30)"
check_true "typed ahead: the listing was printed" test -s "$work/LISTING.PRN"
check "typed ahead: four pages" "4" "$(grep -c 'PAGE' "$work/LISTING.PRN")"

# --- No printer: the directory is rewritten, then the program ends without a message.
"$make_sample" --force "$work/VORPEL.FON"
cp "$work/VORPEL.FON" "$E2E_DIR/before"
rm -f "$work/LISTING.PRN"
$oracle sorted "$E2E_DIR/before" name "$E2E_DIR/sorted"
start "$work" "$prog"
wait_menu || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
keys Y
wait_for 'Place printer' || exit 1
keys x
check "no printer: silent ending, status 3" "3" "$(wait_dead)"
check "no printer: no message on row 20" "" "$(row 20 | tr -d ' ')"
check "no printer: prompt still on row 18" "           Place printer at top of form and press any key." \
  "$(row_text 18)"
check_true "no printer: directory rewritten" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
check "no printer: no file created for it" "no" "$([ -e "$work/LISTING.PRN" ] && echo yes || echo no)"

# --- Standard error closed: the directory file must not become descriptor 2,
# or the no-printer line would be written into it.
"$make_sample" --force "$work/VORPEL.FON"
rm -f "$work/LISTING.PRN"
start_shell "$work" "$prog 2>&-; echo ended=\$?"
wait_menu || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
keys y
wait_for 'Place printer' || exit 1
keys x
wait_for '^ended=' || exit 1
check "standard error closed: status 3" "ended=3" "$(screen | grep -o 'ended=[0-9]*')"
check_true "standard error closed: the directory is the sorted one, nothing more" \
  cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"

e2e_finish
