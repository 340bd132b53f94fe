#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The runs without a screen, timed from outside as a script meets them, in
interleaved runs: korbilan --sort=name on the worst case against
sort_yardstick (the same file work, bare), and korbilan --list,
--list=csv, --list=json and --check=name against list_yardstick (read the
file once, write a line for each entry with one write). Prints one JSON
object with the medians.

usage: bench_scripts.py BUILD_DIR [RUNS]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(argv, cwd, ok=(0,)):
    started = time.perf_counter()
    status = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    elapsed = (time.perf_counter() - started) * 1000
    if status not in ok:
        raise SystemExit("%s ended with status %d" % (" ".join(argv), status))
    return elapsed


def loaded(program):
    """The shared libraries a program loads, by name."""
    lines = subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout
    return sorted(line.split()[0] for line in lines.splitlines() if line.strip())


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    korbilan = os.path.join(build, "korbilan")
    # A yardstick that loads less than korbilan would flatter it less.
    reader = os.path.join(build, "list_yardstick")
    for yardstick in (reader, os.path.join(build, "sort_yardstick")):
        if loaded(yardstick) != loaded(korbilan):
            raise SystemExit("%s loads %s, korbilan %s"
                             % (os.path.basename(yardstick), loaded(yardstick), loaded(korbilan)))
    work = tempfile.mkdtemp(prefix="korbilan-bench-scripts-")
    directory = os.path.join(work, "VORPEL.FON")
    env_sample = [os.path.join(build, "make_sample"), "--force", directory, "reverse"]
    readers = {"list": ["--list"], "list_csv": ["--list=csv"], "list_json": ["--list=json"],
               "check": ["--check=name"]}
    sort, bare_sort, bare_lists = [], [], []
    read = {name: [] for name in readers}
    try:
        for run in range(runs):
            subprocess.run(env_sample, check=True)
            sort.append(timed([korbilan, "--sort=name", work], work))
            subprocess.run(env_sample, check=True)
            bare_sort.append(timed([os.path.join(build, "sort_yardstick")], work))
            # The readers of the same unsorted file, each in turn first, so that
            # none is always the one timed just after the sorts' flushes.
            subprocess.run(env_sample, check=True)
            turns = [None] + list(readers)
            for name in turns[run % len(turns):] + turns[:run % len(turns)]:
                if name is None:
                    bare_lists.append(timed([reader], work))
                else:
                    # --check of the unsorted file ends 6, as it must.
                    read[name].append(timed([korbilan] + readers[name] + [work], work,
                                            ok=(6,) if name == "check" else (0,)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    figures = {
        "sort_ms": statistics.median(sort),
        "sort_yardstick_ms": statistics.median(bare_sort),
        "sort_ratio": statistics.median(sort) / statistics.median(bare_sort),
        "list_yardstick_ms": statistics.median(bare_lists),
    }
    for name, times in read.items():
        figures[name + "_ms"] = statistics.median(times)
        figures[name + "_ratio"] = statistics.median(times) / statistics.median(bare_lists)
    print(json.dumps(figures))


if __name__ == "__main__":
    main()
