#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where the listing goes: a print queue of a scheduler the test starts itself,
# byte for byte the listing a file printer gets; a queue stopped for paper; a
# queue or a scheduler that is not there; the scheduler's default queue when
# nothing is set; and a FIFO that a spooler reads run after run.
# usage: printing_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
# shellcheck source=cups_scheduler.sh
. "$here/cups_scheduler.sh"
e2e_setup "$@"
"$make_sample" --force "$E2E_DIR/sample"
$oracle sorted "$E2E_DIR/sample" name "$E2E_DIR/sorted"

# --- A FIFO read by one reader across two runs: the first declines hardcopy
# and so never opens it; the second run's listing arrives whole.
mkfifo "$work/spool.prn"
cat "$work/spool.prn" > "$E2E_DIR/from-fifo" 2>/dev/null &
reader=$!
cleanup() {
  kill "$reader" 2>/dev/null
  cups_stop "$E2E_DIR/cups"
  cups_stop "$E2E_DIR/cups2"
  e2e_teardown
}
trap cleanup EXIT
e2e_printer=./spool.prn
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
start "$work" "$prog"
check "fifo, hardcopy declined: status 0" "0" "$(sort_run n n)"
check "fifo, hardcopy declined: the reader still waits" "yes" \
  "$(kill -0 $reader 2>/dev/null && echo yes)"
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
start "$work" "$prog"
check "fifo, second run: status 0" "0" "$(sort_run n y)"
wait $reader
$oracle listing "$E2E_DIR/sorted" "$(date +%m-%d-%Y)" "$E2E_DIR/listing"
check_true "fifo, second run: the whole listing reached the reader" \
  cmp -s "$E2E_DIR/from-fifo" "$E2E_DIR/listing"

if ! cups_start "$E2E_DIR/cups"; then
  e2e_skip "print queues (needs root, cupsd and lpadmin to start a scheduler of its own)"
  e2e_finish
  exit
fi
chmod 755 "$E2E_DIR"
out="$E2E_DIR/cups/out"
e2e_env=("CUPS_SERVER=$CUPS_SERVER" "CUPS_SERVERROOT=$CUPS_SERVERROOT")

# --- A queue gets the listing a file printer gets, byte for byte.
cups_queue Office "$out/office.prn"
e2e_printer=./LISTING.PRN
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
: > "$work/LISTING.PRN"
start "$work" "$prog"
check "file printer: status 0" "0" "$(sort_run n y)"
e2e_printer=Office
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
start "$work" "$prog"
check "queue: status 0" "0" "$(sort_run n y)"
check_true "queue: the job finished" cups_wait_job Office "$out/office.prn"
check_true "queue: the directory is sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
if ! check_true "queue: the listing is the file printer's, byte for byte" \
    cmp "$out/office.prn" "$work/LISTING.PRN"; then
  cat "$E2E_DIR/cups/error_log" >&2
fi

# --- A queue an earlier job stopped for want of paper: the printer message.
cups_queue Paper "$out/paper.prn"
touch "$out/paper.prn.paper-out"
echo "first job" | lp -d Paper >/dev/null
for ((i = 0; i < 100; i++)); do
  lpstat -p Paper -l | grep -q 'media-empty' && break
  sleep 0.05
done
e2e_printer=Paper
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
start "$work" "$prog"
check "paper out: status 2" "2" "$(sort_run n y)"
check "paper out: the printer message on row 20" "$printer_message" "$(row_text 20)"
check "paper out: says why" "korbilan: printer Paper: out of paper; the directory was rewritten" "$(stderr_line)"
check_true "paper out: the directory is sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"

# --- No such queue, and no scheduler: no printer, the ending without a message.
for case in "no such queue" "no scheduler"; do
  if [ "$case" = "no such queue" ]; then
    e2e_printer=Nowhere
  else
    e2e_printer=Office
    e2e_env=("CUPS_SERVER=$E2E_DIR/no-such.sock")
  fi
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
  start "$work" "$prog"
  check "$case: status 3" "3" "$(sort_run n y)"
  check "$case: no message" "" "$(row 20 | tr -d ' ')"
  check "$case: says why on standard error" "1" "$(grep -c -E \
    '^korbilan: printer (Nowhere: KORBILAN_PRINTER names the print queue Nowhere, which does not exist|Office: the print scheduler .* cannot be reached); the directory was rewritten$' \
    "$E2E_DIR/stderr")"
  check_true "$case: the directory is sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
done
e2e_env=("CUPS_SERVER=$CUPS_SERVER" "CUPS_SERVERROOT=$CUPS_SERVERROOT")

# --- Words a user can act on.
: >"$work/NOTES.PRN"
print_sorted NOTES.PRN
check "a file's name as the queue: no printer, status 3" "3" "$status"
check "a file's name as the queue: says how to print into it" \
  "korbilan: printer NOTES.PRN: KORBILAN_PRINTER names the print queue NOTES.PRN, which does not exist; to print into the file NOTES.PRN, set KORBILAN_PRINTER=./NOTES.PRN; the directory was rewritten" \
  "$err"
if [ ! -e /dev/lp0 ]; then
  print_sorted ""
  check "nothing set, no device, no default queue: status 3" "3" "$status"
  check "nothing set, no device, no default queue: says so" \
    "korbilan: printer: KORBILAN_PRINTER is not set, /dev/lp0 does not exist, and there is no default print queue; the directory was rewritten" \
    "$err"
fi

# --- Yesterday's reason on a queue that works again: it prints.
rm -f "$out/paper.prn.paper-out"
cancel -a Paper
cupsenable Paper
check_true "stale reason: the queue still lists it" grep -q 'media-empty' <(lpoptions -p Paper)
print_sorted Paper
check "stale reason: status 0" "0" "$status"
check_true "stale reason: the job finished" cups_wait_job Paper "$out/paper.prn"
check_true "stale reason: the listing printed" cmp -s "$out/paper.prn" "$work/LISTING.PRN"

# --- Paper out while the listing is sent (another job met it first, once
# korbilan's job was made): the printer message, and nothing of the
# listing's left to print later. The test shim holds the run once its job
# is made, before the document goes.
shim=${KORBILAN_SHIM:-}
if [ -n "$shim" ]; then
  cups_queue Late "$out/late.prn"
  touch "$out/late.prn.paper-out"
  "$make_sample" --force "$work/VORPEL.FON" reverse
  touch "$E2E_DIR/hold"
  (cd "$work" && LD_PRELOAD=$shim KORBILAN_SHIM_HOLD_SEND=$E2E_DIR/hold KORBILAN_PRINTER=Late \
    "$prog" --sort=name --print </dev/null 2>"$E2E_DIR/err") &
  runner=$!
  wait_file "$E2E_DIR/hold.held"
  echo "another job" | lp -d Late >/dev/null
  for ((i = 0; i < 100; i++)); do
    lpstat -p Late -l | grep -q 'media-empty' && break
    sleep 0.05
  done
  rm -f "$E2E_DIR/hold" "$E2E_DIR/hold.held"
  wait "$runner"
  check "paper out during the job: status 2" "2" "$?"
  check "paper out during the job: says why" "korbilan: printer Late: out of paper; the directory was rewritten" \
    "$(cat "$E2E_DIR/err")"
  check "paper out during the job: only the other job left" "1" "$(lpstat -o Late 2>/dev/null | wc -l)"
  cancel -a Late
else
  e2e_skip "paper out during the job (the test shim comes from the build)"
fi

# --- A job held by the user's own options is the spooler's: the normal ending.
mkdir -p "$HOME/.cups"
printf 'Dest Office/held job-hold-until=indefinite\n' >"$HOME/.cups/lpoptions"
print_sorted Office/held
check "held job: status 0" "0" "$status"
check "held job: it waits in the queue" "1" "$(lpstat -o Office 2>/dev/null | wc -l)"
cancel -a Office
rm -f "$HOME/.cups/lpoptions"

# --- A frozen scheduler when the listing starts: the printer time-out, no job.
pid=$(cat "$E2E_DIR/cups/cupsd.pid")
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
e2e_printer=Office
start "$work" "$prog"
to_printer_prompt || exit 1
kill -STOP "$pid"
begun=$SECONDS
keys x
check "frozen scheduler: the printer message, status 2" "2" "$(wait_dead 40)"
took=$((SECONDS - begun))
kill -CONT "$pid"
check "frozen scheduler: the printer message on row 20" "$printer_message" "$(row_text 20)"
check "frozen scheduler: says why" \
  "korbilan: printer Office: the print scheduler $CUPS_SERVER did not answer for 10 seconds while the queue was looked up; the directory was rewritten" \
  "$(stderr_line)"
check_true "frozen scheduler: given up within the time-out ($took s)" test "$took" -le 13
check "frozen scheduler: no job left" "" "$(lpstat -o Office 2>/dev/null)"

# --- Without the print library: no printer, and the line names it.
if can_mount; then
  # Every architecture's copy: the program may be built for any of them.
  hide=$(ldconfig -p | awk '/libcups\.so\.2 / {printf "mount --bind /dev/null %s && ", $NF}')
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
  unshare -m --propagation private bash -c "$hide
    cd '$work' && KORBILAN_PRINTER=Office '$prog' --sort=name --print 2>'$E2E_DIR/err'"
  check "no print library: no printer, status 3" "3" "$?"
  check "no print library: says which" "korbilan: printer Office: the print library libcups.so.2 cannot be loaded" \
    "$(cut -d: -f1-3 "$E2E_DIR/err")"
else
  e2e_skip "a missing print library (needs root and mount namespaces)"
fi

# --- Nothing set and no printer device: the scheduler's default queue.
if [ -e /dev/lp0 ]; then
  e2e_skip "the default queue (this machine has /dev/lp0, which comes first)"
else
  cups_queue Default "$out/default.prn"
  lpadmin -d Default
  e2e_printer=
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
  # A frozen scheduler does not hold up the menu: the queue is looked up
  # only when the listing starts.
  kill -STOP "$pid"
  start "$work" "$prog"
  check_true "frozen scheduler at start: the menu at once" wait_for 'E\(xit to DOS\)' 2
  kill -CONT "$pid"
  check "default queue: status 0" "0" "$(sort_run n y)"
  check_true "default queue: the job finished" cups_wait_job Default "$out/default.prn"
  check_true "default queue: it received the listing" cmp -s "$out/default.prn" "$work/LISTING.PRN"
fi

# The scheduler writes out what it keeps of each job when it stops.
cups_stop "$E2E_DIR/cups"
check "queue: the job is titled with the program and the file" "korbilan VORPEL.FON" \
  "$(grep -a -o 'korbilan VORPEL.FON' "$E2E_DIR/cups/spool/c00001" | head -1)"
# --- The scheduler killed while the listing streams: the printer message,
# and the line says first that the listing may still print.
shim=${KORBILAN_SHIM:-}
if [ -n "$shim" ] && cups_start "$E2E_DIR/cups2"; then
  out="$E2E_DIR/cups2/out"
  e2e_env=("CUPS_SERVER=$CUPS_SERVER" "CUPS_SERVERROOT=$CUPS_SERVERROOT")
  cups_queue Slow "$out/slow.prn"
  "$make_sample" --force "$work/VORPEL.FON" reverse
  touch "$E2E_DIR/hold"
  (cd "$work" && LD_PRELOAD=$shim KORBILAN_SHIM_HOLD_SEND=$E2E_DIR/hold KORBILAN_PRINTER=Slow \
    "$prog" --sort=name --print </dev/null 2>"$E2E_DIR/err") &
  runner=$!
  wait_file "$E2E_DIR/hold.held"
  kill -KILL "$(cat "$E2E_DIR/cups2/cupsd.pid")"
  rm -f "$E2E_DIR/hold"
  wait "$runner"
  check "scheduler gone during the job: the printer message's status 2" "2" "$?"
  check "scheduler gone during the job: says so" \
    "korbilan: printer Slow: the listing may still print; do not print it again before it has come out or the queue shows it gone; the print scheduler $CUPS_SERVER went away during the listing; the directory was rewritten" \
    "$(cat "$E2E_DIR/err")"
  rm -f "$E2E_DIR/cups2/cupsd.pid"
fi

e2e_finish
