#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The listing of 200 entries timed from the outside, in tmux: from the key
at the printer prompt to "Finished" on the screen, once to a regular file and
once through a raw print queue and once through one that renders text (a
PDF printer of cups-filters) of a scheduler started here (as root); and lp of
the same listing to the same queues, from its start until it returns. Then
korbilan --sort=name --print to each queue against lp of the same bytes, in
interleaved pairs, with the directory on a memory file system (so that the
figure is the printing, not the disk's flushes), and the typed run to a
printer that takes 30 seconds over each job. Prints one JSON object; a figure
that cannot be had here is null.

usage: bench_printing.py KORBILAN MAKE_SAMPLE [RUNS]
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

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEDULER = os.path.join(HERE, "..", "e2e", "cups_scheduler.sh")
PDF_PPD = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"


def main():
    program, make_sample = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = tempfile.mkdtemp(prefix="korbilan-bench-print-")
    os.chmod(work, 0o755)
    tmux = private_tmux(work)

    def shell(script):
        return subprocess.run(["bash", "-c", ". '%s'; %s" % (SCHEDULER, script)],
                              capture_output=True, text=True).returncode == 0

    def listing_ms(env):
        spans = []
        for _ in range(runs):
            subprocess.run([make_sample, "--force", os.path.join(work, "VORPEL.FON"), "reverse"], check=True)
            open(os.path.join(work, "LISTING.PRN"), "wb").close()
            settings = []
            for setting in ["LANG=C.UTF-8"] + env:
                settings += ["-e", setting]
            tmux("new-session", "-d", "-s", "run", "-x", "80", "-y", "25", "-c", work, *settings,
                 "bash --norc -c '%s; exec sleep 600'" % program)
            wait(tmux, "E(xit to DOS)")
            tmux("send-keys", "-t", "run", "n")
            wait(tmux, "Do you want hardcopy")
            tmux("send-keys", "-t", "run", "y")
            wait(tmux, "Place printer")
            # Let the question's beep end: the beep before "Finished" would wait for it.
            time.sleep(0.3)
            tmux("send-keys", "-t", "run", "x")
            key_at = time.monotonic()
            wait(tmux, "Finished", poll=0.0005)
            spans.append((time.monotonic() - key_at) * 1000)
            tmux("kill-session", "-t", "run")
        return statistics.median(spans)

    # The job held by the user's options (an instance, as lpoptions makes
    # it): korbilan's watch then ends at its first look, so the figure is
    # the listing's own work, set against lp doing the same.
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".cups"))
    with open(os.path.join(home, ".cups", "lpoptions"), "w") as f:
        f.write("Dest Bench/held job-hold-until=indefinite\n"
                "Dest Pdf/held job-hold-until=indefinite\n")

    def lp_ms(queue, path, options=()):
        spans = []
        env = dict(os.environ, CUPS_SERVER="%s/cups.sock" % scheduler, HOME=home)
        for _ in range(runs):
            started = time.monotonic()
            subprocess.run(["lp", "-d", queue, *options, path], env=env, check=True,
                           capture_output=True)
            spans.append((time.monotonic() - started) * 1000)
            subprocess.run(["cancel", "-a", queue.split("/")[0]], env=env, capture_output=True)
        return statistics.median(spans)

    def pairs_ms(queue, path, options=(), count=24):
        # The directory where flushes cost nothing: /dev/shm when there is one.
        memory = tempfile.mkdtemp(prefix="korbilan-bench-pairs-",
                                  dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
        env = dict(os.environ, CUPS_SERVER="%s/cups.sock" % scheduler, HOME=home,
                   KORBILAN_PRINTER=queue)
        ours, theirs = [], []
        try:
            for _ in range(count):
                subprocess.run([make_sample, "--force", os.path.join(memory, "VORPEL.FON"),
                                "reverse"], check=True)
                started = time.monotonic()
                subprocess.run([program, "--sort=name", "--print"], cwd=memory, env=env,
                               check=True, stdin=subprocess.DEVNULL)
                ours.append((time.monotonic() - started) * 1000)
                started = time.monotonic()
                subprocess.run(["lp", "-d", queue, *options, path], env=env, check=True,
                               capture_output=True)
                theirs.append((time.monotonic() - started) * 1000)
        finally:
            shutil.rmtree(memory, ignore_errors=True)
        return statistics.median(ours), statistics.median(theirs)

    scheduler = os.path.join(work, "cups")
    lp_queue = lp_rendering = held_queue = held_rendering = None
    pairs_raw = pairs_rendering = (None, None)
    to_slow = None
    try:
        tmux("new-session", "-d", "-s", "idle", "-x", "80", "-y", "25", "exec sleep 3600")
        to_file = listing_ms(["KORBILAN_PRINTER=./LISTING.PRN"])
        listing = os.path.join(work, "listing.prn")
        shutil.copy(os.path.join(work, "LISTING.PRN"), listing)
        text = os.path.join(work, "listing.txt")
        subprocess.run("iconv -f CP437 -t UTF-8 '%s' > '%s'" % (listing, text), shell=True)
        to_queue = to_rendering = None
        if shell("cups_start '%s' && cups_queue Bench '%s/out/bench.prn'" % (scheduler, scheduler)):
            to_queue = listing_ms(["KORBILAN_PRINTER=Bench",
                                   "CUPS_SERVER=%s/cups.sock" % scheduler])
            held_queue = listing_ms(["KORBILAN_PRINTER=Bench/held", "HOME=%s" % home,
                                     "CUPS_SERVER=%s/cups.sock" % scheduler])
            lp_queue = lp_ms("Bench/held", listing)
            pairs_raw = pairs_ms("Bench", listing)
            if shell("export CUPS_SERVER='%s/cups.sock'; cups_queue Slow '%s/out/slow.prn' && "
                     "echo 30 > '%s/out/slow.prn.slow'" % (scheduler, scheduler, scheduler)):
                to_slow = listing_ms(["KORBILAN_PRINTER=Slow",
                                      "CUPS_SERVER=%s/cups.sock" % scheduler])
                shell("CUPS_SERVER='%s/cups.sock' cancel -a Slow" % scheduler)
            if os.path.exists(PDF_PPD) and shell(
                    "export CUPS_SERVER='%s/cups.sock'; cups_queue Pdf '%s/out/pdf.prn' && "
                    "lpadmin -p Pdf -P '%s' 2>/dev/null" % (scheduler, scheduler, PDF_PPD)):
                to_rendering = listing_ms(["KORBILAN_PRINTER=Pdf",
                                           "CUPS_SERVER=%s/cups.sock" % scheduler])
                held_rendering = listing_ms(["KORBILAN_PRINTER=Pdf/held", "HOME=%s" % home,
                                             "CUPS_SERVER=%s/cups.sock" % scheduler])
                page_fit = ("-o", "cpi=11", "-o", "lpi=7", "-o", "prettyprint=false")
                lp_rendering = lp_ms("Pdf/held", text, page_fit)
                pairs_rendering = pairs_ms("Pdf", text, page_fit)
    finally:
        shell("cups_stop '%s'" % scheduler)
        stop(work)
        shutil.rmtree(work, ignore_errors=True)
    print(json.dumps({
        "listing_to_file_ms": to_file,
        "listing_to_queue_ms": to_queue,
        "ratio": to_queue / to_file if to_queue else None,
        "listing_to_rendering_queue_ms": to_rendering,
        "rendering_ratio": to_rendering / to_file if to_rendering else None,
        "held_to_queue_ms": held_queue,
        "held_to_rendering_queue_ms": held_rendering,
        "lp_to_queue_ms": lp_queue,
        "lp_to_rendering_queue_ms": lp_rendering,
        "sort_print_to_queue_ms": pairs_raw[0],
        "lp_same_bytes_to_queue_ms": pairs_raw[1],
        "sort_print_to_rendering_queue_ms": pairs_rendering[0],
        "lp_same_bytes_to_rendering_queue_ms": pairs_rendering[1],
        "thirty_second_printer_to_finished_ms": to_slow,
    }))


def wait(tmux, text, limit=20, poll=0.01):
    deadline = time.monotonic() + limit
    while text not in tmux("capture-pane", "-p", "-t", "run"):
        if time.monotonic() > deadline:
            raise SystemExit("no %r on the screen within %d s" % (text, limit))
        time.sleep(poll)


if __name__ == "__main__":
    main()
