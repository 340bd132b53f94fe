#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Disks and copies as people have them, on the real kernel, in a mount
# namespace of the test's own: hard links in two directories on a file
# system that keeps no marks (ramfs), killed at every call; copies of a
# killed file made with cp -a, tar --xattrs and rsync -aX, with and without the
# journal, on the same disk and others (one where the copy gets the
# original's inode number); and two disks whose files have the
# same inode number, one with a journal in the state directory.
# usage: journal_copies_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
# The whole script in a mount namespace of its own, where it may mount.
if [ -z "${KORBILAN_E2E_NAMESPACE:-}" ] && can_mount; then
  KORBILAN_E2E_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi
e2e_setup "$@"
shim=${KORBILAN_SHIM:-}
if [ -z "${KORBILAN_E2E_NAMESPACE:-}" ] || [ -z "$shim" ] || ! command -v setfattr >/dev/null ||
  ! command -v mkfs.ext4 >/dev/null; then
  e2e_skip "copies and disks (need root, mount namespaces, setfattr, mkfs.ext4 and the test shim)"
  e2e_finish
  exit
fi
mnt="$E2E_DIR/mnt"
mkdir "$mnt"
trap 'umount -R "$mnt"/* 2>/dev/null; e2e_teardown' EXIT
"$make_sample" --force "$E2E_DIR/sample"
$oracle sorted "$E2E_DIR/sample" name "$E2E_DIR/sorted"
mark=user.korbilan.journal
export XDG_STATE_HOME="$E2E_DIR/state"

# sort_in DIR [VAR=VALUE...]: a screenless sort by name in DIR, its
# standard error in $E2E_DIR/err; prints its status
sort_in() {
  local dir=$1
  shift
  { (cd "$dir" && env -u TERM "$@" "$prog" --sort=name </dev/null >/dev/null 2>"$E2E_DIR/err"); } \
    2>/dev/null
  echo $?
}
list_in() {
  (cd "$1" && env -u TERM "$prog" --list </dev/null >/dev/null 2>"$E2E_DIR/err")
  echo $?
}
has_mark() { getfattr -n "$mark" --only-values "$1" >/dev/null 2>&1; }
torn() { ! cmp -s "$1" "$E2E_DIR/sample" && ! cmp -s "$1" "$E2E_DIR/sorted"; }
# disk NAME: an ext4 disk of its own, mounted at $mnt/NAME
disk() {
  truncate -s 8M "$E2E_DIR/$1.img"
  mkfs.ext4 -q -F "$E2E_DIR/$1.img"
  mkdir "$mnt/$1"
  mount -o loop "$E2E_DIR/$1.img" "$mnt/$1"
}

# --- Hard links in two directories on ramfs, which keeps no marks: a sort
# through one killed at every call that changes something, then a sort
# through the other. Not one entry lost or doubled.
ram="$mnt/ram"
mkdir "$ram"
mount -t ramfs ramfs "$ram"
a="$ram/a" b="$ram/b"
mkdir "$a" "$b"
cp "$E2E_DIR/sample" "$a/VORPEL.FON"
ln "$a/VORPEL.FON" "$b/VORPEL.FON"
check "ramfs: it keeps no marks" "no" \
  "$(setfattr -n user.probe -v 1 "$a/VORPEL.FON" 2>/dev/null && echo yes || echo no)"
check "ramfs, two links: refused" "1" "$(sort_in "$a")"
check "ramfs, two links: says why and what to do" \
  "korbilan: VORPEL.FON: it has 2 links and its file system keeps no marks, so a rewrite in place could not be found again through the others; sort it through one link with the others removed, or on a file system with user extended attributes; the file is unchanged" \
  "$(cat "$E2E_DIR/err")"
check_true "ramfs, two links: unchanged" cmp -s "$a/VORPEL.FON" "$E2E_DIR/sample"
check "ramfs, two links: nothing left beside it" "VORPEL.FON" "$(others_in "$a" | xargs)"
# The other link is the backup's name: the backup takes its place, and with
# one link left the sort goes on.
c="$ram/c"
mkdir "$c"
cp "$E2E_DIR/sample" "$c/VORPEL.FON"
ln "$c/VORPEL.FON" "$c/VORPEL.FON~"
(cd "$c" && env -u TERM "$prog" --sort=name --backup </dev/null >/dev/null 2>"$E2E_DIR/err")
check "ramfs, VORPEL.FON~ its other link, --backup: status 0" "0" "$?"
check "ramfs, VORPEL.FON~ its other link, --backup: says nothing" "" "$(cat "$E2E_DIR/err")"
check_true "ramfs, VORPEL.FON~ its other link, --backup: sorted" \
  cmp -s "$c/VORPEL.FON" "$E2E_DIR/sorted"
check_true "ramfs, VORPEL.FON~ its other link, --backup: the old directory kept" \
  cmp -s "$c/VORPEL.FON~" "$E2E_DIR/sample"
check "ramfs, VORPEL.FON~ its other link, --backup: nothing else beside it" "VORPEL.FON VORPEL.FON~" \
  "$(others_in "$c" | xargs)"
# links: the sample as a new file under the first name, linked under the second
links() {
  rm -rf "${a:?}"/* "$a"/.[!.]* "${b:?}"/* "$b"/.[!.]*
  cp "$E2E_DIR/sample" "$a/VORPEL.FON"
  ln "$a/VORPEL.FON" "$b/VORPEL.FON"
}
kills=0 lost=0 left=0 through=""
for ((n = 1; ; n++)); do
  links
  status=$(sort_in "$a" LD_PRELOAD="$shim" KORBILAN_SHIM_KILL_AT_CALL="$n")
  [ "$status" = 137 ] || break
  kills=$((kills + 1))
  status=$(sort_in "$b")
  through="$through $status"
  if ! cmp -s "$b/VORPEL.FON" "$E2E_DIR/sample" && ! cmp -s "$b/VORPEL.FON" "$E2E_DIR/sorted"; then
    lost=$((lost + 1))
  fi
  # What the killed run left beside the first name goes with the next run there.
  sort_in "$a" >/dev/null
  [ "$(others_in "$a" | xargs) $(others_in "$b" | xargs)" = "VORPEL.FON VORPEL.FON" ] ||
    left=$((left + 1))
done
echo "ramfs: $kills kills; the sorts through the other link ended$(tr ' ' '\n' <<<"${through# }" |
  sort | uniq -c | awk '{printf " %s with status %s,", $1, $2}') $lost times neither the old directory nor the new"
check_true "ramfs: every call up to the refusal was a kill point" test "$kills" -ge 4
check "ramfs: the old directory or the new through the other link after every kill" "0" "$lost"
check "ramfs: nothing left beside either link once a run went through the first" "0" "$left"
links
# One link: the file is sorted in place, its journal judged without a mark.
rm "$b/VORPEL.FON"
check "ramfs, one link: sorted" "0" "$(sort_in "$a")"
check_true "ramfs, one link: the new directory" cmp -s "$a/VORPEL.FON" "$E2E_DIR/sorted"
umount "$ram"

# --- Copies of a killed file, made with its journal: put back in the copy
# exactly as in the original, on the same disk and on another, and the
# journal, which names the original, left for it.
disk one
disk two
src="$mnt/one/src"
mkdir "$src"
cp "$E2E_DIR/sample" "$src/VORPEL.FON"
ln "$src/VORPEL.FON" "$src/OTHER.FON"
check "killed at record 20" "137" "$(sort_in "$src" LD_PRELOAD="$shim" KORBILAN_SHIM_KILL_AT=20)"
check_true "killed: torn" torn "$src/VORPEL.FON"
check_true "killed: marked" has_mark "$src/VORPEL.FON"
cp "$src/VORPEL.FON" "$E2E_DIR/torn"
journal=$(others_in "$src" VORPEL.FON OTHER.FON)
cp -a "$src" "$mnt/one/cp"
cp -a "$src" "$mnt/two/cp"
tar --xattrs -C "$mnt/one" -cf "$E2E_DIR/src.tar" src
mkdir "$mnt/two/tar"
tar --xattrs -xf "$E2E_DIR/src.tar" -C "$mnt/two/tar"
rsync -aX "$src/" "$mnt/two/rsync/"
# A fresh disk gives the same inode numbers in the same order: the file and
# then its journal, copied one by one onto a disk of their own, get the
# numbers the originals have.
disk three
mkdir "$mnt/three/same"
cp -a "$src/VORPEL.FON" "$mnt/three/same/"
cp -a "$src/$journal" "$mnt/three/same/"
check "copy three/same: of the original's inode number, on another disk" \
  "$(stat -c %i "$src/VORPEL.FON") yes" \
  "$(stat -c %i "$mnt/three/same/VORPEL.FON") $([ "$(stat -c %d "$src")" != "$(stat -c %d "$mnt/three")" ] && echo yes)"
for copy in "$mnt/one/cp" "$mnt/two/cp" "$mnt/two/tar/src" "$mnt/two/rsync" "$mnt/three/same"; do
  what="copy ${copy#"$mnt"/}"
  check_true "$what: carries the mark" has_mark "$copy/VORPEL.FON"
  check_true "$what: torn as the original" cmp -s "$copy/VORPEL.FON" "$E2E_DIR/torn"
  check "$what: a listing refuses it" "1" "$(list_in "$copy")"
  check "$what: until a sort puts it back" \
    "korbilan: VORPEL.FON: a rewrite was cut short and waits to be put back, which the next sort does" \
    "$(cat "$E2E_DIR/err")"
  check "$what: sorted, status 0" "0" "$(sort_in "$copy")"
  check "$what: nothing said" "" "$(cat "$E2E_DIR/err")"
  check_true "$what: put back, then sorted" cmp -s "$copy/VORPEL.FON" "$E2E_DIR/sorted"
  check_true "$what: its mark gone" test -z "$(getfattr -d -m "$mark" "$copy/VORPEL.FON" 2>/dev/null)"
  check "$what: the journal copied with it left, for the original" "$journal" \
    "$(others_in "$copy" VORPEL.FON OTHER.FON)"
  check "$what: and left by the next run too" "0 $journal" \
    "$(sort_in "$copy") $(others_in "$copy" VORPEL.FON OTHER.FON)"
done
check_true "copies: the original still as the kill left it" cmp -s "$src/VORPEL.FON" "$E2E_DIR/torn"
check "copies: its journal still beside it" "$journal" "$(others_in "$src" VORPEL.FON OTHER.FON)"

# --- A copy made without the journal: the missing-journal case.
mkdir "$mnt/two/lone"
cp -a "$src/VORPEL.FON" "$mnt/two/lone/"
check "copy without its journal: refused" "1" "$(sort_in "$mnt/two/lone")"
check_true "copy without its journal: the line says how to clear the mark" \
  grep -q "clear the mark with setfattr -x $mark VORPEL.FON$" "$E2E_DIR/err"
check_true "copy without its journal: left as it is" \
  cmp -s "$mnt/two/lone/VORPEL.FON" "$E2E_DIR/torn"
check "copy without its journal: a listing refuses it too" "1" "$(list_in "$mnt/two/lone")"

# --- The original, after all of that: put back and sorted, its journal gone.
check "original: sorted, status 0" "0" "$(sort_in "$src")"
check_true "original: put back, then sorted" cmp -s "$src/VORPEL.FON" "$E2E_DIR/sorted"
check "original: nothing left beside it" "" "$(others_in "$src" VORPEL.FON OTHER.FON)"
umount "$mnt/one" "$mnt/two" "$mnt/three"
rm -rf "${mnt:?}"/* "$E2E_DIR"/*.img

# --- Two disks, a file on each of the same inode number: one killed in an
# append-only directory, its journal in the state directory; the sort of
# the other leaves that journal, by its name of today and by the name
# earlier versions gave it (the inode alone).
for naming in "device and inode" "inode alone"; do
  disk one
  disk two
  for d in one two; do
    mkdir "$mnt/$d/d"
    cp "$E2E_DIR/sample" "$mnt/$d/d/VORPEL.FON"
  done
  inode=$(stat -c %i "$mnt/one/d/VORPEL.FON")
  if [ "$inode" != "$(stat -c %i "$mnt/two/d/VORPEL.FON")" ]; then
    e2e_skip "two disks with the same inode (mkfs.ext4 gave the files different inodes)"
    break
  fi
  chattr +a "$mnt/one/d"
  check "$naming: killed at record 20" "137" \
    "$(sort_in "$mnt/one/d" LD_PRELOAD="$shim" KORBILAN_SHIM_KILL_AT=20)"
  check_true "$naming: torn" torn "$mnt/one/d/VORPEL.FON"
  state="$XDG_STATE_HOME/korbilan"
  left=$(ls "$state")
  check "$naming: the journal in the state directory, by device and inode" \
    "journal-$(stat -c %d "$mnt/one/d/VORPEL.FON")-$inode" "$left"
  if [ "$naming" = "inode alone" ]; then
    # As runs before named it, and the mark naming it so.
    mv "$state/$left" "$state/journal-$inode"
    /usr/bin/python3 - "$mnt/one/d/VORPEL.FON" "journal-$inode" <<'PY'
import os, sys
path, name = sys.argv[1], sys.argv[2].encode()
mark = os.getxattr(path, "user.korbilan.journal")
at = 8 + 8 * 8 + 32  # magic, eight numbers, the hash
at += 2 + int.from_bytes(mark[at:at + 2], "little")  # the directory
os.setxattr(path, "user.korbilan.journal", mark[:at] + len(name).to_bytes(2, "little") + name)
PY
    left="journal-$inode"
  fi
  check "$naming: the other disk's file sorted" "0" "$(sort_in "$mnt/two/d")"
  check_true "$naming: the other disk's file, the new directory" \
    cmp -s "$mnt/two/d/VORPEL.FON" "$E2E_DIR/sorted"
  check "$naming: the journal left for its own file" "$left" "$(ls "$state")"
  check "$naming: the killed file sorted" "0" "$(sort_in "$mnt/one/d")"
  check_true "$naming: put back, then sorted" cmp -s "$mnt/one/d/VORPEL.FON" "$E2E_DIR/sorted"
  check "$naming: its journal gone" "" "$(ls "$state")"
  chattr -a "$mnt/one/d"
  umount "$mnt/one" "$mnt/two"
  rm -rf "${mnt:?}"/* "$E2E_DIR"/*.img
done

e2e_finish
