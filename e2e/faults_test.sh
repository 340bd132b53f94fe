#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Real faults under the real program: a full file system, a read-only one, a
# VORPEL.FON that is a directory or a symlink, and a directory that refuses
# the staged file. Mounting needs root and mount namespaces; without them
# those cases are skipped and said so.
# usage: faults_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"
"$make_sample" --force "$E2E_DIR/sample"
$oracle sorted "$E2E_DIR/sample" name "$E2E_DIR/sorted"

# --- VORPEL.FON is a directory: it cannot be opened as the file; no message.
mkdir "$work/VORPEL.FON"
start "$work" "$prog"
wait_menu || exit 1
keys n
check "a directory: silent ending, status 3" "3" "$(wait_dead)"
check "a directory: still a directory" "yes" "$([ -d "$work/VORPEL.FON" ] && echo yes)"
rmdir "$work/VORPEL.FON"

# --- VORPEL.FON is a symlink: the link stays a link and its target is rewritten.
mkdir "$work/store"
cp "$E2E_DIR/sample" "$work/store/dialer.fon"
ln -s store/dialer.fon "$work/VORPEL.FON"
start "$work" "$prog"
check "a symlink: status 0" "0" "$(sort_run n n)"
check "a symlink: still a link" "store/dialer.fon" "$(readlink "$work/VORPEL.FON")"
check_true "a symlink: its target is sorted" cmp -s "$work/store/dialer.fon" "$E2E_DIR/sorted"
check "a symlink: nothing left beside the target" "dialer.fon" "$(ls -A "$work/store")"
rm -rf "$work/VORPEL.FON" "$work/store"

# --- A directory that refuses new files, with a writable VORPEL.FON: written in place.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  locked="$E2E_DIR/locked"
  mkdir "$locked"
  cp "$E2E_DIR/sample" "$locked/VORPEL.FON"
  chmod 0666 "$locked/VORPEL.FON"
  chmod 0555 "$locked"
  chmod 0755 "$E2E_DIR"
  start "$locked" "setpriv --reuid=65534 --regid=65534 --clear-groups -- $prog"
  check "a refusing directory: status 0" "0" "$(sort_run n n)"
  check_true "a refusing directory: sorted in place" cmp -s "$locked/VORPEL.FON" "$E2E_DIR/sorted"
  chmod 0755 "$locked"

  # --- A file that is there but may not be opened at all: trouble with the file.
  cp "$E2E_DIR/sample" "$locked/VORPEL.FON"
  chmod 0000 "$locked/VORPEL.FON"
  start "$locked" "setpriv --reuid=65534 --regid=65534 --clear-groups -- $prog"
  wait_menu || exit 1
  keys n
  check "a mode-000 file: the file message, status 1" "1" "$(wait_dead)"
  check "a mode-000 file: the message on row 20" "$file_message" "$(row_text 20)"
  check "a mode-000 file: says why" "korbilan: VORPEL.FON: Permission denied" "$(stderr_line)"
  chmod 0644 "$locked/VORPEL.FON"
  check_true "a mode-000 file: unchanged" cmp -s "$locked/VORPEL.FON" "$E2E_DIR/sample"
else
  e2e_skip "a refusing directory and a mode-000 file (need root to act as another user)"
fi

if can_mount; then
  small="$E2E_DIR/small"
  mkdir "$small"
  report="cmp -s VORPEL.FON $E2E_DIR/sample && echo same > $E2E_DIR/cmp; ls -A > $E2E_DIR/ls"

  # --- A full file system holding a complete directory: no room for a staged
  # copy, but none is needed to write its 200 records in place.
  rm -f "$E2E_DIR/cmp"
  done_report="cmp -s VORPEL.FON $E2E_DIR/sorted && echo sorted > $E2E_DIR/cmp; ls -A > $E2E_DIR/ls"
  start_ns "$small" "mount -t tmpfs -o size=16k tmpfs '$small' && cp '$E2E_DIR/sample' '$small/VORPEL.FON'" "$done_report"
  check "full file system, complete file: status 0" "0" "$(sort_run n n)"
  check "full file system, complete file: sorted in place" "sorted" "$(cat "$E2E_DIR/cmp" 2>/dev/null)"
  check "full file system, complete file: nothing left beside it" "VORPEL.FON" "$(cat "$E2E_DIR/ls")"
  end_ns

  # --- A full file system holding a short file, which would have to grow:
  # no message, the file as it was.
  head -c 7200 "$E2E_DIR/sample" > "$E2E_DIR/short"
  rm -f "$E2E_DIR/cmp"
  short_report="cmp -s VORPEL.FON $E2E_DIR/short && echo same > $E2E_DIR/cmp; ls -A > $E2E_DIR/ls"
  start_ns "$small" "mount -t tmpfs -o size=16k tmpfs '$small' && cp '$E2E_DIR/short' '$small/VORPEL.FON'" "$short_report"
  wait_menu || exit 1
  keys n
  check "full file system, short file: silent ending, status 3" "3" "$(wait_dead)"
  check "full file system, short file: no message" "" "$(row 20 | tr -d ' ')"
  check "full file system, short file: unchanged" "same" "$(cat "$E2E_DIR/cmp" 2>/dev/null)"
  check "full file system, short file: no staged file left" "VORPEL.FON" "$(cat "$E2E_DIR/ls")"
  check "full file system, short file: says why" \
    "korbilan: VORPEL.FON: No space left on device; the file is unchanged" "$(stderr_line)"
  end_ns

  # --- A full file system holding a short file with two links, written in
  # place: its journal fits, the growth does not. The line is true (the
  # length as it was, no mark left), and once room is made a listing and a
  # sort go through. Everything is done inside the namespace.
  head -c 4800 "$E2E_DIR/sample" > "$E2E_DIR/short2"
  rm -f "$E2E_DIR/cmp" "$E2E_DIR/after"
  # 32 KiB: the file's 2 pages, 5 for the journal, one filler page; none for the growth.
  fill="mount -t tmpfs -o size=32k tmpfs '$small' && cp '$E2E_DIR/short2' '$small/VORPEL.FON' &&
    ln '$small/VORPEL.FON' '$small/OTHER.FON' && head -c 4096 /dev/zero > '$small/filler'"
  after="cmp -s VORPEL.FON $E2E_DIR/short2 && echo same > $E2E_DIR/cmp; ls -A > $E2E_DIR/ls;
    getfattr -d -m user. VORPEL.FON 2>/dev/null | grep -c korbilan > $E2E_DIR/marks;
    rm filler; $prog --list >/dev/null 2>>$E2E_DIR/after; echo list \\\$? >> $E2E_DIR/after;
    $prog --sort=name 2>/dev/null; echo sort \\\$? >> $E2E_DIR/after;
    cmp -s VORPEL.FON OTHER.FON && echo linked >> $E2E_DIR/after"
  start_ns "$small" "$fill" "$after"
  wait_menu || exit 1
  keys n
  check "full file system, short two-link file: silent ending, status 3" "3" "$(wait_dead)"
  check "full file system, short two-link file: says why, truly" \
    "korbilan: VORPEL.FON: No space left on device; the file is unchanged" "$(stderr_line)"
  check "full file system, short two-link file: unchanged, its length too" "same" \
    "$(cat "$E2E_DIR/cmp" 2>/dev/null)"
  check "full file system, short two-link file: no mark left" "0" "$(cat "$E2E_DIR/marks" 2>/dev/null)"
  check "full file system, short two-link file: no journal left" "OTHER.FON VORPEL.FON filler" \
    "$(xargs < "$E2E_DIR/ls")"
  check "full file system, short two-link file: room made, --list and --sort go through" \
    "list 0 sort 0 linked" "$(xargs < "$E2E_DIR/after")"
  end_ns

  # --- The same on ext4 with 1 KiB blocks, where a reservation refused
  # keeps the blocks it got and the length with them: 2 KiB free, the journal
  # in the state directory, the file made longer by fallocate and cut back.
  if command -v mkfs.ext4 >/dev/null; then
    rm -f "$E2E_DIR/cmp" "$E2E_DIR/after" "$E2E_DIR/image"
    truncate -s 2M "$E2E_DIR/image"
    mkfs.ext4 -q -F -b 1024 -I 1024 -m 0 -O ^has_journal "$E2E_DIR/image"
    fill="mount -o loop '$E2E_DIR/image' '$small' && cp '$E2E_DIR/short2' '$small/VORPEL.FON' &&
      ln '$small/VORPEL.FON' '$small/OTHER.FON' && sync &&
      fallocate -l \$((\$(df -B1 --output=avail '$small' | tail -1) - 2048)) '$small/filler'"
    after="stat -c %s VORPEL.FON > $E2E_DIR/cmp; cmp -s VORPEL.FON $E2E_DIR/short2 && echo same >> $E2E_DIR/cmp;
      getfattr -d -m user. VORPEL.FON 2>/dev/null | grep -c korbilan > $E2E_DIR/marks;
      ls -A \$HOME/.local/state/korbilan 2>/dev/null | wc -l >> $E2E_DIR/marks;
      rm filler; $prog --list >/dev/null 2>>$E2E_DIR/after; echo list \\\$? >> $E2E_DIR/after;
      $prog --sort=name 2>/dev/null; echo sort \\\$? >> $E2E_DIR/after;
      cmp -s VORPEL.FON OTHER.FON && echo linked >> $E2E_DIR/after; cd /; umount '$small'"
    start_ns "$small" "$fill" "$after"
    wait_menu || exit 1
    keys n
    check "ext4, full, short two-link file: silent ending, status 3" "3" "$(wait_dead)"
    check "ext4, full, short two-link file: says why, truly" \
      "korbilan: VORPEL.FON: No space left on device; the file is unchanged" "$(stderr_line)"
    check "ext4, full, short two-link file: its length put back, its bytes as they were" \
      "4800 same" "$(xargs < "$E2E_DIR/cmp")"
    check "ext4, full, short two-link file: no mark, no journal left" "0 0" \
      "$(xargs < "$E2E_DIR/marks")"
    check "ext4, full, short two-link file: room made, --list and --sort go through" \
      "list 0 sort 0 linked" "$(xargs < "$E2E_DIR/after")"
    end_ns
  else
    e2e_skip "a full ext4 disk (needs mkfs.ext4)"
  fi

  # --- A read-only file system: the file-trouble message, nothing lost.
  rm -f "$E2E_DIR/cmp"
  start_ns "$small" "mount -t tmpfs tmpfs '$small' && cp '$E2E_DIR/sample' '$small/VORPEL.FON' && mount -o remount,ro '$small'" "$report"
  wait_menu || exit 1
  keys n
  check "read-only file system: status 1" "1" "$(wait_dead)"
  check "read-only file system: the file message on row 20" "$file_message" "$(row_text 20)"
  check "read-only file system: file unchanged" "same" "$(cat "$E2E_DIR/cmp" 2>/dev/null)"
  check "read-only file system: says why" \
    "korbilan: VORPEL.FON: Read-only file system; the file is unchanged" "$(stderr_line)"
  end_ns
else
  e2e_skip "full and read-only file systems (need root and mount namespaces)"
fi

e2e_finish
