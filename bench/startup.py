#!/usr/bin/env python3
"""Start-up of the program: wall and CPU time of a one-cell porkchop and of a
report run, medians of many runs, each kind interleaved with the others so a
loaded machine weighs on all of them alike.

    python3 bench/startup.py [BUILD/zelk ...] [--runs N]

Prints per program and run kind the median wall and CPU milliseconds and the
shared objects it loads (ldd).
"""
import argparse
import os
import resource
import statistics
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KINDS = {
    "porkchop, one cell": ["porkchop", "examples/earth_mars_2005.dat", "--launch", "2005-06-01:2005-06-01:1",
                           "--arrival", "2006-01-01:2006-01-01:1", "--csv", "/dev/null"],
    "report": ["--batch", "examples/earth_mars_1996.dat"],
}


def run_once(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(cmd, cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall * 1e3, cpu * 1e3


def main():
    p = argparse.ArgumentParser()
    p.add_argument("programs", nargs="*", default=[os.path.join(ROOT, "build", "zelk")])
    p.add_argument("--runs", type=int, default=200)
    a = p.parse_args()
    times = {(prog, kind): ([], []) for prog in a.programs for kind in KINDS}
    for _ in range(a.runs):
        for prog in a.programs:
            for kind, args in KINDS.items():
                w, c = run_once([prog] + args)
                times[(prog, kind)][0].append(w)
                times[(prog, kind)][1].append(c)
    for prog in a.programs:
        libs = subprocess.run(["ldd", prog], capture_output=True, text=True).stdout.strip().splitlines()
        print(f"{prog}: {len(libs)} objects from ldd")
        for kind in KINDS:
            w, c = times[(prog, kind)]
            print(f"  {kind:20s} wall {statistics.median(w):6.2f} ms median (min {min(w):.2f})"
                  f"  cpu {statistics.median(c):6.2f} ms median")


if __name__ == "__main__":
    main()
