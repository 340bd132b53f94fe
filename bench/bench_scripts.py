#!/usr/bin/env python3
"""The runs without a screen, timed from outside as a script meets them, in
interleaved runs: korbilan --sort=name on the worst case against
sort_yardstick (the same file work, bare), and korbilan --list against
list_yardstick (read the file, write the same bytes). Prints one JSON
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


def timed(argv, cwd, stdout=subprocess.DEVNULL):
    started = time.perf_counter()
    subprocess.run(argv, cwd=cwd, stdout=stdout, check=True)
    return (time.perf_counter() - started) * 1000


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    korbilan = os.path.join(build, "korbilan")
    work = tempfile.mkdtemp(prefix="korbilan-bench-scripts-")
    directory = os.path.join(work, "VORPEL.FON")
    listing = os.path.join(work, "listing.txt")
    env_sample = [os.path.join(build, "make_sample"), "--force", directory, "reverse"]
    sort, bare_sort, lists, bare_lists = [], [], [], []
    try:
        subprocess.run(env_sample, check=True)
        with open(listing, "wb") as out:
            subprocess.run([korbilan, "--list", work], stdout=out, check=True)
        for _ in range(runs):
            subprocess.run(env_sample, check=True)
            sort.append(timed([korbilan, "--sort=name", work], work))
            subprocess.run(env_sample, check=True)
            bare_sort.append(timed([os.path.join(build, "sort_yardstick")], work))
            lists.append(timed([korbilan, "--list", work], work))
            bare_lists.append(timed([os.path.join(build, "list_yardstick"), listing], work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(json.dumps({
        "sort_ms": statistics.median(sort),
        "sort_yardstick_ms": statistics.median(bare_sort),
        "sort_ratio": statistics.median(sort) / statistics.median(bare_sort),
        "list_ms": statistics.median(lists),
        "list_yardstick_ms": statistics.median(bare_lists),
        "list_ratio": statistics.median(lists) / statistics.median(bare_lists),
    }))


if __name__ == "__main__":
    main()
