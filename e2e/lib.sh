# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The scripts that source this use what it sets:
# shellcheck disable=SC2034
# Helpers for end-to-end tests: the real program in a detached 80x25 tmux
# (or, where a test says so, 80x24 or larger)
# session on a private server, typed at with send-keys, read with capture-pane.
# Source it; call e2e_setup first. Each test script runs in its own temp dir,
# with its own HOME and print settings, whatever the caller's are.
set -u

E2E_FAILURES=0
E2E_PASSES=0
E2E_SKIPS=0
# The status that tells ctest a script skipped a group of its cases.
E2E_SKIPPED_STATUS=77

# What the program shows on row 20 for each trouble.
file_message="           Trouble with VORPEL.FON file.  Fix and rerun."
printer_message="           TURN YOUR PRINTER ON PLEASE!!!!"

# The program's environment in the pane: a UTF-8 locale, and the printer,
# by default LISTING.PRN in the directory it runs in. A test may change
# e2e_printer (empty: KORBILAN_PRINTER unset) or add to e2e_env.
e2e_printer=./LISTING.PRN
e2e_env=()
# pane_env: sets env_args, the tmux new-session options for that environment
pane_env() {
  env_args=(-e LANG=C.UTF-8 -e LC_ALL=C.UTF-8 -e "KORBILAN_PRINTER=$e2e_printer")
  local setting
  for setting in "${e2e_env[@]}"; do env_args+=(-e "$setting"); done
}

# e2e_setup KORBILAN MAKE_SAMPLE: sets prog, make_sample, oracle and an
# empty work directory, and starts the private tmux server.
e2e_setup() {
  prog=$1
  make_sample=${2:-}
  oracle="python3 $(dirname "${BASH_SOURCE[0]}")/oracle.py"
  E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/korbilan-e2e.XXXXXX")
  work="$E2E_DIR/work"
  mkdir "$work"
  # Nothing of the caller's printing reaches the runs: no personal or
  # machine-wide default queue (lpoptions), no PRINTER or LPDEST, and no
  # scheduler but one the script starts itself.
  export HOME="$E2E_DIR/home" CUPS_SERVERROOT="$E2E_DIR/cups-client"
  export CUPS_SERVER="$E2E_DIR/no-scheduler.sock"
  mkdir "$HOME" "$CUPS_SERVERROOT"
  unset PRINTER LPDEST KORBILAN_PRINTER
  E2E_SOCK="$E2E_DIR/tmux.sock"
  cat >"$E2E_DIR/tmux.conf" <<'CONF'
set -g default-terminal tmux-256color
set -g status off
set -g remain-on-exit on
set -g history-limit 0
CONF
  trap e2e_teardown EXIT
  # An idle session keeps the server up between tests (a server whose last
  # session is killed exits, racing the next new session). Its name must not
  # begin with "k": tmux would take it for the target "k" when k is gone.
  t new-session -d -s idle -x 80 -y 25 "exec sleep 3600"
}

e2e_teardown() {
  tmux -S "$E2E_SOCK" kill-server 2>/dev/null
  rm -rf "$E2E_DIR"
}

# t ARGS...: tmux on the private server
t() { tmux -S "$E2E_SOCK" -f "$E2E_DIR/tmux.conf" "$@"; }

# start WORKDIR COMMAND [WIDTH HEIGHT]: runs COMMAND (no quoting) in a fresh session "k".
# A shell waits behind it, printing nothing, so the last screen and the
# cursor stay as the program left them; its exit status goes to a file, and
# what it writes on standard error to another (see stderr_line).
start() { start_named k "$E2E_DIR" "$@"; }

# start_named SESSION OUTDIR WORKDIR COMMAND [WIDTH HEIGHT]: start, in the
# session SESSION, with its status and stderr files in OUTDIR.
start_named() {
  local session=$1 out=$2 dir=$3 program=$4 width=${5:-80} height=${6:-25}
  t kill-session -t "$session" 2>/dev/null
  rm -f "$out/status" "$out/stderr"
  pane_env
  t new-session -d -s "$session" -x "$width" -y "$height" -c "$dir" "${env_args[@]}" \
    "bash --norc -c '$program 2>$out/stderr; echo \$? > $out/status; exec sleep 600'"
}

# start_shell WORKDIR COMMAND [WIDTH HEIGHT]: COMMAND as it stands, in a shell
start_shell() {
  local dir=$1 command=$2 width=${3:-80} height=${4:-25}
  t kill-session -t k 2>/dev/null
  pane_env
  t new-session -d -s k -x "$width" -y "$height" -c "$dir" "${env_args[@]}" \
    "bash --norc -c '$command; sleep 600'"
}

# has_marks: true where the file system the tests work on (TMPDIR's) keeps
# user extended attributes, which a rewrite in place of a linked file needs
has_marks() {
  local probe=$E2E_DIR/.marks-probe kept=1
  : >"$probe" && setfattr -n user.korbilan.probe -v 1 "$probe" 2>/dev/null && kept=0
  rm -f "$probe"
  return "$kept"
}
# keeps_holes: true where that file system keeps a file's holes when copied
# (ramfs, for one, reports every byte as data)
keeps_holes() {
  python3 - "$E2E_DIR/.holes-probe" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)
os.write(fd, b"x")
os.ftruncate(fd, 1 << 20)
kept = os.lseek(fd, 0, os.SEEK_HOLE) < 1 << 20
os.unlink(sys.argv[1])
sys.exit(0 if kept else 1)
PY
}

# can_mount: true where this machine lets tests mount in a namespace of their own
can_mount() { [ "$(id -u)" = 0 ] && unshare -m --propagation private mount -t tmpfs tmpfs /mnt 2>/dev/null; }

# start_ns DIR SETUP COMMAND: like start, but the tmux server, and so the
# program, live in a new mount namespace where SETUP (shell) has run first.
# Files inside mounts made by SETUP are seen only from there: COMMAND runs
# after the program, in its pane, and can leave its findings in $E2E_DIR.
# end_ns returns to the ordinary server.
start_ns() {
  local dir=$1 setup=$2 after=$3
  E2E_SOCK_OUTER=$E2E_SOCK
  E2E_SOCK="$E2E_SOCK.ns"
  rm -f "$E2E_DIR/status"
  unshare -m --propagation private bash -c "
    $setup
    tmux -S '$E2E_SOCK' -f '$E2E_DIR/tmux.conf' new-session -d -s k -x 80 -y 25 -c '$dir' \
      -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8 -e KORBILAN_PRINTER=$e2e_printer \
      \"bash --norc -c '$prog 2>$E2E_DIR/stderr; s=\\\$?; $after; echo \\\$s > $E2E_DIR/status; exec sleep 600'\"
  "
}
end_ns() {
  t kill-server 2>/dev/null
  E2E_SOCK=$E2E_SOCK_OUTER
}

# The program's own process id, once it runs.
program_pid() { pgrep -P "$(pane '#{pane_pid}')" | head -1; }

# The session the helpers below look at and type into.
session=k
screen() { t capture-pane -p -t "$session"; }
screen_colours() { t capture-pane -p -e -N -t "$session"; }
row() { screen | sed -n "${1}p"; }
# row_text N: row N without its trailing blanks
row_text() { row "$1" | sed 's/ *$//'; }
pane() { t display -p -t "$session" "$1"; }

# wait_for PATTERN [SECONDS]: until the screen shows PATTERN (grep -E)
wait_for() {
  local pattern=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    screen | grep -qE -- "$pattern" && return 0
    sleep 0.05
  done
  echo "--- timed out waiting for: $pattern" >&2
  screen >&2
  return 1
}

# wait_menu: until the menu's question is on the screen
wait_menu() { wait_for 'E\(xit to DOS\)'; }

# wait_file PATH [SECONDS]: until PATH exists
wait_file() {
  local path=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    [ -e "$path" ] && return 0
    sleep 0.05
  done
  echo "--- timed out waiting for the file $path" >&2
  return 1
}

# wait_dead [SECONDS] [OUTDIR]: until the program has ended; prints its exit status
wait_dead() {
  local limit=${1:-20} out=${2:-$E2E_DIR} i
  for ((i = 0; i < limit * 20; i++)); do
    if [ -s "$out/status" ]; then
      cat "$out/status"
      return 0
    fi
    sleep 0.05
  done
  echo "--- program did not end" >&2
  screen >&2
  return 1
}

keys() { t send-keys -t "$session" "$@"; }

# to_printer_prompt: answers the menu with n and the hardcopy question with
# y, and waits for the printer prompt
to_printer_prompt() {
  wait_menu || return 1
  keys n
  wait_for 'Do you want hardcopy output' || return 1
  keys y
  wait_for 'Place printer'
}

# sort_run ORDER HARDCOPY: answers the menu with ORDER (n or t) and the
# hardcopy question with HARDCOPY (n, or y and then a key at the printer
# prompt); prints the exit status. A run that ends with the file message
# instead of the question is waited for all the same.
sort_run() {
  local order=$1 hardcopy=$2
  wait_menu || return 1
  keys "$order"
  wait_for 'Do you want hardcopy output|Trouble with' 20 || return 1
  if ! screen | grep -q 'Trouble with'; then
    keys "$hardcopy"
    if [ "$hardcopy" = y ]; then
      wait_for 'Place printer' || return 1
      keys x
    fi
  fi
  wait_dead 30
}

# print_sorted PRINTER [VAR=VALUE...]: korbilan --sort=name --print with
# PRINTER as KORBILAN_PRINTER (unset when empty) and the settings given, on a
# fresh copy of the sample ($E2E_DIR/sample, into $work); sets status, err and took (seconds)
print_sorted() {
  local printer=$1
  shift
  cp "$E2E_DIR/sample" "$work/VORPEL.FON"
  local begun=$SECONDS
  if [ -n "$printer" ]; then
    (cd "$work" && env "$@" KORBILAN_PRINTER="$printer" "$prog" --sort=name --print \
      </dev/null 2>"$E2E_DIR/err")
  else
    (cd "$work" && env -u KORBILAN_PRINTER "$@" "$prog" --sort=name --print \
      </dev/null 2>"$E2E_DIR/err")
  fi
  status=$?
  took=$((SECONDS - begun))
  err=$(cat "$E2E_DIR/err")
}

# tally_old_or_new FILE OLD NEW NAME: counts FILE as old_count or new_count,
# and fails NAME when it is neither
old_count=0
new_count=0
tally_old_or_new() {
  if cmp -s "$1" "$2"; then
    old_count=$((old_count + 1))
  elif cmp -s "$1" "$3"; then
    new_count=$((new_count + 1))
  else
    check "$4: the old or the new directory" "old or new" "neither"
  fi
}

# others_in DIR [NAME...]: the names in DIR other than NAME..., sorted, one a line
others_in() {
  local dir=$1 name skip=()
  shift
  for name in "$@"; do skip+=(! -name "$name"); done
  find "$dir" -mindepth 1 -maxdepth 1 "${skip[@]}" -printf '%f\n' | sort
}

# stderr_line: what the program last started by start wrote on standard error
stderr_line() { cat "$E2E_DIR/stderr" 2>/dev/null; }

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    E2E_PASSES=$((E2E_PASSES + 1))
  else
    E2E_FAILURES=$((E2E_FAILURES + 1))
    echo "FAIL: $1" >&2
    echo "  expected: $(printf '%q' "$2")" >&2
    echo "  actual:   $(printf '%q' "$3")" >&2
  fi
}

check_true() {  # check_true NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    E2E_PASSES=$((E2E_PASSES + 1))
  else
    E2E_FAILURES=$((E2E_FAILURES + 1))
    echo "FAIL: $name" >&2
  fi
}

# e2e_skip WHY: a group of cases this machine cannot run
e2e_skip() {
  echo "skipped: $1"
  E2E_SKIPS=$((E2E_SKIPS + 1))
}

# Failed when a case failed; otherwise skipped when a group was skipped.
e2e_finish() {
  echo "$E2E_PASSES passed, $E2E_FAILURES failed, $E2E_SKIPS groups skipped"
  [ "$E2E_FAILURES" -eq 0 ] || return 1
  [ "$E2E_SKIPS" -eq 0 ] || return "$E2E_SKIPPED_STATUS"
}
