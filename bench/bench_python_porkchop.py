#!/usr/bin/env python3
"""Cells per second of zelk.porkchop against the program's scan of the same
grid (a benchmark, run by hand on an otherwise idle machine).

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_porkchop.py [build/zelk] [RUNS]

The 2005 Earth-to-Mars window in 1000 x 1000 cells (launch 2005-04-30 to
2005-10-07, arrival 2005-11-16 to 2006-12-21: the grid of bench_porkchop),
on one thread and on every core, three ways:

  zelk.porkchop   the whole call from Python: the arguments, the scan into
                  a new array of cells, the Porkchop object
  program scan    the same scan inside the program, into a new grid each
                  time as the command's plot and Python's call have it
                  (bench_porkchop's BM_PorkchopScanNewGrid)
  zelk porkchop   the command's scan with its CSV table written to /dev/null,
                  as its summary times it (to 10 ms)

Then the atlas of bench_porkchop's BM_AtlasScan (the 2005 Earth-to-Venus
window in 1000 x 1000 cells, flights of 120 to 1050 days, 0 to 2
revolutions: 5 layers) from zelk.porkchop(revs=2) against that benchmark,
in cells x layers per second; the first use of its envelope, summary and
launch period against BM_AtlasReductions; and the angles of the plain scan
above (its first near_180), which a plain scan completes on first use.

Best of RUNS (default 10) each.
"""
import json
import os
import re
import subprocess
import sys
import time

import zelk

N = 1000
LAUNCH = (2453490.5, 2453490.5 + 160.0, 160.0 / (N - 1))
ARRIVAL = (2453690.5, 2453690.5 + 400.0, 400.0 / (N - 1))


def as_text(r):
    return ":".join(repr(x) for x in r)


def python_seconds(threads):
    start = time.perf_counter()
    p = zelk.porkchop("earth", "mars", LAUNCH, ARRIVAL, threads=threads)
    seconds = time.perf_counter() - start
    assert p.shape == (N, N)
    return seconds


def command_seconds(binary, data, threads):
    out = subprocess.run([binary, "porkchop", data, "--launch", as_text(LAUNCH), "--arrival", as_text(ARRIVAL),
                          "--threads", str(threads), "--csv", "/dev/null"], capture_output=True, text=True,
                         check=True).stdout
    assert f"{N} launch x {N} arrival dates" in out, out
    return float(re.search(r"cells with a transfer, +([0-9.]+) s", out).group(1))


# BM_AtlasScan's grid.
ATLAS_LAUNCH = (2453614.5, 2453614.5 + 150.0, 150.0 / (N - 1))
ATLAS_ARRIVAL = (2453736.5, 2453736.5 + 900.0, 900.0 / (N - 1))
CONSTRAINTS = dict(max_c3=30, dla=(-28.5, 28.5))


def atlas_seconds(threads):
    start = time.perf_counter()
    p = zelk.porkchop("earth", "venus", ATLAS_LAUNCH, ATLAS_ARRIVAL, revs=2, threads=threads)
    seconds = time.perf_counter() - start
    assert len(p.layers) == 5
    return seconds


def reductions_seconds():
    p = zelk.porkchop("earth", "venus", ATLAS_LAUNCH, ATLAS_ARRIVAL, revs=2, **CONSTRAINTS)
    start = time.perf_counter()
    p.envelope_layer, p.summary, p.launch_period
    return time.perf_counter() - start


def angles_seconds(threads):
    p = zelk.porkchop("earth", "mars", LAUNCH, ARRIVAL, threads=threads)
    start = time.perf_counter()
    p.near_180
    return time.perf_counter() - start


def program_scan_seconds(bench, threads, runs, name="BM_PorkchopScanNewGrid/threads:{threads}/"):
    """bench_porkchop's best time for one scan of its 1000 x 1000 grid (or
    the benchmark named), or None without that benchmark for this number of
    threads."""
    if not os.path.exists(bench):
        return None
    out = subprocess.run([bench, "--benchmark_filter=" + name.format(threads=threads),
                          "--benchmark_format=json", "--benchmark_min_time=0.2", f"--benchmark_repetitions={runs}",
                          "--benchmark_report_aggregates_only=false"], capture_output=True, text=True,
                         check=True).stdout
    if not out.strip():  # no benchmark of that name
        return None
    times = [b["real_time"] for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    return min(times) / 1e3 if times else None  # milliseconds


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "zelk")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    bench = os.path.join(os.path.dirname(os.path.abspath(binary)), "bench", "bench_porkchop")
    data = os.path.join(here, "..", "examples", "earth_mars_2005.dat")
    cores = len(os.sched_getaffinity(0))
    cells = N * N
    for threads in (1, cores):
        # Python's calls one after the other: a call right after another
        # process freed much memory can find the system slow to hand out new
        # pages (a virtual machine's host backing them again).
        py = min(python_seconds(threads) for _ in range(runs))
        scan = program_scan_seconds(bench, threads, runs)
        cmd = min(command_seconds(binary, data, threads) for _ in range(runs))
        line = f"{threads:3d} threads: zelk.porkchop {cells / py / 1e6:6.2f} M cells/s"
        if scan is not None:
            line += f", program scan {cells / scan / 1e6:6.2f} M ({py / scan:.2f} x its time)"
        line += f", zelk porkchop with its table {cells / cmd / 1e6:6.2f} M ({py / cmd:.2f} x its time)"
        print(line)
    rows = cells * 5
    for threads in (1, cores):
        py = min(atlas_seconds(threads) for _ in range(runs))
        scan = program_scan_seconds(bench, threads, runs, "BM_AtlasScan/threads:{threads}/revs:2/csv:0/")
        line = f"{threads:3d} threads: atlas of 5 layers, zelk.porkchop {rows / py / 1e6:6.2f} M cells x layers/s"
        if scan is not None:
            line += f", program scan {rows / scan / 1e6:6.2f} M ({py / scan:.2f} x its time)"
        line += f"; the plain scan's angles on first use {min(angles_seconds(threads) for _ in range(runs)) * 1e3:.1f} ms"
        print(line)
    py = min(reductions_seconds() for _ in range(runs))
    program = program_scan_seconds(bench, 0, runs, "BM_AtlasReductions")
    line = f"envelope, summary and launch period of the 5 layers on first use: {py * 1e3:.1f} ms"
    if program is not None:
        line += f" (the program's reductions {program * 1e3:.1f} ms)"
    print(line)


if __name__ == "__main__":
    main()
