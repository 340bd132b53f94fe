#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Nothing lost on any path, tried on the real program with real faults: the
# attributes a file carries, files written in place (other hard links, a file
# that may not grow, a kill at every record, a bind mount, an append-only
# directory), other programs writing or holding the file, what a killed run
# leaves behind, and a sparse file.
# usage: file_safety_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"
shim=${KORBILAN_SHIM:-}
reopen=${KORBILAN_REOPEN:-}
"$make_sample" --force "$E2E_DIR/sample"
$oracle sorted "$E2E_DIR/sample" name "$E2E_DIR/sorted"
chmod 0755 "$E2E_DIR" "$work"
is_root() { [ "$(id -u)" = 0 ]; }

# run_in DIR [PREFIX]: a run in DIR (PREFIX before the program) that sorts
# by name and declines hardcopy; prints its status
run_in() {
  start "$1" "${2:-} $prog"
  sort_run n n
}

# fresh: an empty work directory with the sample as VORPEL.FON
fresh() {
  rm -rf "${work:?}"/* "$work"/.[!.]* 2>/dev/null
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
}

# --- What the file carries stays with it.
if is_root && command -v setfacl >/dev/null && command -v setfattr >/dev/null &&
    setfattr -n user.probe -v 1 "$E2E_DIR/sample" 2>/dev/null; then
  fresh
  setfattr -n user.note -v "kept by the dialer" "$work/VORPEL.FON"
  setfacl -m u:65534:r "$work/VORPEL.FON"
  chattr +A "$work/VORPEL.FON" 2>/dev/null && flags=yes || flags=no
  acl_before=$(getfacl -c "$work/VORPEL.FON" 2>/dev/null)
  check "attributes: status 0" "0" "$(run_in "$work")"
  check_true "attributes: sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
  check "attributes: an extended attribute kept" "kept by the dialer" \
    "$(getfattr --only-values -n user.note "$work/VORPEL.FON" 2>/dev/null)"
  check "attributes: the ACL kept, the group gains nothing" "$acl_before" \
    "$(getfacl -c "$work/VORPEL.FON" 2>/dev/null)"
  if [ "$flags" = yes ]; then
    check "attributes: the inode flag A kept" "A" "$(lsattr "$work/VORPEL.FON" | cut -c8)"
    chattr -A "$work/VORPEL.FON"
  fi

  # A directory's default ACL must not reach the rewritten file.
  fresh
  chmod 0600 "$work/VORPEL.FON"
  setfacl -d -m u:65534:rw "$work"
  check "default ACL: status 0" "0" "$(run_in "$work")"
  check "default ACL: not inherited" "" "$(getfacl -c "$work/VORPEL.FON" 2>/dev/null | grep 65534)"
  check "default ACL: another user still may not read it" "no" \
    "$(setpriv --reuid=65534 --regid=65534 --clear-groups -- cat "$work/VORPEL.FON" >/dev/null 2>&1 && echo yes || echo no)"
  setfacl -k "$work"

  # A setgid directory must not change the file's group; another user's file
  # keeps its owner and set-ID bits when root rewrites it.
  fresh
  chgrp 65534 "$work"
  chmod 2775 "$work"
  chown 65534:0 "$work/VORPEL.FON"
  chmod 6754 "$work/VORPEL.FON"
  before=$(stat -c '%u:%g %a' "$work/VORPEL.FON")
  check "owner, group, set-ID bits: status 0" "0" "$(run_in "$work")"
  check "owner, group, set-ID bits: kept" "$before" "$(stat -c '%u:%g %a' "$work/VORPEL.FON")"
  check_true "owner, group, set-ID bits: sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
  chmod 0755 "$work"
  chgrp 0 "$work"
else
  e2e_skip "attributes (need root, acl and attr, and a file system with user attributes)"
fi

# --- Other hard links: written in place, both names see it.
if has_marks; then
  fresh
  ln "$work/VORPEL.FON" "$work/OTHER.FON"
  check "hard link: status 0" "0" "$(run_in "$work")"
  check_true "hard link: the other name sees the sorted directory" cmp -s "$work/OTHER.FON" "$E2E_DIR/sorted"
  check "hard link: nothing left beside it" "OTHER.FON VORPEL.FON" "$(others_in "$work" | xargs)"
else
  e2e_skip "other hard links, written in place (needs user extended attributes on the file system of $E2E_DIR)"
fi

# --- In place, a file that may not grow: a complete one is sorted, a short one
# (which must grow) is refused before a byte is written.
if command -v prlimit >/dev/null; then
  fresh
  ln "$work/VORPEL.FON" "$work/OTHER.FON"
  check "may not grow, complete: status 0" "0" "$(run_in "$work" "prlimit --fsize=9600 --")"
  check_true "may not grow, complete: sorted in place" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
  fresh
  head -c 4800 "$E2E_DIR/sample" > "$work/VORPEL.FON"
  cp "$work/VORPEL.FON" "$E2E_DIR/short"
  ln "$work/VORPEL.FON" "$work/OTHER.FON"
  start "$work" "prlimit --fsize=8192 -- $prog"
  wait_menu || exit 1
  keys t
  check "may not grow, short: silent ending, status 3" "3" "$(wait_dead)"
  check_true "may not grow, short: not one entry lost" cmp -s "$work/VORPEL.FON" "$E2E_DIR/short"
  check "may not grow, short: says why" \
    "korbilan: VORPEL.FON: File too large; the file is unchanged" "$(stderr_line)"
else
  e2e_skip "a file that may not grow (needs prlimit)"
fi

# --- In place, killed at every record: the old directory or the new one,
# once the next opening has put back what the journal holds.
if [ -n "$shim" ] && [ -n "$reopen" ] && has_marks; then
  old_count=0 new_count=0 kills=0
  for ((k = 1; k <= 200; k++)); do
    fresh
    ln "$work/VORPEL.FON" "$work/OTHER.FON"
    start "$work" "env LD_PRELOAD=$shim KORBILAN_SHIM_KILL_AT=$k $prog"
    wait_menu || exit 1
    keys n
    status=$(wait_dead)
    [ "$status" = 137 ] && kills=$((kills + 1))
    (cd "$work" && "$reopen")
    tally_old_or_new "$work/VORPEL.FON" "$E2E_DIR/sample" "$E2E_DIR/sorted" "killed at record $k"
    leftover=$(others_in "$work" VORPEL.FON OTHER.FON)
    [ -z "$leftover" ] || check "killed at record $k: nothing left after reopening" "" "$leftover"
  done
  echo "in place: $kills kills at a record; the old directory after $old_count, the new one after $new_count"
  check "in place: every record was a kill point" "200" "$kills"
  check "in place: old or new every time" "200" "$((old_count + new_count))"
else
  e2e_skip "kills in place (the test shim and reopen come from the build; user extended attributes on the file system of $E2E_DIR)"
fi

# --- In place, a disk that fails from record 21 on (the sample differs from
# its sorted order in its first 47 records), the put-back with it:
# the file is torn, and the line says so and names the journal kept; the
# next run puts it back.
if [ -n "$shim" ] && [ -n "$reopen" ] && has_marks; then
  fresh
  ln "$work/VORPEL.FON" "$work/OTHER.FON"
  start "$work" "env LD_PRELOAD=$shim KORBILAN_SHIM_FAIL_FROM=21 $prog"
  wait_menu || exit 1
  keys n
  status=$(wait_dead)
  journal=$(find "$work" -maxdepth 1 -name '.VORPEL.FON.journal.*' -printf '%f\n' | head -1)
  check "failing put-back: the journal kept" "yes" "$([ -n "$journal" ] && echo yes)"
  check "failing put-back: says it is still torn and names the journal" \
    "korbilan: VORPEL.FON: Input/output error while putting it back from $journal; it is still torn, and the next run tries again" \
    "$(stderr_line)"
  check_true "failing put-back: status not 0" [ "$status" != 0 ]
  check "failing put-back: torn indeed" "no" \
    "$(cmp -s "$work/VORPEL.FON" "$E2E_DIR/sample" || cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted" || echo no)"
  (cd "$work" && "$reopen")
  check_true "failing put-back: the next run puts the old directory back" \
    cmp -s "$work/VORPEL.FON" "$E2E_DIR/sample"
  check "failing put-back: nothing left after it" "" "$(others_in "$work" VORPEL.FON OTHER.FON)"
else
  e2e_skip "a failing put-back (the test shim and reopen come from the build; user extended attributes on the file system of $E2E_DIR)"
fi

# --- Another program writes while the run is held at its flush: its work
# stays, the sorted copy is not put in, the file message.
if [ -n "$shim" ]; then
  for change in record append symlink; do
    fresh
    if [ $change = symlink ]; then
      mkdir "$work/store"
      mv "$work/VORPEL.FON" "$work/store/dialer.fon"
      ln -s store/dialer.fon "$work/VORPEL.FON"
      echo "an unrelated text" > "$work/store/notes.txt"
      cp "$work/store/notes.txt" "$E2E_DIR/notes"
    fi
    rm -f "$E2E_DIR/hold.held"
    touch "$E2E_DIR/hold"
    start "$work" "env LD_PRELOAD=$shim KORBILAN_SHIM_HOLD=$E2E_DIR/hold $prog"
    wait_menu || exit 1
    keys n
    wait_file "$E2E_DIR/hold.held" || exit 1
    case $change in
      record) printf 'Changed by another program' | dd of="$work/VORPEL.FON" bs=1 seek=49 conv=notrunc 2>/dev/null ;;
      append) head -c 480 "$E2E_DIR/sample" >> "$work/VORPEL.FON" ;;
      symlink) ln -sfn store/notes.txt "$work/VORPEL.FON" ;;
    esac
    [ $change = symlink ] || cp "$work/VORPEL.FON" "$E2E_DIR/changed"
    rm -f "$E2E_DIR/hold"
    if [ $change = symlink ]; then
      # The name was resolved when the file was opened: the directory goes to
      # the file that was read, and the link stays as the other program set it.
      wait_for 'Do you want hardcopy output' || exit 1
      keys n
      check "another writer (symlink): status 0" "0" "$(wait_dead)"
      check_true "another writer (symlink): the unrelated file untouched" \
        cmp -s "$work/store/notes.txt" "$E2E_DIR/notes"
      check_true "another writer (symlink): the file that was read is sorted" \
        cmp -s "$work/store/dialer.fon" "$E2E_DIR/sorted"
      check "another writer (symlink): the link as it was set" "store/notes.txt" \
        "$(readlink "$work/VORPEL.FON")"
    else
      check "another writer ($change): the file message, status 1" "1" "$(wait_dead)"
      check "another writer ($change): the message on row 20" "$file_message" \
        "$(row_text 20)"
      check_true "another writer ($change): its work kept" cmp -s "$work/VORPEL.FON" "$E2E_DIR/changed"
    fi
    check "another writer ($change): no staged file left" "" \
      "$(find "$work" -name '.VORPEL.FON.*' -o -name '.dialer.fon.*')"
  done
else
  e2e_skip "another writer (the test shim comes from the build)"
fi

# --- Two runs at once: the second is refused before it reads anything.
fresh
start "$work" "$prog"
wait_menu || exit 1
keys n
wait_for 'Do you want hardcopy output' || exit 1
second="$E2E_DIR/second"
mkdir -p "$second"
start_named second "$second" "$work" "$prog"
session=second
wait_menu || exit 1
keys n
check "two runs: the second gets the file message" "1" "$(wait_dead 20 "$second")"
check "two runs: and says why" "korbilan: VORPEL.FON: in use by another program" \
  "$(cat "$second/stderr")"
t kill-session -t second
session=k
keys n
check "two runs: the first ends normally" "0" "$(wait_dead)"
check_true "two runs: the first one's sort stands" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"

# --- What a run killed outright leaves is removed by the next run.
fresh
printf 'half a copy' > "$work/.VORPEL.FON.AbC123"
check "a dead run's staged file: status 0" "0" "$(run_in "$work")"
check "a dead run's staged file: removed" "VORPEL.FON" "$(ls -A "$work")"

# --- A sparse file stays sparse.
if keeps_holes; then
  fresh
  truncate -s 1G "$work/VORPEL.FON"
  dd if="$E2E_DIR/sample" of="$work/VORPEL.FON" conv=notrunc 2>/dev/null
  check "sparse: status 0" "0" "$(run_in "$work")"
  check "sparse: still 1 GiB long" "1073741824" "$(stat -c %s "$work/VORPEL.FON")"
  check_true "sparse: still sparse (under 1 MiB on disk)" \
    test "$(du -k "$work/VORPEL.FON" | cut -f1)" -lt 1024
  rm -f "$work/VORPEL.FON"
else
  e2e_skip "a sparse file (needs a file system at $E2E_DIR that keeps holes)"
fi

if can_mount; then
  # --- A bind-mounted file, as container volumes are: the rename is refused,
  # the records are written in place.
  small="$E2E_DIR/small"
  mkdir -p "$small"
  cp "$E2E_DIR/sample" "$E2E_DIR/volume.fon"
  : > "$small/VORPEL.FON"
  start_ns "$small" "mount --bind '$E2E_DIR/volume.fon' '$small/VORPEL.FON'" "ls -A > $E2E_DIR/ls"
  wait_menu || exit 1
  keys n
  wait_for 'Do you want hardcopy output' || exit 1
  keys n
  check "bind mount: status 0" "0" "$(wait_dead)"
  end_ns
  check_true "bind mount: sorted" cmp -s "$E2E_DIR/volume.fon" "$E2E_DIR/sorted"
  check "bind mount: nothing left beside it" "VORPEL.FON" "$(cat "$E2E_DIR/ls")"
else
  e2e_skip "a bind-mounted file (needs root and mount namespaces)"
fi

if is_root && fresh && chattr +a "$work" 2>/dev/null; then
  # --- An append-only directory: written in place before any copy is made.
  check "append-only directory: status 0" "0" "$(run_in "$work")"
  check_true "append-only directory: sorted" cmp -s "$work/VORPEL.FON" "$E2E_DIR/sorted"
  check "append-only directory: no hidden file gained" "VORPEL.FON" "$(ls -A "$work")"
  chattr -a "$work"
else
  e2e_skip "an append-only directory (needs root and chattr)"
fi

# --- A journal planted by another user, who may not write VORPEL.FON, in a
# shared directory: it is well formed, names the file and would put an
# entry of the planter's choosing back; it is never applied nor removed.
if is_root && command -v setpriv >/dev/null && [ -x /usr/bin/python3 ]; then
  shared="$E2E_DIR/shared"
  mkdir -m 1777 "$shared"
  cp "$E2E_DIR/sample" "$shared/VORPEL.FON"
  chmod 644 "$shared/VORPEL.FON"
  setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 - "$shared" <<'PY'
import os, struct, sys
shared = sys.argv[1]
path = os.path.join(shared, "VORPEL.FON")
now = open(path, "rb").read()
info = os.stat(path)
evil = bytearray(now)
evil[28:36] = b"555-0199"
before = bytes(evil[:48]) + now[48:]      # record 1 "as it was": the planter's
after = now[:48] + b"x" * (len(now) - 48)  # the rest "as it was to be"
words = [info.st_dev, info.st_ino, len(now), len(now), len(now), 48, 0]
body = b"KORBJRN2" + b"".join(struct.pack("<Q", w) for w in words) + before + after
h = 0xcbf29ce484222325
for i, b in enumerate(body):
    if not 56 <= i < 64:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
body = body[:56] + struct.pack("<Q", h) + body[64:]
with open(os.path.join(shared, ".VORPEL.FON.journal.Pl4nt3"), "wb") as out:
    out.write(body)
PY
  (cd "$shared" && env -u TERM "$prog" --sort=name </dev/null >/dev/null 2>"$E2E_DIR/err")
  check "a planted journal: status 0" "0" "$?"
  check "a planted journal: nothing said" "" "$(cat "$E2E_DIR/err")"
  check_true "a planted journal: not applied, the directory sorted as it was" \
    cmp -s "$shared/VORPEL.FON" "$E2E_DIR/sorted"
  check_true "a planted journal: another user's file left alone" \
    test -e "$shared/.VORPEL.FON.journal.Pl4nt3"
else
  e2e_skip "a journal planted by another user (needs root and setpriv)"
fi

# --- Two members of the file's group, in a setgid group directory: the run
# of one (daemon, whose own group the file has) is killed in the middle of an
# in-place rewrite; the next member's run (nobody, given that group) puts the
# old directory back, then sorts it. Program and shim are copied where both
# may reach them.
if is_root && command -v setpriv >/dev/null && [ -n "$shim" ] && getent passwd daemon >/dev/null &&
  has_marks; then
  group_dir="$E2E_DIR/group"
  mkdir -m 2775 "$group_dir"
  chgrp daemon "$group_dir"
  cp "$E2E_DIR/sample" "$group_dir/VORPEL.FON"
  chgrp daemon "$group_dir/VORPEL.FON"
  chmod 0664 "$group_dir/VORPEL.FON"
  ln "$group_dir/VORPEL.FON" "$group_dir/OTHER.FON"  # so that it is written in place
  install -m 0755 "$prog" "$E2E_DIR/korbilan"
  install -m 0755 "$shim" "$E2E_DIR/run_shim.so"
  (cd "$group_dir" && setpriv --reuid=daemon --regid=daemon --init-groups -- env -u TERM \
    LD_PRELOAD="$E2E_DIR/run_shim.so" KORBILAN_SHIM_KILL_AT=20 "$E2E_DIR/korbilan" --sort=name \
    </dev/null >/dev/null 2>&1)
  check "two members: the first member's run killed" "137" "$?"
  journal=$(others_in "$group_dir" VORPEL.FON OTHER.FON)
  check "two members: its journal, readable by the group" "644 daemon" \
    "$(stat -c '%a %U' "$group_dir/$journal" 2>/dev/null)"
  check_true "two members: the file torn" \
    test "$(cmp -s "$group_dir/VORPEL.FON" "$E2E_DIR/sample" || cmp -s "$group_dir/VORPEL.FON" "$E2E_DIR/sorted" || echo torn)" = torn
  (cd "$group_dir" && setpriv --reuid=65534 --regid=65534 --groups="$(getent group daemon | cut -d: -f3)" \
    -- env -u TERM "$E2E_DIR/korbilan" --sort=name </dev/null >/dev/null 2>"$E2E_DIR/err")
  check "two members: the next member's run ends normally" "0" "$?"
  check "two members: nothing said" "" "$(cat "$E2E_DIR/err")"
  check_true "two members: the old directory put back, then sorted" \
    cmp -s "$group_dir/VORPEL.FON" "$E2E_DIR/sorted"
  check "two members: the journal removed" "" "$(others_in "$group_dir" VORPEL.FON OTHER.FON)"
else
  e2e_skip "two members of a group, one killed (needs root, setpriv, the shim, a daemon user and user extended attributes on the file system of $E2E_DIR)"
fi

e2e_finish
