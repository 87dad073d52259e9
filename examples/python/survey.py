#!/usr/bin/env python3
"""A survey of launch years and targets, sharded over Dask.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/survey.py \\
        [--targets venus,mars,jupiter] [--years 2026:2035] [--step DAYS] [--tile N] \\
        [--revs N] [--max-c3 X | --max-c3 venus=X,mars=Y,...] [--dla MIN:MAX] \\
        [--tof MIN:MAX] [--max-arrival-vinf X] [--ephemeris mean|erfa|PATH] \\
        [--objective launch|arrival|total] \\
        [--scheduler ADDRESS | --workers N | --no-dask] [--csv PATH]

For every target, the launch years are split into the pair's synodic
opportunities: a coarse scan finds the least-C3 launch date of each
opportunity (one synodic period apart), and each opportunity's launch window
runs from halfway after the one before to halfway before the one after, so
that no window is cut by a calendar date; an opportunity belongs to the year
of its least-C3 launch date. The porkchop grid of each window's launch dates
and arrival dates over the target's times of flight (--tof, or a default per
target) is cut into
tiles of N x N cells (default 512); each tile is one Dask task (zelk.porkchop
on one thread, with the layers and constraints asked for) that returns the
launch period of its cells: for each of its launch dates the feasible cell
best by the objective. The tiles gathered give one table, per target and
opportunity, of the best feasible cell and the launch period (the first and last
feasible launch dates, the longest run of consecutive ones, its length and
the largest launch C3 over it). Without --scheduler the tasks run on a
LocalCluster of --workers processes on this machine (default: one per core);
with --scheduler tcp://HOST:8786 on any Dask cluster whose workers can
`import zelk`. --no-dask scans each grid whole in this process and takes the
same answers from zelk's own summary instead: the same table, for checking.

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
# Sidereal periods, days, of the planets: the synodic period of a pair.
PERIOD_DAYS = {1: 87.969, 2: 224.701, 3: 365.256, 4: 686.980, 5: 4332.59, 6: 10759.22, 7: 30688.5, 8: 60182.0,
               9: 90560.0}
# The columns, named as the porkchop command's CSV and JSON name them.
BEST = ["launch_utc", "arrival_utc", "tof_days", "launch_c3_km2s2", "launch_vinf_kms", "arrival_vinf_kms",
        "launch_dla_j2000_deg", "launch_rla_j2000_deg", "transfer_type", "revs", "branch"]
PERIOD = ["feasible_launch_dates", "first_feasible_launch_utc", "last_feasible_launch_utc", "run_first_utc",
          "run_last_utc", "run_launch_dates", "run_days", "run_max_launch_c3_km2s2"]
FIELDS = ["target", "year", "window_first_utc", "window_last_utc", *BEST, *PERIOD, "cells", "solved"]
# The launch-period columns a task sends back.
COLUMNS = ["arrival_jd", "tof_days", "c3", "vinf_launch", "vinf_arrival", "vinf_total", "dla_j2000", "rla_j2000",
           "type", "revs", "branch", "layer", "arrival_index"]
OBJECTIVE = {"launch": "vinf_launch", "arrival": "vinf_arrival", "total": "vinf_total"}


def utc(jd):
    t = np.datetime64("1970-01-01T00:00:00") + np.timedelta64(int(round((jd - 2440587.5) * 86400)), "s")
    return str(t) + "Z"


def julian(day):
    """The Julian date of 0h UTC of an ISO date."""
    return (np.datetime64(day, "D") - np.datetime64("1970-01-01", "D")).astype(int) + 2440587.5


def synodic_days(target, dep=3):
    if target not in PERIOD_DAYS:
        sys.exit(f"survey.py: no period known for body {target}, so no synodic opportunities")
    return 1.0 / abs(1.0 / PERIOD_DAYS[dep] - 1.0 / PERIOD_DAYS[target])


def opportunities(dep, target, first_year, last_year, tof):
    """The launch windows (first, end) of the opportunities whose least-C3
    launch date falls in the years first_year to last_year, Julian dates of 0h
    UTC, end excluded, with that date. A coarse scan (8-day steps, no
    constraints) gives each launch date's least C3; its minima one synodic
    period apart are the opportunities, and the windows meet halfway between
    them."""
    s = synodic_days(target, dep)
    y0, y1 = julian(f"{first_year:04d}-01-01"), julian(f"{last_year + 1:04d}-01-01")
    step = 8.0
    l0, l1 = y0 - 1.5 * s, y1 + 1.5 * s
    p = zelk.porkchop(dep, target, (l0, l1, step), (l0 + tof[0], l1 + tof[1], step), threads=1)
    c3 = np.where(p.launch_period["layer"] >= 0, p.launch_period["c3"], np.inf)
    jd = l0 + step * np.arange(len(c3))
    centres = [int(np.argmin(c3))]
    for direction in (-1, 1):
        k = centres[0]
        while True:
            lo, hi = k + direction * s * 2 / 3 / step, k + direction * s * 4 / 3 / step
            lo, hi = int(max(0, min(lo, hi))), int(min(len(c3), max(lo, hi) + 1))
            if hi - lo < s / 3 / step or not np.isfinite(c3[lo:hi]).any():
                break
            k = lo + int(np.argmin(c3[lo:hi]))
            centres.append(k)
    centres = sorted(set(centres))
    out = []
    for n, k in enumerate(centres):
        if not y0 <= jd[k] < y1:
            continue
        before = (jd[centres[n - 1]] + jd[k]) / 2 if n > 0 else jd[k] - s / 2
        after = (jd[k] + jd[centres[n + 1]]) / 2 if n + 1 < len(centres) else jd[k] + s / 2
        out.append((np.floor(before - 0.5) + 0.5, np.floor(after - 0.5) + 0.5, jd[k]))
    return out


def axes(window, step, tof):
    """The grid of one launch window: (first, count) per axis."""
    first, end, _ = window
    n = int(np.ceil((end - first) / step))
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


def period_of_tile(dep, arr, i0, launch, j0, arrival, options, ephemeris=None):
    """One task: each launch date's best feasible cell in a tile, with its place in the grid."""
    import zelk

    if ephemeris is not None:
        zelk.set_ephemeris(ephemeris)
    p = zelk.porkchop(dep, arr, launch, arrival, threads=1, **options)
    table = p.launch_period
    return p.shape[0] * p.shape[1], p.solved, i0, j0, {k: table[k] for k in COLUMNS}


def cell_of(table, i):
    """Launch date i's cell of a launch-period table as the survey's fields."""
    return dict(arrival_jd=table["arrival_jd"][i], tof_days=table["tof_days"][i], c3=table["c3"][i],
                vinf_launch=table["vinf_launch"][i], vinf_arrival=table["vinf_arrival"][i],
                dla_j2000=table["dla_j2000"][i], rla_j2000=table["rla_j2000"][i], type=int(table["type"][i]),
                revs=int(table["revs"][i]), branch=int(table["branch"][i]))


def gather(results, n, launch_jd, step, objective):
    """The best cell and the launch period of a grid of n launch dates from
    its tiles' launch periods. A launch date's cell is the least by the
    objective over its tiles, the earliest arrival and then the first layer on
    a tie, as one scan chooses it; the grid's best is the least of those, the
    first launch date on a tie."""
    key = OBJECTIVE[objective]
    chosen = [None] * n  # per launch date: (value, arrival index, layer, cell)
    for _, _, i0, j0, table in results:
        for i in np.nonzero(table["layer"] >= 0)[0]:
            mine = (table[key][i], j0 + table["arrival_index"][i], table["layer"][i])
            here = chosen[i0 + i]
            if here is None or mine < here[:3]:
                chosen[i0 + i] = (*mine, cell_of(table, i))
    feasible = [i for i in range(n) if chosen[i] is not None]
    best = min((chosen[i][0], i) for i in feasible) if feasible else None
    period = dict(feasible_launch_dates=len(feasible))
    if feasible:
        runs, start = [], feasible[0]
        for a, b in zip(feasible, feasible[1:] + [None]):
            if b != a + 1:
                runs.append((start, a))
                start = b
        first, last = max(runs, key=lambda r: (r[1] - r[0], -r[0]))
        period.update(first_feasible_launch_utc=utc(launch_jd(feasible[0])),
                      last_feasible_launch_utc=utc(launch_jd(feasible[-1])), run_first_utc=utc(launch_jd(first)),
                      run_last_utc=utc(launch_jd(last)), run_launch_dates=last - first + 1,
                      run_days=(last - first + 1) * step,
                      run_max_launch_c3_km2s2=max(chosen[i][3]["c3"] for i in range(first, last + 1)))
    if best is None:
        return period, None
    i = best[1]
    return period, dict(chosen[i][3], launch_jd=launch_jd(i))


def from_summary(summary):
    """The same answers from zelk's summary of a whole grid."""
    lp = summary["launch_period"]
    feasible = [d for d in lp["launch_dates"] if d["best"] is not None]
    period = dict(feasible_launch_dates=len(feasible))
    if lp["longest_run"] is not None:
        run = lp["longest_run"]
        period.update(first_feasible_launch_utc=utc(lp["first_feasible_launch"]["jd"]),
                      last_feasible_launch_utc=utc(lp["last_feasible_launch"]["jd"]),
                      run_first_utc=utc(run["first"]["jd"]), run_last_utc=utc(run["last"]["jd"]),
                      run_launch_dates=run["launch_dates"], run_days=run["days"],
                      run_max_launch_c3_km2s2=run["max_launch_c3_km2s2"])
    b = summary["best"]
    if b is None:
        return period, None
    return period, dict(launch_jd=b["launch"]["jd"], arrival_jd=b["arrival"]["jd"], tof_days=b["tof_days"],
                        c3=b["launch_c3_km2s2"], vinf_launch=b["launch_vinf_kms"], vinf_arrival=b["arrival_vinf_kms"],
                        dla_j2000=b["launch_dla_j2000_deg"], rla_j2000=b["launch_rla_j2000_deg"],
                        type=b["transfer_type"], revs=b["revs"], branch=b["branch"])


def row(name, window, step, cells, solved, period, best):
    first, end, centre = window
    r = {"target": name, "year": utc(centre)[:4], "window_first_utc": utc(first),
         "window_last_utc": utc(first + (np.ceil((end - first) / step) - 1) * step), "cells": cells,
         "solved": solved, **period}
    if best is not None:
        r.update(launch_utc=utc(best["launch_jd"]), arrival_utc=utc(best["arrival_jd"]), tof_days=best["tof_days"],
                 launch_c3_km2s2=best["c3"], launch_vinf_kms=best["vinf_launch"],
                 arrival_vinf_kms=best["vinf_arrival"], launch_dla_j2000_deg=best["dla_j2000"],
                 launch_rla_j2000_deg=best["rla_j2000"], transfer_type=best["type"], revs=best["revs"],
                 branch=best["branch"])
    return r


def c3_caps(text, targets):
    """--max-c3 X for every target, or NAME=X,... per target (others uncapped)."""
    if text is None:
        return {}
    if "=" not in text:
        return {t: float(text) for t in targets}
    caps = {}
    for part in text.split(","):
        name, value = part.split("=")
        caps[zelk.body_number(int(name) if name.isdigit() else name)] = float(value)
    return caps


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--targets", default="venus,mars,jupiter", help="destination planets, names or numbers")
    ap.add_argument("--years", default="2026:2035", help="launch years FIRST:LAST")
    ap.add_argument("--step", type=float, default=1.0, help="days between dates on both axes")
    ap.add_argument("--tile", type=int, default=512, help="tile side in dates: a task scans tile x tile cells")
    ap.add_argument("--revs", type=int, default=0, help="also the transfers of 1 to N revolutions (both branches)")
    ap.add_argument("--max-c3", help="launch C3 cap, km^2/s^2: X, or NAME=X,... per target")
    ap.add_argument("--dla", help="launch declination band MIN:MAX, degrees (Earth equator of J2000)")
    ap.add_argument("--tof", help="time of flight MIN:MAX, days: the arrival dates scanned and a constraint")
    ap.add_argument("--max-arrival-vinf", type=float, help="arrival V-infinity cap, km/s")
    ap.add_argument("--ephemeris", help="mean (default), erfa or the path of an SPK kernel")
    ap.add_argument("--objective", default="launch", choices=sorted(OBJECTIVE), help="what the best cell minimises")
    ap.add_argument("--scheduler", help="address of a Dask scheduler (default: a LocalCluster here)")
    ap.add_argument("--workers", type=int, default=os.cpu_count(), help="LocalCluster worker processes")
    ap.add_argument("--no-dask", action="store_true", help="scan each grid whole in this process")
    ap.add_argument("--csv", help="also write the table as CSV")
    argv = list(sys.argv[1:] if argv is None else argv)
    # "--dla -28.5:28.5" as the command writes it: argparse would take the
    # band for an option.
    for k in range(len(argv) - 1):
        if argv[k] == "--dla":
            argv[k:k + 2] = ["--dla=" + argv[k + 1], ""]
    args = ap.parse_args([a for a in argv if a != ""])
    if args.ephemeris is not None:
        zelk.set_ephemeris(args.ephemeris)
    first, last = (int(y) for y in args.years.split(":"))
    targets = [zelk.body_number(int(t) if t.isdigit() else t) for t in args.targets.split(",")]
    names = [t.lower() for t in args.targets.split(",")]
    caps = c3_caps(args.max_c3, targets)
    dep = 3

    jobs = []  # (name, window, launch axis, arrival axis, arr, options)
    for name, arr in zip(names, targets):
        tof = tuple(float(t) for t in args.tof.split(":")) if args.tof else TOF_DAYS.get(arr, (100, 1000))
        options = dict(revs=args.revs, dla=args.dla, objective=args.objective, max_c3=caps.get(arr),
                       max_arrival_vinf=args.max_arrival_vinf, tof=args.tof)
        for window in opportunities(dep, arr, first, last, tof):
            launch, arrival = axes(window, args.step, tof)
            jobs.append((name, window, launch, arrival, arr, options))
    if not jobs:
        sys.exit("survey.py: no opportunity of these targets falls in these years")
    # The options are checked here, with zelk's messages, before any task runs.
    zelk.porkchop(dep, targets[0], (jobs[0][2][0], jobs[0][2][0]), (jobs[0][3][0], jobs[0][3][0]), **jobs[0][5])

    start = time.perf_counter()
    rows = []
    if args.no_dask:
        for name, window, (l0, n), (a0, m), arr, options in jobs:
            p = zelk.porkchop(dep, arr, (l0, l0 + (n - 1) * args.step, args.step),
                              (a0, a0 + (m - 1) * args.step, args.step), **options)
            rows.append(row(name, window, args.step, p.shape[0] * p.shape[1], p.solved, *from_summary(p.summary)))
    else:
        from dask.distributed import Client, LocalCluster

        def survey(client):
            futures = [[client.submit(period_of_tile, dep, arr, *tile, options, args.ephemeris, pure=False)
                        for tile in tiles(launch, arrival, args.step, args.tile)]
                       for _, _, launch, arrival, arr, options in jobs]
            for (name, window, (l0, n), (_, m), _, _), tile_futures in zip(jobs, futures):
                results = client.gather(tile_futures)
                solved = sum(r[1] for r in results)
                period, best = gather(results, n, lambda i, l0=l0: l0 + i * args.step, args.step, args.objective)
                rows.append(row(name, window, args.step, n * m, solved, period, best))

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
    print("target    year  window                    best: launch  arrival        days    C3 km2/s2  rev:br"
          "   launch period: first  last        longest run (days, C3 km2/s2)")
    for r in rows:
        line = f"{r['target']:<9} {r['year']}  {r['window_first_utc'][:10]} to {r['window_last_utc'][:10]}  "
        if "launch_c3_km2s2" in r:
            line += (f"{r['launch_utc'][:10]}    {r['arrival_utc'][:10]}  {r['tof_days']:6.0f}"
                     f"  {r['launch_c3_km2s2']:11.3f}  {r['revs']}:{r['branch']}")
        else:
            line += f"{'no feasible cell':<60}"
        if "first_feasible_launch_utc" in r:
            line += (f"   {r['first_feasible_launch_utc'][:10]}  {r['last_feasible_launch_utc'][:10]}  "
                     f"{r['run_first_utc'][:10]} to {r['run_last_utc'][:10]} ({r['run_days']:g}, "
                     f"{r['run_max_launch_c3_km2s2']:.3f})")
        print(line)
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            w = csv.DictWriter(f, FIELDS)
            w.writeheader()
            w.writerows(rows)


if __name__ == "__main__":
    main()
