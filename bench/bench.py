#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the benchmarks and prints one table of figures against their targets.
Nothing fails on a time: the table says which figures are reached.

usage: bench.py BUILD_DIR
"""
import json
import os
import subprocess
import sys


def main():
    build = os.path.abspath(sys.argv[1])
    here = os.path.dirname(os.path.abspath(__file__))
    median = {}
    for program in ("core_bench", "platform_bench"):
        figures = json.loads(subprocess.run(
            [os.path.join(build, program), "--benchmark_format=json",
             "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
            check=True, capture_output=True, text=True).stdout)
        median.update({b["run_name"]: b["real_time"] for b in figures["benchmarks"]
                       if b.get("aggregate_name") == "median"})
    terminal = json.loads(subprocess.run(
        [sys.executable, os.path.join(here, "bench_terminal.py"),
         os.path.join(build, "korbilan"), os.path.join(build, "make_sample"), "15"],
        check=True, capture_output=True, text=True).stdout)

    empty = json.loads(subprocess.run(
        [sys.executable, os.path.join(here, "bench_terminal.py"),
         os.path.join(build, "korbilan"), os.path.join(build, "make_sample"), "15", "empty"],
        check=True, capture_output=True, text=True).stdout)

    scripts = json.loads(subprocess.run(
        [sys.executable, os.path.join(here, "bench_scripts.py"), build, "100"],
        check=True, capture_output=True, text=True).stdout)

    start = json.loads(subprocess.run(
        [sys.executable, os.path.join(here, "bench_start.py"),
         os.path.join(build, "korbilan"), os.path.join(build, "bare_menu"), "15"],
        check=True, capture_output=True, text=True).stdout)

    printing = json.loads(subprocess.run(
        [sys.executable, os.path.join(here, "bench_printing.py"),
         os.path.join(build, "korbilan"), os.path.join(build, "make_sample"), "5"],
        check=True, capture_output=True, text=True).stdout)

    hot_file = median["benchFileWorkAlone"]
    whole = terminal["key_to_question_ms"]
    rows = [
        ("core: collect, sort (19,900 exchanges shown), rewrite, by name",
         "%.2f ms" % median["benchSortAndRewriteByName"], ""),
        ("core: the same by telephone", "%.2f ms" % median["benchSortAndRewriteByTelephone"], ""),
        ("core: listing of 200 entries to memory", "%.2f ms" % median["benchListingToMemory"], ""),
        ("file work alone, in process (warm)", "%.2f ms" % hot_file, ""),
        ("the same written in place with its rollback journal",
         "%.2f ms" % median["benchFileWorkInPlaceJournaled"], ""),
        ("in place, journaled / staged copy",
         "%.2fx" % (median["benchFileWorkInPlaceJournaled"] / hot_file), ""),
        ("core by name / file work alone (warm)",
         "%.2fx" % (median["benchSortAndRewriteByName"] / hot_file), ""),
        ("whole program, menu key to hardcopy question", "%.2f ms" % whole,
         verdict(whole < 50, "< 50 ms")),
        ("file work alone, timed the same way (key to done)",
         "%.2f ms" % terminal["file_work_alone_ms"], ""),
        ("whole program / file work alone, the same way", "%.2fx" % terminal["ratio"],
         verdict(terminal["ratio"] <= 3, "<= 3x")),
        ("whole program / file work alone (warm, in process)", "%.2fx" % (whole / hot_file), ""),
        ("terminal bytes, key to question", "%d B" % terminal["terminal_bytes"],
         verdict(terminal["terminal_bytes"] < 64 * 1024, "< 64 KB")),
        ("the same on a directory of 200 empty slots", "%.2f ms" % empty["key_to_question_ms"], ""),
        ("worst case / all empty, key to question",
         "%.2fx" % (whole / empty["key_to_question_ms"]), ""),
        ("processor time idle at the menu, over 5 s", "%.2f %%" % terminal["idle_cpu_percent"],
         verdict(terminal["idle_cpu_percent"] < 1, "< 1 %")),
        ("wake-ups a second while waiting at the menu", "%.1f" % terminal["idle_wakeups_per_s"],
         verdict(terminal["idle_wakeups_per_s"] == 0, "0")),
        ("--sort=name of the worst case, from a script", "%.2f ms" % scripts["sort_ms"], ""),
        ("the same file work written bare (read, sort, write, flush, rename)",
         "%.2f ms" % scripts["sort_yardstick_ms"], ""),
        ("--sort / the same file work bare", "%.2fx" % scripts["sort_ratio"],
         verdict(scripts["sort_ratio"] <= 1.25, "<= 1.25x")),
        ("a bare reader: the file read once, a line for each entry in one write",
         "%.2f ms" % scripts["list_yardstick_ms"], ""),
    ] + [
        (label + ", from a script / the bare reader",
         "%.2f ms (%.2fx)" % (scripts[name + "_ms"], scripts[name + "_ratio"]),
         verdict(scripts[name + "_ratio"] <= 1.3, "<= 1.3x"))
        for name, label in (("list", "--list"), ("list_csv", "--list=csv"),
                            ("list_json", "--list=json"), ("check", "--check=name"))
    ] + [
        ("start to menu, through a pty", "%.2f ms" % start["korbilan_ms"], ""),
        ("a bare curses program drawing the same, the same way", "%.2f ms" % start["bare_ms"], ""),
        ("start to menu / bare curses program", "%.2fx" % start["ratio"],
         verdict(start["ratio"] <= 1.5, "<= 1.5x")),
        ("peak resident memory, no print queue used", "%.1f MB" % (terminal["peak_rss_kb"] / 1024),
         verdict(terminal["peak_rss_kb"] <= 5 * 1024, "<= 5 MB")),
        ("listing of 200 entries to a regular-file printer",
         "%.2f ms" % median["benchListingToRegularFile"],
         verdict(median["benchListingToRegularFile"] < 20, "< 20 ms")),
        ("whole program, printer key to \"Finished\", regular-file printer",
         "%.2f ms" % printing["listing_to_file_ms"], ""),
        ("the same through a print queue of a private scheduler",
         "%.2f ms" % printing["listing_to_queue_ms"] if printing["listing_to_queue_ms"]
         else "n/a", "" if printing["listing_to_queue_ms"] else "needs root"),
        ("raw print queue / regular file, the same way",
         "%.2fx" % printing["ratio"] if printing["ratio"] else "n/a", ""),
        ("the same through a queue that renders text (PDF)",
         "%.2f ms" % printing["listing_to_rendering_queue_ms"]
         if printing["listing_to_rendering_queue_ms"] else "n/a",
         "" if printing["listing_to_rendering_queue_ms"] else "needs root and cups-filters"),
        ("rendering queue / regular file, the same way",
         "%.2fx" % printing["rendering_ratio"] if printing["rendering_ratio"] else "n/a", ""),
        ("the job held by the user's options (the watch's first look ends it), raw queue",
         ms(printing["held_to_queue_ms"]), ""),
        ("lp of the same listing, held the same way", ms(printing["lp_to_queue_ms"]), ""),
        ("korbilan / lp, raw queue, the watch aside",
         times(printing["held_to_queue_ms"], printing["lp_to_queue_ms"]),
         within(printing["held_to_queue_ms"], printing["lp_to_queue_ms"], 1.5)),
        ("the same held, rendering queue", ms(printing["held_to_rendering_queue_ms"]), ""),
        ("lp of the listing as text, held the same way", ms(printing["lp_to_rendering_queue_ms"]),
         ""),
        ("korbilan / lp, rendering queue, the watch aside",
         times(printing["held_to_rendering_queue_ms"], printing["lp_to_rendering_queue_ms"]),
         within(printing["held_to_rendering_queue_ms"], printing["lp_to_rendering_queue_ms"], 1.5)),
        ("--sort=name --print to a raw queue (directory in memory, 24 pairs)",
         ms(printing["sort_print_to_queue_ms"]), ""),
        ("lp of the same bytes, interleaved", ms(printing["lp_same_bytes_to_queue_ms"]), ""),
        ("--sort=name --print / lp, raw queue",
         times(printing["sort_print_to_queue_ms"], printing["lp_same_bytes_to_queue_ms"]),
         within(printing["sort_print_to_queue_ms"], printing["lp_same_bytes_to_queue_ms"], 1.5)),
        ("--sort=name --print to the rendering queue", ms(printing["sort_print_to_rendering_queue_ms"]),
         ""),
        ("lp of the same text, interleaved", ms(printing["lp_same_bytes_to_rendering_queue_ms"]),
         ""),
        ("--sort=name --print / lp, rendering queue",
         times(printing["sort_print_to_rendering_queue_ms"],
               printing["lp_same_bytes_to_rendering_queue_ms"]),
         within(printing["sort_print_to_rendering_queue_ms"],
                printing["lp_same_bytes_to_rendering_queue_ms"], 1.5)),
        ("printer key to \"Finished\", a printer taking 30 s a job",
         ms(printing["thirty_second_printer_to_finished_ms"]),
         verdict(printing["thirty_second_printer_to_finished_ms"] <= 500, "<= 500 ms")
         if printing["thirty_second_printer_to_finished_ms"] else ""),
    ]
    width = max(len(r[0]) for r in rows)
    print("%-*s  %10s  %s" % (width, "measure (medians)", "figure", "target"))
    print("-" * (width + 30))
    for name, figure, target in rows:
        print("%-*s  %10s  %s" % (width, name, figure, target))


def ms(figure):
    return "%.2f ms" % figure if figure else "n/a"


def times(ours, theirs):
    return "%.2fx" % (ours / theirs) if ours and theirs else "n/a"


def within(ours, theirs, bound):
    return verdict(ours <= bound * theirs, "<= %.1fx" % bound) if ours and theirs else ""


def verdict(reached, target):
    return target + ("  reached" if reached else "  MISSED")


if __name__ == "__main__":
    main()
