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
    # The least-C3 cell the command names for this window (README).
    assert "least launch C3 15.448 km^2/s^2 in 402.0 days" in out


def test_survey_on_dask_equals_one_process(tmp_path):
    # Small tiles, so that every grid is cut into many tasks, some of them
    # skipped (arrival before launch), on a LocalCluster of two processes.
    survey = ["--targets", "venus,mars", "--years", "2026:2027", "--step", "4", "--tile", "16"]
    run_example("survey.py", *survey, "--workers", "2", "--csv", tmp_path / "dask.csv", cwd=tmp_path)
    run_example("survey.py", *survey, "--no-dask", "--csv", tmp_path / "alone.csv", cwd=tmp_path)
    rows = list(csv.DictReader(open(tmp_path / "dask.csv")))
    assert [(r["target"], r["year"]) for r in rows] == [("venus", "2026"), ("venus", "2027"), ("mars", "2026"),
                                                       ("mars", "2027")]
    assert all(float(r["c3_km2s2"]) > 0 for r in rows)
    assert (tmp_path / "dask.csv").read_text() == (tmp_path / "alone.csv").read_text()
