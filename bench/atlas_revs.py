#!/usr/bin/env python3
"""What an atlas of revolutions costs against a plain scan of the same grid:
`zelk porkchop --csv /dev/null` over about 1000 x 1000 Earth-to-Mars cells,
plain and with --revs N, interleaved, medians of wall and CPU (user +
system) time and of the peak resident memory.

Grids: `2028` launch 2028-08-01 + k 0.15 d, arrival 2029-01-01 + k 0.4 d
(1000 x 1000); `2005` launch 2005-01-01 + k 0.365 d, arrival 2005-07-01 +
k 0.73 d (998 x 999, where revolutions 3 to 5 hold no transfer).

    python3 bench/atlas_revs.py [BUILD/zelk ...] [--grid 2005] [--revs 5] [--threads 1] [--runs 5] [--cpu 2]

With --cpu the runs are pinned to that processor (taskset), for one thread.
"""
import argparse
import os
import statistics
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRIDS = {
    "2028": ["--launch", "2028-08-01:2028-12-29:0.15", "--arrival", "2029-01-01:2030-02-05:0.4"],
    "2005": ["--launch", "2005-01-01:2005-12-31:0.365", "--arrival", "2005-07-01:2007-06-30:0.73"],
}


def run_once(cmd):
    """Wall time, CPU time, system time (s) and peak resident memory (MB) of one run."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(cmd)}: exit status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_stime, usage.ru_maxrss / 1024.0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("programs", nargs="*", default=[os.path.join(ROOT, "build", "zelk")])
    p.add_argument("--grid", choices=sorted(GRIDS), default="2028")
    p.add_argument("--revs", type=int, default=5)
    p.add_argument("--threads", type=int, default=1)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--cpu", type=int, help="pin every run to this processor")
    a = p.parse_args()
    base = ["porkchop", "examples/earth_mars_2005.dat"] + GRIDS[a.grid] + ["--csv", "/dev/null"]
    pin = ["taskset", "-c", str(a.cpu)] if a.cpu is not None else []
    kinds = {"plain": [], f"--revs {a.revs}": ["--revs", str(a.revs)]}
    t = {(prog, k): [] for prog in a.programs for k in kinds}
    for _ in range(a.runs):
        for prog in a.programs:
            for k, extra in kinds.items():
                t[(prog, k)].append(run_once(pin + [prog] + base + ["--threads", str(a.threads)] + extra))
    print(f"grid {a.grid}, load average {os.getloadavg()[0]:.1f} at the end")
    for prog in a.programs:
        print(f"{prog} ({a.threads} thread(s)):")
        med = {}
        for k in kinds:
            w, c, s, m = (statistics.median(x[n] for x in t[(prog, k)]) for n in range(4))
            least = min(x[0] for x in t[(prog, k)])
            med[k] = (w, c, least)
            print(f"  {k:10s} wall {w:6.3f} s (least {least:6.3f})  cpu {c:6.3f} s (system {s:5.3f} s)  "
                  f"memory {m:7.1f} MB")
        (pw, pc, pl), (aw, ac, al) = med["plain"], med[f"--revs {a.revs}"]
        print(f"  ratio: wall {aw / pw:.2f}x (least {al / pl:.2f}x), cpu {ac / pc:.2f}x")


if __name__ == "__main__":
    main()
