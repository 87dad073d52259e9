#!/usr/bin/env python3
"""What an atlas of revolutions costs against a plain scan of the same grid:
`zelk porkchop --csv /dev/null` over 1000 x 1000 Earth-to-Mars cells
(launch 2028-08-01 + k 0.15 d, arrival 2029-01-01 + k 0.4 d), plain and with
--revs N, interleaved, medians of wall and CPU (user + system) time.

    python3 bench/atlas_revs.py [BUILD/zelk ...] [--revs 5] [--threads 1] [--runs 5]
"""
import argparse
import os
import resource
import statistics
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRID = ["porkchop", "examples/earth_mars_2005.dat", "--launch", "2028-08-01:2028-12-29:0.15",
        "--arrival", "2029-01-01:2030-02-05:0.4", "--csv", "/dev/null"]


def run_once(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(cmd, cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), \
        after.ru_stime - before.ru_stime


def main():
    p = argparse.ArgumentParser()
    p.add_argument("programs", nargs="*", default=[os.path.join(ROOT, "build", "zelk")])
    p.add_argument("--revs", type=int, default=5)
    p.add_argument("--threads", type=int, default=1)
    p.add_argument("--runs", type=int, default=5)
    a = p.parse_args()
    kinds = {"plain": [], f"--revs {a.revs}": ["--revs", str(a.revs)]}
    t = {(prog, k): [] for prog in a.programs for k in kinds}
    for _ in range(a.runs):
        for prog in a.programs:
            for k, extra in kinds.items():
                t[(prog, k)].append(run_once([prog] + GRID + ["--threads", str(a.threads)] + extra))
    for prog in a.programs:
        print(f"{prog} ({a.threads} thread(s)):")
        med = {}
        for k in kinds:
            w = statistics.median(x[0] for x in t[(prog, k)])
            c = statistics.median(x[1] for x in t[(prog, k)])
            s = statistics.median(x[2] for x in t[(prog, k)])
            med[k] = (w, c)
            print(f"  {k:10s} wall {w:6.3f} s  cpu {c:6.3f} s (system {s:5.3f} s)")
        (pw, pc), (aw, ac) = med["plain"], med[f"--revs {a.revs}"]
        print(f"  ratio: wall {aw / pw:.2f}x, cpu {ac / pc:.2f}x")


if __name__ == "__main__":
    main()
