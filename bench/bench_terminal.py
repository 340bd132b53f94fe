#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The whole program in a real 80x25 terminal (tmux), on the worst case or
another kind of sample directory.

Measures, over several runs: the time from the menu key to the hardcopy
question, timed on the terminal side (from the key reaching the terminal to
the question in what the program wrote to it); the bytes written in that span;
the peak resident memory; and the processor time used and the times the
program woke up over 5 s of waiting at the menu. Prints one JSON object.

usage: bench_terminal.py KORBILAN MAKE_SAMPLE [RUNS [KIND]]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from tmux_server import private_tmux, stop

PROMPT = b"E(xit to DOS) ?"
QUESTION = b"Do you want hardcopy output"


def main():
    program, make_sample = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    kind = sys.argv[4] if len(sys.argv) > 4 else "reverse"
    work = tempfile.mkdtemp(prefix="korbilan-bench-")
    tmux = private_tmux(work)

    tmux("new-session", "-d", "-s", "idle", "-x", "80", "-y", "25", "exec sleep 3600")
    spans, sizes, peaks = [], [], []
    idle_cpu = wakeups = None
    try:
        for run in range(runs):
            subprocess.run([make_sample, "--force", os.path.join(work, "VORPEL.FON"), kind], check=True)
            raw = os.path.join(work, "raw-%d" % run)
            open(raw, "wb").close()
            tmux("new-session", "-d", "-s", "run", "-x", "80", "-y", "25", "-c", work,
                 "-e", "LANG=C.UTF-8", "-e", "KORBILAN_PRINTER=./LISTING.PRN", "bash --norc -c '%s; exec sleep 600'" % program)
            tmux("pipe-pane", "-o", "-t", "run", "cat >> %s" % raw)
            pid = None
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                shell = tmux("display", "-p", "-t", "run", "#{pane_pid}")
                children = subprocess.run(["pgrep", "-P", shell], capture_output=True,
                                          text=True).stdout.split()
                if children and b"KORBILAN" in open(raw, "rb").read() + tmux(
                        "capture-pane", "-p", "-t", "run").encode():
                    pid = int(children[0])
                    if PROMPT in tmux("capture-pane", "-p", "-t", "run").encode():
                        break
                time.sleep(0.01)
            time.sleep(0.2)
            if run == 0:
                switches = context_switches(pid)
                idle_cpu = cpu_while_idle(pid, 5.0)
                wakeups = (context_switches(pid) - switches) / 5.0
            start_size = os.path.getsize(raw)
            tmux("send-keys", "-t", "run", "n")
            # send-keys returns once the key is in the program's terminal.
            key_at = time.monotonic()
            question_at = None
            deadline = key_at + 10
            while time.monotonic() < deadline and question_at is None:
                data = open(raw, "rb").read()
                now = time.monotonic()
                if QUESTION in data[start_size:]:
                    question_at = now
                    end_size = data.index(QUESTION, start_size) + len(QUESTION)
                time.sleep(0.0002)
            if question_at is None:
                raise SystemExit("run %d: no question within 10 s" % run)
            spans.append((question_at - key_at) * 1000)
            sizes.append(end_size - start_size)
            peaks.append(peak_rss_kb(pid))
            tmux("kill-session", "-t", "run")
        limit = file_work_alone(tmux, work, make_sample,
                                os.path.join(os.path.dirname(program), "file_work"), runs, kind)
    finally:
        stop(work)
        shutil.rmtree(work, ignore_errors=True)
    print(json.dumps({
        "file_work_alone_ms": statistics.median(limit),
        "ratio": statistics.median(spans) / statistics.median(limit),
        "key_to_question_ms": statistics.median(spans),
        "key_to_question_ms_all": [round(s, 2) for s in spans],
        "terminal_bytes": statistics.median(sizes),
        "peak_rss_kb": max(peaks),
        "idle_cpu_percent": idle_cpu,
        "idle_wakeups_per_s": wakeups,
    }))


def file_work_alone(tmux, work, make_sample, file_work, runs, kind):
    """The same file work alone, timed the same way: key in, "done" out."""
    spans = []
    for run in range(runs):
        subprocess.run([make_sample, "--force", os.path.join(work, "VORPEL.FON"), kind], check=True)
        raw = os.path.join(work, "limit-%d" % run)
        open(raw, "wb").close()
        tmux("new-session", "-d", "-s", "limit", "-x", "80", "-y", "25", "-c", work,
             "bash --norc -c '%s; exec sleep 600'" % file_work)
        tmux("pipe-pane", "-o", "-t", "limit", "cat >> %s" % raw)
        deadline = time.monotonic() + 10
        while b"ready" not in tmux("capture-pane", "-p", "-t", "limit").encode():
            if time.monotonic() > deadline:
                raise SystemExit("file_work did not start")
            time.sleep(0.01)
        time.sleep(0.2)
        start_size = os.path.getsize(raw)
        tmux("send-keys", "-t", "limit", "n")
        key_at = time.monotonic()
        while b"done" not in open(raw, "rb").read()[start_size:]:
            if time.monotonic() > key_at + 10:
                raise SystemExit("file_work did not finish")
            time.sleep(0.0002)
        spans.append((time.monotonic() - key_at) * 1000)
        tmux("kill-session", "-t", "limit")
    return spans


def context_switches(pid):
    """How often the process has given up the processor: each wait that
    ended, a sleep or a poll that woke it, is one."""
    total = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                total += int(line.split()[1])
    return total


def cpu_ns(pid):
    # The first field of schedstat is the time spent on a processor, in ns.
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def cpu_while_idle(pid, seconds):
    before, start = cpu_ns(pid), time.monotonic()
    time.sleep(seconds)
    used, elapsed = cpu_ns(pid) - before, time.monotonic() - start
    return 100.0 * used / (elapsed * 1e9)


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


if __name__ == "__main__":
    main()
