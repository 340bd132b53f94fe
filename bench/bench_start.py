#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Start to menu, timed through a pseudo-terminal of 80x25: from the start of
the process to the menu's question in what it wrote, for korbilan and for a
bare curses program that draws the same screen (bare_menu), in interleaved
runs. Prints one JSON object with the medians.

usage: bench_start.py KORBILAN BARE_MENU [RUNS]
"""
import fcntl
import json
import os
import pty
import select
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

PROMPT = b"E(xit to DOS) ?"


def start_to_prompt_ms(argv, cwd):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8",
                   KORBILAN_PRINTER="./LISTING.PRN")
        os.execve(argv[0], argv, env)
    started = time.monotonic()
    seen = b""
    elapsed = None
    deadline = started + 10
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if not ready:
            continue
        try:
            seen += os.read(fd, 65536)
        except OSError:
            break
        if PROMPT in seen:
            elapsed = (time.monotonic() - started) * 1000
            break
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    if elapsed is None:
        raise SystemExit("%s: no menu within 10 s" % argv[0])
    return elapsed


def main():
    program, bare = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    work = tempfile.mkdtemp(prefix="korbilan-bench-start-")
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(start_to_prompt_ms([program], work))
        theirs.append(start_to_prompt_ms([bare], work))
    os.rmdir(work) if not os.listdir(work) else None
    print(json.dumps({
        "korbilan_ms": statistics.median(ours),
        "bare_ms": statistics.median(theirs),
        "ratio": statistics.median(ours) / statistics.median(theirs),
    }))


if __name__ == "__main__":
    main()
