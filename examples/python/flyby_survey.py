#!/usr/bin/env python3
"""A flyby atlas sharded over Dask.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/flyby_survey.py \\
        [--sequence earth,venus,earth,jupiter | --problem NAME] \\
        [--launch START:END:STEP] [--arrival START:END:STEP] [--tof A:B,C:D,...] \\
        [--legs mga|1dsm] [--arrival-kind flyby|rendezvous|capture] [--seed N] [--tile N] \\
        [--scheduler ADDRESS | --workers N | --no-dask [--threads N]] [--csv PATH]

The launch x arrival grid of `zelk mga --atlas` is cut into tiles of --tile
launch dates (every arrival date); each tile is one Dask task, zelk.mga_atlas
on one thread over its rows, and the tiles gathered give one table, the
command's CSV (the same columns) in launch-major order, and the best cell.

A tile is an atlas of its own: its cells are warm-started from their
neighbours within the tile (the random starts seeded as the whole grid's
cells), so its rows but the first and last are those of one atlas over the
whole grid, and its first and last rows, which miss a neighbouring row, can
differ. The same tiles always give the same table, whatever ran them. --no-dask computes the same tiles in this
process (on --threads threads, default all cores; the atlas does not depend on
the thread count): the same CSV byte for byte, for checking. --tile 0 makes
the whole grid one tile, the command's own atlas.

Without --scheduler the tasks run on a LocalCluster of --workers processes on
this machine (default: one per core); with --scheduler tcp://HOST:8786 on any
Dask cluster whose workers can `import zelk`.
"""
import argparse
import os
import sys
import time

import zelk


def atlas_tile(problem, rows, threads):
    """One tile's CSV rows (no header), its header and its best cell."""
    a = zelk.mga_atlas(**problem, launch_rows=rows, threads=threads)
    header, _, body = a["csv"].partition("\n")
    best = None
    if a["best"] is not None:
        b = a["best"]
        best = dict(i=rows[0] + b["i"], j=b["j"], objective_kms=b["objective_kms"], launch_jd=b["launch_jd"],
                    arrival_jd=b["arrival_jd"], flyby_dates=[str(d) for d in b["flyby_dates"]],
                    decision_vector=b["decision_vector"])
    return header, body, best, a["summary"]["evaluations"]


def tiles(count, size):
    size = count if size <= 0 else size
    return [(i, min(i + size, count)) for i in range(0, count, size)]


def gather(results):
    """The table and the best cell of the tiles, in launch order: the least
    objective, the first in launch-major order among equals."""
    header = results[0][0]
    table = header + "\n" + "".join(r[1] for r in results)
    best = None
    for r in results:
        if r[2] is not None and (best is None or r[2]["objective_kms"] < best["objective_kms"]):
            best = r[2]
    return table, best, sum(r[3] for r in results)


def utc(jd):
    import numpy as np

    return str(np.datetime64(int(round((jd - 2440587.5) * 86400)), "s"))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--sequence", default="earth,venus,earth,jupiter", help="the bodies, comma-separated")
    ap.add_argument("--problem", help="a preset (cassini1, ...) instead of --sequence")
    ap.add_argument("--launch", default="2020-01-01:2020-12-31:3.66", help="launch dates START:END:STEP")
    ap.add_argument("--arrival", default="2022-06-01:2025-06-01:11", help="arrival dates START:END:STEP")
    ap.add_argument("--tof", default="60:400,60:500,300:1400", help="times of flight per leg A:B,..., days")
    ap.add_argument("--legs", help="mga (default) or 1dsm")
    ap.add_argument("--arrival-kind", default="flyby", help="flyby, rendezvous or capture")
    ap.add_argument("--seed", type=int, default=1, help="seeds the cells' random starts")
    ap.add_argument("--tile", type=int, default=4, help="launch dates per task (0: the whole grid)")
    ap.add_argument("--scheduler", help="address of a Dask scheduler (default: a LocalCluster here)")
    ap.add_argument("--workers", type=int, default=os.cpu_count(), help="LocalCluster worker processes")
    ap.add_argument("--no-dask", action="store_true", help="compute the tiles in this process")
    ap.add_argument("--threads", type=int, default=0, help="with --no-dask: threads (0: one per core)")
    ap.add_argument("--csv", help="write the table as CSV")
    args = ap.parse_args(argv)

    if args.problem:
        problem = dict(problem=args.problem)
    else:
        problem = dict(sequence=args.sequence, tof=args.tof)
    problem.update(launch=args.launch, arrival=args.arrival, legs=args.legs, seed=args.seed,
                   arrival_kind=args.arrival_kind if not args.problem else None)
    # The options and the grid are checked here, with zelk's messages, on one cell.
    try:
        launch_count, _ = zelk.mga_atlas(**problem, launch_rows=(0, 1), arrival_cols=(0, 1))["grid_shape"]
    except ValueError as e:
        sys.exit(f"flyby_survey.py: {e}")
    parts = tiles(launch_count, args.tile)

    start = time.perf_counter()
    if args.no_dask:
        results = [atlas_tile(problem, rows, args.threads) for rows in parts]
    else:
        from dask.distributed import Client, LocalCluster

        def run(client):
            return client.gather([client.submit(atlas_tile, problem, rows, 1, pure=False) for rows in parts])

        if args.scheduler:
            with Client(args.scheduler) as client:
                results = run(client)
        else:
            with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                results = run(client)
    seconds = time.perf_counter() - start
    table, best, evaluations = gather(results)

    cells = table.count("\n") - 1
    print(f"{cells} cells in {len(parts)} tiles, {evaluations} evaluations in {seconds:.2f} s", file=sys.stderr)
    if best is None:
        print("no feasible cell")
    else:
        print(f"best cell: {best['objective_kms']:.6f} km/s, launch {utc(best['launch_jd'])}, "
              f"arrival {utc(best['arrival_jd'])}, flybys {', '.join(best['flyby_dates'])}")
        print("decision vector: " + ",".join(repr(v) for v in best["decision_vector"]))
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            f.write(table)


if __name__ == "__main__":
    main()
