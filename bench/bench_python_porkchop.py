#!/usr/bin/env python3
"""Cells per second of zelk.porkchop against the scan of `zelk porkchop` (a
benchmark, run by hand on an otherwise idle machine).

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_porkchop.py [build/zelk] [RUNS]

The 2005 Earth-to-Mars window in quarter-day steps (641 x 1601 = 1 026 241
cells), on one thread and on every core. For the command, the scan time it
reports itself (without reading the file or writing the table); for Python,
the whole call. Best of RUNS (default 3).
"""
import os
import re
import subprocess
import sys
import time

import zelk

LAUNCH = "2005-04-30:2005-10-07:0.25"
ARRIVAL = "2005-11-16:2006-12-21:0.25"


def command_seconds(binary, data, threads):
    out = subprocess.run([binary, "porkchop", data, "--launch", LAUNCH, "--arrival", ARRIVAL, "--threads",
                          str(threads), "--csv", "/dev/null"], capture_output=True, text=True, check=True).stdout
    return float(re.search(r"cells with a transfer, +([0-9.]+) s", out).group(1))


def python_seconds(threads):
    start = time.perf_counter()
    p = zelk.porkchop("earth", "mars", LAUNCH, ARRIVAL, threads=threads)
    return time.perf_counter() - start, p.shape[0] * p.shape[1]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "zelk")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    data = os.path.join(here, "..", "examples", "earth_mars_2005.dat")
    cores = len(os.sched_getaffinity(0))
    for threads in (1, cores):
        cmd = min(command_seconds(binary, data, threads) for _ in range(runs))
        py, cells = min(python_seconds(threads) for _ in range(runs))
        print(f"{threads:3d} threads: zelk porkchop {cells / cmd / 1e6:6.2f} M cells/s, "
              f"zelk.porkchop {cells / py / 1e6:6.2f} M cells/s ({py / cmd:.2f} x the command's time)")


if __name__ == "__main__":
    main()
