"""The Python examples run as a user runs them."""
import csv
import os
import subprocess
import sys

import zelk

from conftest import EXAMPLES, run_cli

SCRIPTS = EXAMPLES / "python"


def run_example(name, *args, cwd):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(zelk.__file__)))
    p = subprocess.run([sys.executable, SCRIPTS / name, *map(str, args)], cwd=cwd, env=env, capture_output=True,
                       text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    return p.stdout


def test_porkchop_example_draws_the_2005_window(tmp_path):
    out = run_example("porkchop.py", tmp_path / "window.png", cwd=tmp_path)
    picture = (tmp_path / "window.png").read_bytes()
    assert picture.startswith(b"\x89PNG") and len(picture) > 20_000
    # The least-C3 cell the command names for this window (docs/python.md).
    assert "least launch C3 15.448 km^2/s^2 in 402.0 days" in out


def test_survey_on_dask_equals_one_process(tmp_path):
    # Small tiles, so that every grid is cut into many tasks, some of them
    # skipped (arrival before launch), on a LocalCluster of two processes;
    # one revolution and launch constraints, so that the launch periods are
    # broken into runs and some best cells are 1:1 transfers. The
    # single-process table comes from zelk's own summary of each whole grid.
    # The rows are the synodic opportunities whose least-C3 launch falls in
    # 2026 to 2028: the Mars 2028-29 window is one row, its window across the
    # new year.
    survey = ["--targets", "venus,mars", "--years", "2026:2028", "--step", "4", "--tile", "16", "--revs", "1",
              "--max-c3", "venus=12,mars=20", "--dla", "-28.5:28.5"]
    run_example("survey.py", *survey, "--workers", "2", "--csv", tmp_path / "dask.csv", cwd=tmp_path)
    run_example("survey.py", *survey, "--no-dask", "--csv", tmp_path / "alone.csv", cwd=tmp_path)
    rows = list(csv.DictReader(open(tmp_path / "dask.csv")))
    assert [(r["target"], r["year"]) for r in rows] == [("venus", "2026"), ("venus", "2028"), ("mars", "2026"),
                                                       ("mars", "2028")]
    assert (tmp_path / "dask.csv").read_text() == (tmp_path / "alone.csv").read_text()
    # The command's column names.
    header = (tmp_path / "dask.csv").read_text().splitlines()[0].split(",")
    assert {"launch_c3_km2s2", "launch_vinf_kms", "arrival_vinf_kms", "launch_dla_j2000_deg", "transfer_type"} <= set(
        header) and "c3_km2s2" not in header
    mars = rows[3]
    assert mars["window_first_utc"] < "2028-01-01" and mars["window_last_utc"] > "2029-06-30"
    # The 2028 least C3 (8.936 on 2028-12-02 at one-day steps) and a launch
    # period that runs through the new year.
    assert mars["launch_utc"][:7] in ("2028-11", "2028-12") and 8.9 < float(mars["launch_c3_km2s2"]) < 9.1
    assert mars["run_first_utc"] < "2029-01-01" < mars["run_last_utc"]
    # The windows of one target follow one another without a gap or overlap.
    for a, b in ((rows[0], rows[1]), (rows[2], rows[3])):
        assert a["window_last_utc"] < b["window_first_utc"]
    assert {(r["revs"], r["branch"]) for r in rows} == {("0", "0"), ("1", "1")}
    for r in rows:
        cap = 12 if r["target"] == "venus" else 20
        assert 0 < float(r["launch_c3_km2s2"]) <= float(r["run_max_launch_c3_km2s2"]) <= cap
        assert abs(float(r["launch_dla_j2000_deg"])) <= 28.5
        assert 0 < int(r["run_launch_dates"]) <= int(r["feasible_launch_dates"])
        assert float(r["run_days"]) == 4 * int(r["run_launch_dates"])
        assert r["first_feasible_launch_utc"] <= r["run_first_utc"] <= r["run_last_utc"] <= r["last_feasible_launch_utc"]
        assert r["window_first_utc"] <= r["launch_utc"] <= r["window_last_utc"]


def test_survey_bounds_the_time_of_flight_and_the_arrival_speed(tmp_path):
    # The 2029 Venus opportunity with the time of flight bounded: no 456-day
    # one-revolution "best"; under ERFA, with an arrival V-infinity cap.
    survey = ["--targets", "venus", "--years", "2029:2029", "--step", "4", "--revs", "1", "--max-c3", "20",
              "--tof", "80:200", "--max-arrival-vinf", "5", "--ephemeris", "erfa", "--no-dask", "--csv",
              tmp_path / "v.csv"]
    run_example("survey.py", *survey, cwd=tmp_path)
    rows = list(csv.DictReader(open(tmp_path / "v.csv")))
    assert len(rows) == 1 and rows[0]["year"] == "2029"
    r = rows[0]
    assert 80 <= float(r["tof_days"]) <= 200 and float(r["arrival_vinf_kms"]) <= 5
    assert r["launch_utc"][:4] == "2029"


def test_flyby_survey_on_dask_equals_one_process(tmp_path):
    # 13 x 13 cells of Earth-Venus-Earth-Jupiter in tiles of 3 launch dates
    # (the last one shorter), on a LocalCluster of two processes, against the
    # same tiles in this process; one tile of the whole grid is the command's
    # own atlas.
    grid = ["--launch", "2020-01-01:2020-12-31:30", "--arrival", "2021-03-01:2024-03-01:90", "--seed", "2"]
    out = run_example("flyby_survey.py", *grid, "--tile", "3", "--workers", "2", "--csv", tmp_path / "dask.csv",
                      cwd=tmp_path)
    run_example("flyby_survey.py", *grid, "--tile", "3", "--no-dask", "--csv", tmp_path / "alone.csv", cwd=tmp_path)
    dask = (tmp_path / "dask.csv").read_text()
    assert dask == (tmp_path / "alone.csv").read_text()
    rows = list(csv.DictReader(open(tmp_path / "dask.csv")))
    assert len(rows) == 169 and [r["launch_utc"] for r in rows[::13]] == sorted(r["launch_utc"] for r in rows[::13])
    feasible = [r for r in rows if r["feasible"] == "1"]
    best = min(feasible, key=lambda r: float(r["objective"]))
    assert f"best cell: {float(best['objective']):.6f} km/s, launch {best['launch_utc']}" in out
    # One tile over the whole grid is the command's atlas byte for byte, and
    # the rows of a tile whose neighbouring rows are inside it are its rows.
    run_example("flyby_survey.py", *grid, "--tile", "0", "--no-dask", "--csv", tmp_path / "whole.csv", cwd=tmp_path)
    status, command, err = run_cli(["mga", "--sequence", "earth,venus,earth,jupiter", *grid, "--tof",
                                    "60:400,60:500,300:1400", "--arrival-kind", "flyby", "--atlas", "--csv", "-"])
    assert status == 0, err
    assert (tmp_path / "whole.csv").read_text() == command
    assert command.splitlines()[0] == dask.splitlines()[0]
    whole, tiled = command.splitlines()[1:], dask.splitlines()[1:]
    for k in (1, 4, 7, 10):  # the middle row of each tile of three
        assert tiled[13 * k:13 * (k + 1)] == whole[13 * k:13 * (k + 1)]
