#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Print queues that never hold the run up: a class judged by its members, a
# queue that asks for a password over the scheduler's TCP listener, one
# deadline whatever the step when the scheduler freezes after the job was
# made, and the job cancelled or the line saying it may still print; a
# queue deleted during the listing; a slow printer the run does not wait
# for; and a default queue named where it came from. Every time bound is
# given on top of how long the scheduler itself takes to answer lp now, so
# that a loaded machine does not fail it.
# usage: print_queue_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
# shellcheck source=cups_scheduler.sh
. "$here/cups_scheduler.sh"
e2e_setup "$@"
shim=${KORBILAN_SHIM:-}
"$make_sample" --force "$E2E_DIR/sample"
$oracle sorted "$E2E_DIR/sample" name "$E2E_DIR/sorted"
$oracle listing "$E2E_DIR/sorted" "$(date +%m-%d-%Y)" "$E2E_DIR/listing"
cleanup() {
  [ -f "$E2E_DIR/cups/cupsd.pid" ] && kill -CONT "$(cat "$E2E_DIR/cups/cupsd.pid")" 2>/dev/null
  cups_stop "$E2E_DIR/cups"
  e2e_teardown
}
trap cleanup EXIT
port=$(cups_free_port)
if ! cups_start "$E2E_DIR/cups" "$port"; then
  e2e_skip "print queues (needs root, cupsd and lpadmin to start a scheduler of its own)"
  e2e_finish
  exit
fi
chmod 755 "$E2E_DIR"
out="$E2E_DIR/cups/out"
pid=$(cat "$E2E_DIR/cups/cupsd.pid")

# --- A class of raw queues gets the listing's own bytes, as a raw queue does.
cups_queue Raw1 "$out/raw1.prn"
cups_queue Raw2 "$out/raw2.prn"
lpadmin -p Raw1 -c Rawcls && lpadmin -p Raw2 -c Rawcls && cupsenable Rawcls && cupsaccept Rawcls
print_sorted Rawcls
check "raw class: status 0" "0" "$status"
for ((i = 0; i < 200; i++)); do
  [ -s "$out/raw1.prn" ] || [ -s "$out/raw2.prn" ] && ! lpstat -o Rawcls 2>/dev/null | grep -q . && break
  sleep 0.05
done
cat "$out/raw1.prn" "$out/raw2.prn" >"$E2E_DIR/from-class"
check_true "raw class: a member printed the listing byte for byte" \
  cmp "$E2E_DIR/from-class" "$E2E_DIR/listing"
check "raw class: no layout options for text" "" \
  "$(cat "$out/raw1.prn.options" "$out/raw2.prn.options" 2>/dev/null | grep -o 'cpi=11')"

# scheduler_ms: how long lp takes now to hand the listing to the scheduler,
# in ms: its own answers under this machine's present load
cups_queue Ref "$out/ref.prn"
scheduler_ms() {
  local begun
  begun=$(date +%s%N)
  lp -d Ref "$E2E_DIR/listing" >/dev/null
  echo $((($(date +%s%N) - begun) / 1000000))
}
# within NAME MS BOUND: MS is at most BOUND ms plus four times the
# scheduler's own time (the run asks it a few more things than lp does)
within() {
  local name=$1 ms=$2 bound=$3 slack
  slack=$((4 * $(scheduler_ms)))
  echo "$name: $ms ms (bound $bound ms + $slack ms)" >&2
  check_true "$name ($ms ms; bound $bound ms + $slack ms of the scheduler's)" \
    test "$ms" -le $((bound + slack))
}
# held_run PRINTER: korbilan --sort=name --print of a full directory in the
# background, held by the test shim once the job is made, before its
# document goes, until $E2E_DIR/hold goes; sets runner
"$make_sample" --force "$E2E_DIR/full" reverse
$oracle sorted "$E2E_DIR/full" name "$E2E_DIR/full.sorted"
$oracle listing "$E2E_DIR/full.sorted" "$(date +%m-%d-%Y)" "$E2E_DIR/full.listing"
held_run() {
  cp "$E2E_DIR/full" "$work/VORPEL.FON"
  touch "$E2E_DIR/hold"
  rm -f "$E2E_DIR/hold.held"
  (cd "$work" && LD_PRELOAD=$shim KORBILAN_SHIM_HOLD_SEND=$E2E_DIR/hold KORBILAN_PRINTER=$1 \
    "$prog" --sort=name --print </dev/null 2>"$E2E_DIR/err") &
  runner=$!
  wait_file "$E2E_DIR/hold.held"
}

# --- A queue that asks for a password, over TCP: no prompt anywhere, the
# printer message within the bound.
cups_queue Locked "$out/locked.prn"
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
e2e_printer=Locked
e2e_env=("CUPS_SERVER=127.0.0.1:$port" "CUPS_SERVERROOT=$CUPS_SERVERROOT")
start "$work" "$prog"
to_printer_prompt || exit 1
begun=$SECONDS
keys x
check "password: the printer message, status 2" "2" "$(wait_dead 15)"
check_true "password: within the bound ($((SECONDS - begun)) s)" test $((SECONDS - begun)) -le 12
check "password: no prompt on the screen" "" "$(screen | grep -i 'password')"
check "password: says why, naming the scheduler with its port" \
  "korbilan: printer Locked: the print queue asks for a password, which korbilan does not ask for; choose a queue that needs none, or print on the machine itself through the scheduler's local socket (CUPS_SERVER unset); the directory was rewritten" \
  "$(stderr_line)"
check "password: nothing printed" "" "$(cat "$out/locked.prn")"
e2e_env=("CUPS_SERVER=$CUPS_SERVER" "CUPS_SERVERROOT=$CUPS_SERVERROOT")
# The same queue over the local socket: the socket's own credentials are
# authentication enough, and no password is asked for there either.
print_sorted Locked
check "password, local socket: status 0" "0" "$status"
check_true "password, local socket: printed" cups_wait_job Locked "$out/locked.prn"
check_true "password, local socket: the listing" cmp "$out/locked.prn" "$E2E_DIR/listing"

# --- A printer that takes 30 seconds over the job: the typed run reaches
# "Finished" at once, and the listing prints once, later.
cups_queue Slow "$out/slow.prn"
echo 30 >"$out/slow.prn.slow"
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
e2e_printer=Slow
start "$work" "$prog"
to_printer_prompt || exit 1
begun=$(date +%s%N)
keys x
for ((i = 0; i < 2000; i++)); do
  screen | grep -q Finished && break
  sleep 0.005
done
took=$((($(date +%s%N) - begun) / 1000000))
within "30-second printer: Finished soon after the key" "$took" 500
check "30-second printer: status 0" "0" "$(wait_dead 5)"
check "30-second printer: the job is the printer's" "1" "$(lpstat -o Slow 2>/dev/null | wc -l)"
for ((i = 0; i < 900; i++)); do
  ! lpstat -o Slow 2>/dev/null | grep -q . && break
  sleep 0.05
done
check_true "30-second printer: the listing printed once, later" cmp "$out/slow.prn" "$E2E_DIR/listing"
rm -f "$out/slow.prn.slow"

if [ -n "$shim" ]; then
  # --- The scheduler frozen after the job was made, and running again 15 s
  # later: the run gives up the time-out after its last answer, the job is
  # cancelled, or the line says the listing may still print; never twice.
  : >"$out/slow.prn"
  held_run Slow || exit 1
  kill -STOP "$pid"
  begun=$(date +%s%N)
  rm -f "$E2E_DIR/hold"
  wait "$runner"
  status=$?
  took=$((($(date +%s%N) - begun) / 1000000))
  [ "$took" -lt 15000 ] && sleep "$(((15000 - took) / 1000))"
  kill -CONT "$pid"
  err=$(cat "$E2E_DIR/err")
  echo "scheduler frozen after the job was made: the run ended $took ms after the freeze" >&2
  check "frozen: the printer time-out's status 2" "2" "$status"
  check_true "frozen: says the step" grep -q -E 'did not answer for 10 seconds while (the|the end of the) listing was sent' <<<"$err"
  for ((i = 0; i < 100; i++)); do
    ! lpstat -o Slow 2>/dev/null | grep -q . && break
    sleep 0.05
  done
  case "$err" in
    "korbilan: printer Slow: the listing may still print; do not print it again before it has come out or the queue shows it gone; the print scheduler "*) ;;
    *) check "frozen: the job cancelled" "" "$(lpstat -o Slow 2>/dev/null)" ;;
  esac
  # The scheduler's bound is its own time-out; the run's own
  # measure of it may not be later than the freeze.
  within "frozen: the time-out and the cancel's bound after the freeze" "$took" 12000
  sleep 1
  check_true "frozen: printed at most once" test "$(stat -c %s "$out/slow.prn")" -le "$(stat -c %s "$E2E_DIR/full.listing")"
  cancel -a Slow 2>/dev/null

  # --- The queue deleted while the listing streams: nothing will print.
  cups_queue Gone "$out/gone.prn"
  held_run Gone || exit 1
  lpadmin -x Gone
  rm -f "$E2E_DIR/hold"
  wait "$runner"
  check "deleted during the listing: status 2" "2" "$?"
  check "deleted during the listing: nothing will print" \
    "korbilan: printer Gone: the print queue Gone was deleted during the listing; nothing will print; the directory was rewritten" \
    "$(cat "$E2E_DIR/err")"
else
  e2e_skip "a scheduler frozen or a queue deleted during the listing (the test shim comes from the build)"
fi

# --- LPDEST and PRINTER naming a queue that does not exist.
if [ ! -e /dev/lp0 ]; then
  cups_queue Default "$out/default.prn"
  lpadmin -d Default
  for variable in LPDEST PRINTER; do
    print_sorted "" "$variable=nosuch"
    check "$variable=nosuch: no printer, status 3" "3" "$status"
    check "$variable=nosuch: names where it came from" \
      "korbilan: printer: $variable names the print queue nosuch, which does not exist; the directory was rewritten" "$err"
  done
else
  e2e_skip "LPDEST and PRINTER (this machine has /dev/lp0, which comes first)"
fi

e2e_finish
