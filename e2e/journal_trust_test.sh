#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The journal is vouched for by the file itself, on the real kernel: a rewrite
# in place killed through one hard link and put back through another in
# another directory; a user an ACL makes read-only who cannot steer the
# rewrite; a copied mark, put back by its hash; a mark whose journal is
# gone; a FIFO named like a journal; a state directory that is not the
# runner's; and a link flipped under the open, run after run.
# usage: journal_trust_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
e2e_setup "$@"
shim=${KORBILAN_SHIM:-}
"$make_sample" --force "$E2E_DIR/sample"
$oracle sorted "$E2E_DIR/sample" name "$E2E_DIR/sorted"
chmod 0755 "$E2E_DIR" "$work"
mark=user.korbilan.journal

if [ -z "$shim" ] || ! command -v setfattr >/dev/null || [ "$(id -u)" != 0 ] ||
  ! command -v setpriv >/dev/null || ! getent passwd daemon >/dev/null; then
  e2e_skip "the journal's mark (needs root, setpriv, setfattr, a daemon user and the test shim)"
  e2e_finish
  exit
fi
install -m 0755 "$prog" "$E2E_DIR/korbilan"
install -m 0755 "$shim" "$E2E_DIR/run_shim.so"
prog=$E2E_DIR/korbilan
has_mark() { getfattr -n "$mark" --only-values "$1" >/dev/null 2>&1; }

# killed_at DIR K: a screenless sort in DIR killed at the K-th record written
killed_at() {
  (cd "$1" && env -u TERM LD_PRELOAD="$E2E_DIR/run_shim.so" KORBILAN_SHIM_KILL_AT="$2" \
    "$prog" --sort=name </dev/null >/dev/null 2>&1)
}
# torn FILE: neither the old directory nor the new one
torn() { ! cmp -s "$1" "$E2E_DIR/sample" && ! cmp -s "$1" "$E2E_DIR/sorted"; }

# What TMPDIR's file system keeps: the mark is a user extended attribute,
# and the read-only user needs an ACL.
: >"$E2E_DIR/probe"
marks=no acls=no
setfattr -n user.korbilan.probe -v 1 "$E2E_DIR/probe" 2>/dev/null && marks=yes
command -v setfacl >/dev/null && setfacl -m u:nobody:r-- "$E2E_DIR/probe" 2>/dev/null && acls=yes
rm -f "$E2E_DIR/probe"

a="$work/a" b="$work/b"
if [ "$marks" = yes ]; then
  # --- Killed through one link, put back through another in another directory.
  mkdir "$a" "$b"
  cp "$E2E_DIR/sample" "$a/VORPEL.FON"
  ln "$a/VORPEL.FON" "$b/VORPEL.FON"
  killed_at "$a" 20
  check "two directories: killed" "137" "$?"
  check_true "two directories: torn" torn "$a/VORPEL.FON"
  check_true "two directories: the file carries the mark" has_mark "$b/VORPEL.FON"
  (cd "$b" && "$prog" --list >/dev/null 2>"$E2E_DIR/err")
  check "two directories: a listing through the other link refuses it" "1" "$?"
  (cd "$b" && "$prog" --sort=name </dev/null 2>"$E2E_DIR/err")
  check "two directories: the sort through the other link, status 0" "0" "$?"
  check "two directories: nothing said" "" "$(cat "$E2E_DIR/err")"
  check_true "two directories: the old directory put back, then sorted" \
    cmp -s "$b/VORPEL.FON" "$E2E_DIR/sorted"
  check "two directories: the journal beside the first link removed" "VORPEL.FON" \
    "$(others_in "$a" | xargs)"
  check_true "two directories: no mark left" test -z "$(getfattr -d -m "$mark" "$b/VORPEL.FON" 2>/dev/null)"

  # --- A mark whose journal is gone: the file is left as it is, and the line
  # says how to clear the mark once the file is checked.
  rm -rf "$a" "$b"
  mkdir "$a"
  cp "$E2E_DIR/sample" "$a/VORPEL.FON"
  ln "$a/VORPEL.FON" "$a/OTHER.FON"
  killed_at "$a" 20
  cp "$a/VORPEL.FON" "$E2E_DIR/torn"
  rm -f "$a"/.VORPEL.FON.journal.*
  (cd "$a" && "$prog" --sort=name </dev/null 2>"$E2E_DIR/err")
  check "journal gone: the file message's status 1" "1" "$?"
  check_true "journal gone: the file left as it is" cmp -s "$a/VORPEL.FON" "$E2E_DIR/torn"
  check_true "journal gone: the line says how to clear the mark" \
    grep -q "clear the mark with setfattr -x $mark VORPEL.FON$" "$E2E_DIR/err"
  (cd "$a" && "$prog" --list >/dev/null 2>"$E2E_DIR/err")
  check "journal gone: a listing refuses it too" "1" "$?"
  check_true "journal gone: and says why" grep -q "cannot be read, so the file may be torn" "$E2E_DIR/err"
  setfattr -x "$mark" "$a/VORPEL.FON"
  (cd "$a" && "$prog" --sort=name </dev/null 2>/dev/null)
  check "journal gone: sorted once the mark is cleared" "0" "$?"

  # --- A copy of the torn file with its mark (cp -a) in its place: the mark
  # vouches for the journal beside it by its hash, so the copy is put back as
  # the original would be; the journal, which names the original, stays.
  rm -rf "$a"
  mkdir "$a"
  cp "$E2E_DIR/sample" "$a/VORPEL.FON"
  ln "$a/VORPEL.FON" "$a/OTHER.FON"
  killed_at "$a" 20
  journal=$(others_in "$a" VORPEL.FON OTHER.FON)
  cp -a "$a/VORPEL.FON" "$a/copy" && mv "$a/copy" "$a/VORPEL.FON"
  check_true "copied mark: the copy carries it" has_mark "$a/VORPEL.FON"
  check_true "copied mark: the copy is torn" torn "$a/VORPEL.FON"
  (cd "$a" && "$prog" --sort=name </dev/null 2>"$E2E_DIR/err")
  check "copied mark: status 0" "0" "$?"
  check_true "copied mark: put back, then sorted" cmp -s "$a/VORPEL.FON" "$E2E_DIR/sorted"
  check_true "copied mark: removed" test -z "$(getfattr -d -m "$mark" "$a/VORPEL.FON" 2>/dev/null)"
  check "copied mark: the original's journal left" "$journal" "$(others_in "$a" VORPEL.FON OTHER.FON)"
else
  e2e_skip "the journal's mark (needs user extended attributes on the file system of $E2E_DIR)"
fi

# --- A user the file's ACL makes read-only, in the writing group, in a
# sticky setgid directory: the system refuses the mark, and a journal of
# theirs steers nothing.
if [ "$acls" = yes ]; then
  g="$work/group"
  mkdir -m 3775 "$g"
  chgrp daemon "$g"
  cp "$E2E_DIR/sample" "$g/VORPEL.FON"
  chown daemon:daemon "$g/VORPEL.FON"
  chmod 0664 "$g/VORPEL.FON"
  ln "$g/VORPEL.FON" "$g/OTHER.FON"
  setfacl -m u:nobody:r-- "$g/VORPEL.FON"
  daemon_gid=$(getent group daemon | cut -d: -f3)
  check "read-only by ACL: the system refuses them the mark" "no" \
    "$(setpriv --reuid=65534 --regid=65534 --groups="$daemon_gid" -- \
      setfattr -n "$mark" -v forged "$g/VORPEL.FON" 2>/dev/null && echo yes || echo no)"
  # Their journal, as a run of theirs would write it, to wipe every entry.
  setpriv --reuid=65534 --regid=65534 --groups="$daemon_gid" -- /usr/bin/python3 - "$g" <<'PY'
import os, struct, sys
d = sys.argv[1]
st = os.stat(os.path.join(d, "VORPEL.FON"))
size = st.st_size
before = bytes(size)
after = open(os.path.join(d, "VORPEL.FON"), "rb").read()
words = [st.st_dev, st.st_ino, size, size, size, 48, 0]
body = b"KORBJRN2" + b"".join(struct.pack("<Q", w) for w in words) + before + after
h = 0xcbf29ce484222325
for i, byte in enumerate(body):
    if 56 <= i < 64:
        continue
    h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
body = body[:56] + struct.pack("<Q", h) + body[64:]
path = os.path.join(d, ".VORPEL.FON.journal.Fg7Hx2")
with open(path, "wb") as f:
    f.write(body)
os.chmod(path, 0o644)
PY
  (cd "$g" && setpriv --reuid=daemon --regid=daemon --init-groups -- env -u TERM \
    "$prog" --sort=name </dev/null 2>"$E2E_DIR/err")
  check "read-only by ACL: the owner's run, status 0" "0" "$?"
  check_true "read-only by ACL: sorted, no entry wiped" cmp -s "$g/VORPEL.FON" "$E2E_DIR/sorted"
  check "read-only by ACL: their journal left alone" ".VORPEL.FON.journal.Fg7Hx2" \
    "$(others_in "$g" VORPEL.FON OTHER.FON)"
else
  e2e_skip "a user an ACL makes read-only (needs setfacl and ACLs on the file system of $E2E_DIR)"
fi

# --- A FIFO named like a journal holds up nothing.
rm -rf "$a"
mkdir "$a"
cp "$E2E_DIR/sample" "$a/VORPEL.FON"
mkfifo "$a/.VORPEL.FON.journal.Ff1f0x"
(cd "$a" && timeout 10 "$prog" --list >/dev/null 2>&1)
check "fifo journal: the listing ends" "0" "$?"
(cd "$a" && timeout 10 "$prog" --sort=name </dev/null 2>&1)
check "fifo journal: the sort ends" "0" "$?"
check_true "fifo journal: sorted" cmp -s "$a/VORPEL.FON" "$E2E_DIR/sorted"

# --- A state directory that is not the runner's alone is not used.
rm -rf "$a"
mkdir -m 0555 "$a"
cp "$E2E_DIR/sample" "$a/VORPEL.FON"
chmod 0666 "$a/VORPEL.FON"
mkdir -p "$E2E_DIR/foreign/korbilan"
chown 65534 "$E2E_DIR/foreign/korbilan"
chmod 0777 "$E2E_DIR/foreign" "$E2E_DIR/foreign/korbilan"
(cd "$a" && setpriv --reuid=daemon --regid=daemon --init-groups -- env -u TERM \
  XDG_STATE_HOME="$E2E_DIR/foreign" "$prog" --sort=name </dev/null 2>"$E2E_DIR/err")
check "foreign state directory: status 0" "0" "$?"
check_true "foreign state directory: the run says so" grep -qx \
  "korbilan: state directory $E2E_DIR/foreign/korbilan is not yours alone; it is not used" \
  "$E2E_DIR/err"
check "foreign state directory: nothing put there" "" "$(ls -A "$E2E_DIR/foreign/korbilan")"

# --- A stranger flipping the name between a file of their own and a link to
# the victim's notes, in a sticky directory, run after run: the notes stay.
shared="$work/shared"
mkdir -m 1777 "$shared"
victim="$work/victim"
mkdir -m 0755 "$victim"
head -c 551 /dev/urandom >"$victim/notes.txt"
chown daemon "$victim" "$victim/notes.txt"
cp "$victim/notes.txt" "$E2E_DIR/notes"
setpriv --reuid=65534 --regid=65534 --clear-groups -- /usr/bin/python3 - "$shared" "$victim/notes.txt" "$E2E_DIR/sample" <<'PY' &
import os, sys, time
shared, notes, sample = sys.argv[1:4]
data = open(sample, "rb").read()
name = os.path.join(shared, "VORPEL.FON")
end = time.monotonic() + 30
while time.monotonic() < end and not os.path.exists(os.path.join(shared, "stop")):
    with open(name + ".f", "wb") as f:
        f.write(data)
    os.chmod(name + ".f", 0o666)
    os.replace(name + ".f", name)
    try:
        os.symlink(notes, name + ".l")
        os.replace(name + ".l", name)
    except OSError:
        pass
PY
flipper=$!
runs=0
for ((i = 0; i < 300; i++)); do
  (cd "$shared" && setpriv --reuid=daemon --regid=daemon --init-groups -- env -u TERM \
    "$prog" --sort=name </dev/null >/dev/null 2>&1)
  runs=$((runs + 1))
done
touch "$shared/stop"
wait "$flipper"
check_true "flipping link: the victim's notes unchanged after $runs runs" \
  cmp -s "$victim/notes.txt" "$E2E_DIR/notes"

e2e_finish
