#!/usr/bin/env bash
# Print queues that never hold the run up: a class judged by its members, a
# queue that asks for a password over the scheduler's TCP listener, one
# deadline whatever the step when the scheduler freezes, a slow printer the
# run does not wait for, and a default queue named where it came from.
# usage: print_queue_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
# shellcheck source=cups_scheduler.sh
. "$here/cups_scheduler.sh"
e2e_setup "$@"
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

# --- A queue that asks for a password, over TCP: no prompt anywhere, the
# printer message within the bound.
cups_queue Locked "$out/locked.prn"
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
e2e_printer=Locked
e2e_env=("CUPS_SERVER=127.0.0.1:$port" "CUPS_SERVERROOT=$CUPS_SERVERROOT")
start "$work" "$prog"
wait_menu || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
keys y
wait_for 'Place printer' || exit 1
begun=$SECONDS
keys x
check "password: the printer message, status 2" "2" "$(wait_dead 15)"
check_true "password: within the bound ($((SECONDS - begun)) s)" test $((SECONDS - begun)) -le 12
check "password: no prompt on the screen" "" "$(screen | grep -i 'password')"
check "password: says why, naming the scheduler with its port" \
  "korbilan: printer Locked: the print queue asks for a password, which korbilan does not ask for; print the listing with lp, or choose a queue that needs none; the directory was rewritten" \
  "$(stderr_line)"
check "password: nothing printed" "" "$(cat "$out/locked.prn")"
e2e_env=("CUPS_SERVER=$CUPS_SERVER" "CUPS_SERVERROOT=$CUPS_SERVERROOT")
# The same queue over the local socket: the socket's own credentials are
# authentication enough, and no password is asked for there either.
print_sorted Locked
check "password, local socket: status 0" "0" "$status"
check_true "password, local socket: printed" cups_wait_job Locked "$out/locked.prn"
check_true "password, local socket: the listing" cmp "$out/locked.prn" "$E2E_DIR/listing"

# --- A slow printer: the run goes on to "Finished" and prints once.
cups_queue Slow "$out/slow.prn"
touch "$out/slow.prn.slow"
print_sorted Slow
check "slow printer: status 0" "0" "$status"
check_true "slow printer: done within 3 s of the printer key ($took s)" test "$took" -le 3
check "slow printer: the job is still the spooler's" "1" "$(lpstat -o Slow 2>/dev/null | wc -l)"
check_true "slow printer: it prints the listing once" cups_wait_job Slow "$out/slow.prn"
check_true "slow printer: byte for byte" cmp "$out/slow.prn" "$E2E_DIR/listing"

# --- The scheduler frozen while the job is watched: given up within 12 s,
# with the step named.
: >"$out/slow.prn"
: >"$out/slow.prn.options"
cp "$E2E_DIR/sample" "$work/VORPEL.FON"
(cd "$work" && KORBILAN_PRINTER=Slow "$prog" --sort=name --print </dev/null 2>"$E2E_DIR/err") &
runner=$!
for ((i = 0; i < 200; i++)); do
  [ -s "$out/slow.prn.options" ] && break
  sleep 0.01
done
kill -STOP "$pid"
begun=$(date +%s%N)
wait "$runner"
status=$?
took=$((($(date +%s%N) - begun) / 1000000))
kill -CONT "$pid"
echo "scheduler frozen while the job was watched: the run ended $took ms after the freeze" >&2
case "$(cat "$E2E_DIR/err")" in
  *"did not answer for 10 seconds while the job was watched"*)
    check "frozen while watched: status 2" "2" "$status"
    check_true "frozen while watched: within 12 s ($took ms)" test "$took" -le 12000
    ;;
  "")
    # The watch had ended before the freeze: the spooler's job.
    check "frozen after the watch: status 0" "0" "$status"
    ;;
  *) check "frozen while watched: says why" "the step named" "$(cat "$E2E_DIR/err")" ;;
esac
cancel -a Slow 2>/dev/null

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
