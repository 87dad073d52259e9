#!/usr/bin/env python3
"""A survey of launch years and targets, sharded over Dask.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/survey.py \\
        [--targets venus,mars,jupiter] [--years 2026:2035] [--step DAYS] [--tile N] \\
        [--scheduler ADDRESS | --workers N | --no-dask] [--csv PATH]

For every target and launch year, the porkchop grid of launch dates over the
whole year and arrival dates over the target's times of flight is cut into
tiles of N x N cells (default 512); each tile is one Dask task (zelk.porkchop on one
thread) that returns its least-C3 cell, and the cells gathered give one table
of the best transfer per target and year. Without --scheduler the tasks run
on a LocalCluster of --workers processes on this machine (default: one per
core); with --scheduler tcp://HOST:8786 on any Dask cluster whose workers can
`import zelk`. --no-dask scans each grid whole in this process instead: the
same table, for checking.

With whole-day steps every tile's dates are those of the whole grid to the
bit, so the table equals the single-process one exactly.
"""
import argparse
import csv
import os
import sys
import time

import numpy as np
import zelk

# Times of flight scanned per destination, days.
TOF_DAYS = {1: (60, 200), 2: (80, 250), 4: (120, 500), 5: (400, 1400), 6: (900, 2500), 7: (2000, 6000),
            8: (3000, 9000), 9: (3000, 10000)}
FIELDS = ["target", "year", "launch_utc", "arrival_utc", "tof_days", "c3_km2s2", "vinf_launch_kms",
          "vinf_arrival_kms", "dla_j2000_deg", "rla_j2000_deg", "type", "cells", "solved"]


def utc(jd):
    t = np.datetime64("1970-01-01T00:00:00") + np.timedelta64(int(round((jd - 2440587.5) * 86400)), "s")
    return str(t) + "Z"


def julian(day):
    """The Julian date of 0h UTC of an ISO date."""
    return (np.datetime64(day, "D") - np.datetime64("1970-01-01", "D")).astype(int) + 2440587.5


def axes(target, year, step):
    """The grid of one target and launch year: (first, count) per axis."""
    first = julian(f"{year:04d}-01-01")
    n = int(round((julian(f"{year + 1:04d}-01-01") - first) / step))
    tof = TOF_DAYS.get(target, (100, 1000))
    a_first = first + tof[0]
    m = int((first + (n - 1) * step + tof[1] - a_first) // step) + 1
    return (first, n), (a_first, m)


def tiles(launch, arrival, step, side):
    """The tiles of a grid as (i0, launch range, j0, arrival range)."""
    (l0, n), (a0, m) = launch, arrival
    for i0 in range(0, n, side):
        i1 = min(n, i0 + side)
        for j0 in range(0, m, side):
            j1 = min(m, j0 + side)
            if a0 + (j1 - 1) * step <= l0 + i0 * step:
                continue  # every arrival of the tile is before its first launch
            yield i0, (l0 + i0 * step, l0 + (i1 - 1) * step, step), j0, (a0 + j0 * step, a0 + (j1 - 1) * step, step)


def best_of_tile(dep, arr, i0, launch, j0, arrival):
    """One task: the least-C3 cell of a tile, with its place in the grid."""
    import zelk

    p = zelk.porkchop(dep, arr, launch, arrival, threads=1)
    b = p.best
    cells = p.shape[0] * p.shape[1]
    if b is None:
        return cells, p.solved, None
    i, j = b["index"]
    return cells, p.solved, (b["c3"], i0 + i, j0 + j, {k: v for k, v in b.items() if k != "index"})


def gather(results):
    """The best cell of a grid from its tiles' (ties: the first in launch-major order, as one scan)."""
    solved = sum(r[1] for r in results)
    found = [r[2] for r in results if r[2] is not None]
    best = min(found, key=lambda f: f[:3])[3] if found else None
    return solved, best


def row(name, year, cells, solved, best):
    r = {"target": name, "year": year, "cells": cells, "solved": solved}
    if best is not None:
        r.update(launch_utc=utc(best["launch_jd"]), arrival_utc=utc(best["arrival_jd"]), tof_days=best["tof_days"],
                 c3_km2s2=best["c3"], vinf_launch_kms=best["vinf_launch"], vinf_arrival_kms=best["vinf_arrival"],
                 dla_j2000_deg=best["dla_j2000"], rla_j2000_deg=best["rla_j2000"], type=best["type"])
    return r


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--targets", default="venus,mars,jupiter", help="destination planets, names or numbers")
    ap.add_argument("--years", default="2026:2035", help="launch years FIRST:LAST")
    ap.add_argument("--step", type=float, default=1.0, help="days between dates on both axes")
    ap.add_argument("--tile", type=int, default=512, help="tile side in dates: a task scans tile x tile cells")
    ap.add_argument("--scheduler", help="address of a Dask scheduler (default: a LocalCluster here)")
    ap.add_argument("--workers", type=int, default=os.cpu_count(), help="LocalCluster worker processes")
    ap.add_argument("--no-dask", action="store_true", help="scan each grid whole in this process")
    ap.add_argument("--csv", help="also write the table as CSV")
    args = ap.parse_args(argv)
    first, last = (int(y) for y in args.years.split(":"))
    targets = [int(t) if t.isdigit() else t for t in args.targets.split(",")]
    dep = 3

    jobs = []  # (name, year, launch axis, arrival axis, arr)
    for t in targets:
        arr = zelk.body_number(t)
        name = str(t).lower()
        for year in range(first, last + 1):
            launch, arrival = axes(arr, year, args.step)
            jobs.append((name, year, launch, arrival, arr))

    start = time.perf_counter()
    rows = []
    if args.no_dask:
        for name, year, (l0, n), (a0, m), arr in jobs:
            p = zelk.porkchop(dep, arr, (l0, l0 + (n - 1) * args.step, args.step),
                              (a0, a0 + (m - 1) * args.step, args.step))
            best = p.best
            if best is not None:
                best = {k: v for k, v in best.items() if k != "index"}
            rows.append(row(name, year, p.shape[0] * p.shape[1], p.solved, best))
    else:
        from dask.distributed import Client, LocalCluster

        def survey(client):
            futures = [[client.submit(best_of_tile, dep, arr, *tile, pure=False)
                        for tile in tiles(launch, arrival, args.step, args.tile)]
                       for _, _, launch, arrival, arr in jobs]
            for (name, year, (_, n), (_, m), _), tile_futures in zip(jobs, futures):
                rows.append(row(name, year, n * m, *gather(client.gather(tile_futures))))

        if args.scheduler:
            with Client(args.scheduler) as client:
                survey(client)
        else:
            with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                survey(client)
    seconds = time.perf_counter() - start

    cells = sum(r["cells"] for r in rows)
    print(f"{cells} cells in {seconds:.2f} s ({cells / seconds / 1e6:.2f} M cells/s, the tiles arriving before "
          "they leave not scanned)", file=sys.stderr)
    print("target    year  launch (UTC)          arrival (UTC)         days    C3 km2/s2  vinf arr km/s")
    for r in rows:
        if "c3_km2s2" in r:
            print(f"{r['target']:<9} {r['year']}  {r['launch_utc']}  {r['arrival_utc']}  {r['tof_days']:6.0f}"
                  f"  {r['c3_km2s2']:11.3f}  {r['vinf_arrival_kms']:13.3f}")
        else:
            print(f"{r['target']:<9} {r['year']}  no transfer")
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            w = csv.DictWriter(f, FIELDS)
            w.writeheader()
            w.writerows(rows)


if __name__ == "__main__":
    main()
