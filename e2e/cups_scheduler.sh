# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A private print scheduler for tests: its own configuration, spool and
# Unix socket in a directory of the test's, the capture backend of the test
# tree, never the machine's own scheduler. Source it.
#   cups_start DIR [PORT]  starts it (needs root); exports CUPS_SERVER, and
#                     CUPS_SERVERROOT for its clients; false if it cannot.
#                     With PORT it listens on 127.0.0.1:PORT too, and a queue
#                     named Locked there asks for a password (Basic).
#   cups_stop DIR     stops it
#   cups_queue NAME OUT   a raw queue whose jobs are appended to the file OUT

cups_start() {
  local dir=$1 port=${2:-} here listen=""
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  [ "$(id -u)" = 0 ] && [ -x /usr/sbin/cupsd ] && command -v lpadmin >/dev/null || return 1
  getent passwd lp >/dev/null || return 1
  mkdir -p "$dir/etc" "$dir/spool" "$dir/cache" "$dir/state" "$dir/bin/backend" "$dir/out"
  chmod 755 "$dir" "$dir/etc" "$dir/bin" "$dir/bin/backend"
  chgrp lp "$dir/spool" "$dir/cache" "$dir/state" "$dir/out"
  chmod 775 "$dir/spool" "$dir/cache" "$dir/state" "$dir/out"
  for entry in /usr/lib/cups/*; do
    [ "$(basename "$entry")" = backend ] || ln -s "$entry" "$dir/bin/"
  done
  install -m 755 "$here/capture_backend" "$dir/bin/backend/capture"
  for file in mime.types mime.convs; do
    [ -e "/etc/cups/$file" ] && cp "/etc/cups/$file" "$dir/etc/"
  done
  [ -n "$port" ] && listen="Listen 127.0.0.1:$port"
  cat >"$dir/etc/cupsd.conf" <<CONF
Listen $dir/cups.sock
$listen
Browsing No
WebInterface No
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /printers/Locked>
  AuthType Basic
  Require valid-user
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/spool
ServerBin $dir/bin
DataDir /usr/share/cups
User lp
Group lp
SystemGroup root
ErrorLog $dir/error_log
AccessLog $dir/access_log
PageLog $dir/page_log
CONF
  /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" </dev/null \
    >"$dir/cupsd.out" 2>&1 &
  echo $! >"$dir/cupsd.pid"
  export CUPS_SERVER="$dir/cups.sock" CUPS_SERVERROOT="$dir/etc"
  local i
  for ((i = 0; i < 100; i++)); do
    lpstat -r 2>/dev/null | grep -q "is running" && return 0
    sleep 0.05
  done
  echo "the test scheduler did not start:" >&2
  cat "$dir/cupsd.out" "$dir/error_log" >&2 2>/dev/null
  cups_stop "$dir"
  return 1
}

# cups_free_port: a TCP port on 127.0.0.1 that nothing listens on now
cups_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

cups_stop() {
  local dir=$1 pid i
  pid=$(cat "$dir/cupsd.pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$dir/cupsd.pid"
}

cups_queue() {
  local name=$1 out=$2
  : >"$out"
  chgrp lp "$out"
  chmod 664 "$out"
  lpadmin -p "$name" -E -v "capture:$out"
}

# cups_wait_job QUEUE FILE: until the newest job of QUEUE has left the
# scheduler's list of jobs not yet done and FILE has stopped growing; false,
# saying why, when there is no job or it does not finish within 10 seconds
cups_wait_job() {
  local queue=$1 file=$2 job i size=-1
  job=$(lpstat -W all -o "$queue" 2>/dev/null | awk '{print $1}' | sort -t- -k2 -n | tail -n 1)
  if [ -z "$job" ]; then
    echo "--- no job on $queue" >&2
    return 1
  fi
  for ((i = 0; i < 200; i++)); do
    if ! lpstat -o "$queue" 2>/dev/null | grep -q "^$job "; then
      [ "$(stat -c %s "$file")" = "$size" ] && return 0
      size=$(stat -c %s "$file")
    fi
    sleep 0.05
  done
  echo "--- the job $job did not finish:" >&2
  lpstat -W all -o "$queue" >&2
  return 1
}
