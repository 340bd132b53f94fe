# Helpers for end-to-end tests: the real program in a detached 80x25 tmux
# session on a private server, typed at with send-keys, read with capture-pane.
# Source it; call e2e_setup first. Each test script runs in its own temp dir.
set -u

E2E_FAILURES=0
E2E_PASSES=0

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
  E2E_DIR=$(mktemp -d /tmp/korbilan-e2e.XXXXXX)
  work="$E2E_DIR/work"
  mkdir "$work"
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
start() {
  local dir=$1 program=$2 width=${3:-80} height=${4:-25}
  t kill-session -t k 2>/dev/null
  rm -f "$E2E_DIR/status" "$E2E_DIR/stderr"
  pane_env
  t new-session -d -s k -x "$width" -y "$height" -c "$dir" "${env_args[@]}" \
    "bash --norc -c '$program 2>$E2E_DIR/stderr; echo \$? > $E2E_DIR/status; exec sleep 600'"
}

# start_shell WORKDIR COMMAND [WIDTH HEIGHT]: COMMAND as it stands, in a shell
start_shell() {
  local dir=$1 command=$2 width=${3:-80} height=${4:-25}
  t kill-session -t k 2>/dev/null
  pane_env
  t new-session -d -s k -x "$width" -y "$height" -c "$dir" "${env_args[@]}" \
    "bash --norc -c '$command; sleep 600'"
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

screen() { t capture-pane -p -t k; }
screen_colours() { t capture-pane -p -e -N -t k; }
row() { screen | sed -n "${1}p"; }
pane() { t display -p -t k "$1"; }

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

# wait_dead [SECONDS]: until the program has ended; prints its exit status
wait_dead() {
  local limit=${1:-20} i
  for ((i = 0; i < limit * 20; i++)); do
    if [ -s "$E2E_DIR/status" ]; then
      cat "$E2E_DIR/status"
      return 0
    fi
    sleep 0.05
  done
  echo "--- program did not end" >&2
  screen >&2
  return 1
}

keys() { t send-keys -t k "$@"; }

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

e2e_finish() {
  echo "$E2E_PASSES passed, $E2E_FAILURES failed"
  [ "$E2E_FAILURES" -eq 0 ]
}
