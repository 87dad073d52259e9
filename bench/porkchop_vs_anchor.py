#!/usr/bin/env python3
"""`zelk porkchop --csv /dev/null` end to end beside the speed anchor.

The anchor (/work/shared/anchors/grid_anchor.cpp, or ANCHOR) is built with
g++ -std=c++20 -O2 -pthread and run on the same grid: launch 2005-01-01 +
k 0.365 d (998 dates), arrival 2005-07-01 + k 0.73 d (999 dates). The runs
are interleaved (anchor, vector kernel, scalar kernel, ...) so that the
machine's other work falls on all of them alike; the best and the median
of the repetitions are printed, wall-clock seconds of the whole process.

    bench/porkchop_vs_anchor.py BUILD_DIR [--repeat 7] [--threads 1,15] [--cpus 2]

--cpus pins every run (taskset -c); by default one-thread runs are pinned
to one processor and the others are not.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

GRID = ["--launch", "2005-01-01:2005-12-31:0.365", "--arrival", "2005-07-01:2007-06-30:0.73"]


def timed(cmd, env=None):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def anchor_seconds(binary, threads, pin):
    out = subprocess.run(pin + [binary, str(threads), "1"], check=True, capture_output=True, text=True).stdout
    return float(out.split()[4])  # "anchor threads T min S median S solved N"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--repeat", type=int, default=7)
    ap.add_argument("--threads", default="1,15")
    ap.add_argument("--cpus", default=None)
    ap.add_argument("--anchor", default=os.environ.get("ANCHOR", "/work/shared/anchors/grid_anchor.cpp"))
    args = ap.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    zelk = os.path.join(args.build, "zelk")
    anchor = os.path.join(args.build, "grid_anchor")
    if not os.path.exists(anchor):
        subprocess.run(["g++", "-std=c++20", "-O2", "-pthread", args.anchor, "-o", anchor], check=True)
    data = os.path.join(root, "examples", "earth_mars_2005.dat")
    for threads in [int(t) for t in args.threads.split(",")]:
        pin = ["taskset", "-c", args.cpus] if args.cpus else (["taskset", "-c", "2"] if threads == 1 else [])
        runs = {"anchor (scan only)": [], "zelk, vector kernel": [], "zelk, scalar kernel": []}
        for _ in range(args.repeat):
            runs["anchor (scan only)"].append(anchor_seconds(anchor, threads, pin))
            for name, scalar in (("zelk, vector kernel", "0"), ("zelk, scalar kernel", "1")):
                env = dict(os.environ, ZELK_SCALAR=scalar)
                cmd = pin + [zelk, "porkchop", data] + GRID + ["--csv", "/dev/null", "--threads", str(threads)]
                runs[name].append(timed(cmd, env))
        base = min(runs["anchor (scan only)"])
        print(f"threads {threads} ({args.repeat} interleaved runs):")
        for name, t in runs.items():
            print(f"  {name:22s} best {min(t):.3f} s  median {statistics.median(t):.3f} s  "
                  f"best x anchor {min(t) / base:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
