#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs each fuzz target for FUZZ_SECONDS (default 60) on a seed corpus the
# project makes itself, under AddressSanitizer and UBSan, and prints what ran.
# usage: fuzz/fuzz.sh BUILD_DIR
set -eu
build=$1
seconds=${FUZZ_SECONDS:-60}
corpus="$build/corpus"
mkdir -p "$corpus/main_flow_fuzz" "$corpus/console_fuzz" "$corpus/journal_fuzz" "$build/crashes"

# The whole run: a flags byte (order, hardcopy, case) and then a directory.
seed_file="$build/seed.fon"
for kind in sample reverse "random 1" "random 2"; do
  # shellcheck disable=SC2086
  "$build/make_sample" --force "$seed_file" $kind
  for flags in 0 1 2 3 7; do
    { printf '%b' "\\x$flags"; cat "$seed_file"; } > "$corpus/main_flow_fuzz/seed-${kind// /-}-$flags"
  done
  { printf '\x03'; head -c 7213 "$seed_file"; } > "$corpus/main_flow_fuzz/seed-${kind// /-}-short"
done
printf '\x01' > "$corpus/main_flow_fuzz/seed-empty"

# Print items and console bytes: a few sequences of operations.
printf 'abc\x00\x05Hello\x0d\x0a\x09' > "$corpus/console_fuzz/seed-text"
printf '\x03\x10\x00\x06\x50\x00\xf0\x05\x05\x00\x4bHello\x07\x0c\x1c\x1d' > "$corpus/console_fuzz/seed-mixed"
printf '\xf2\x18\x4f\x00\x19A\x0dB\x1dC\x09D\x0cE' > "$corpus/console_fuzz/seed-edges"

# Journals: two bytes of the file's size in records, then a journal of two
# records (its checksum worked out as the program does; the fuzz target
# gives it the device and inode of the file it makes).
python3 - "$corpus/journal_fuzz/seed-two-records" <<'PY'
import struct, sys
before, after = b"o" * 96, b"n" * 96
words = [1, 2, 96, 96, 96, 48, 0]
body = b"KORBJRN2" + b"".join(struct.pack("<Q", w) for w in words) + before + after
h = 0xcbf29ce484222325
for i, b in enumerate(body):
    if 56 <= i < 64:
        continue
    h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
body = body[:56] + struct.pack("<Q", h) + body[64:]
open(sys.argv[1], "wb").write(b"\x02\x00" + body)
PY

status=0
for target in main_flow_fuzz console_fuzz journal_fuzz; do
  log="$build/$target.log"
  if "$build/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -artifact_prefix="$build/crashes/$target-" "$corpus/$target" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    echo "$target: $runs executions in $seconds s, no failure"
  else
    echo "$target: FAILED; see $log and $build/crashes/" >&2
    tail -40 "$log" >&2
    status=1
  fi
done
exit $status
