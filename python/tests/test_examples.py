"""The Python examples run as a user runs them."""
import csv
import os
import subprocess
import sys

import zelk

from conftest import EXAMPLES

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
    # broken into runs, the best cell of one grid is a 1:1 transfer and one
    # grid has no feasible cell. The single-process table comes from zelk's
    # own summary of each whole grid.
    survey = ["--targets", "venus,mars", "--years", "2026:2027", "--step", "4", "--tile", "16", "--revs", "1",
              "--max-c3", "venus=12,mars=20", "--dla", "-28.5:28.5"]
    run_example("survey.py", *survey, "--workers", "2", "--csv", tmp_path / "dask.csv", cwd=tmp_path)
    run_example("survey.py", *survey, "--no-dask", "--csv", tmp_path / "alone.csv", cwd=tmp_path)
    rows = list(csv.DictReader(open(tmp_path / "dask.csv")))
    assert [(r["target"], r["year"]) for r in rows] == [("venus", "2026"), ("venus", "2027"), ("mars", "2026"),
                                                       ("mars", "2027")]
    assert (tmp_path / "dask.csv").read_text() == (tmp_path / "alone.csv").read_text()
    found = [r for r in rows if r["c3_km2s2"]]
    assert len(found) == 3 and rows[1]["feasible_launch_dates"] == "0" and rows[1]["run_days"] == ""
    assert {(r["revs"], r["branch"]) for r in found} == {("0", "0"), ("1", "1")}
    for r in found:
        cap = 12 if r["target"] == "venus" else 20
        assert 0 < float(r["c3_km2s2"]) <= float(r["run_max_c3_km2s2"]) <= cap
        assert abs(float(r["dla_j2000_deg"])) <= 28.5
        assert 0 < int(r["run_launch_dates"]) <= int(r["feasible_launch_dates"])
        assert float(r["run_days"]) == 4 * int(r["run_launch_dates"])
        assert r["first_launch_utc"] <= r["run_first_utc"] <= r["run_last_utc"] <= r["last_launch_utc"]
