"""zelk.mga_atlas: the flyby atlas of `zelk mga --atlas`, its arrays against
the command's CSV and summary, and its tiles."""
import csv
import io
import json

import numpy as np
import pytest
import zelk

from conftest import run_cli

# Earth-Venus-Earth-Jupiter over 2020 on a coarse grid: 13 x 13 cells, the
# early arrivals out of reach of the legs' bounds (no feasible trajectory).
WORDS = ["--sequence", "earth,venus,earth,jupiter", "--launch", "2020-01-01:2020-12-31:30", "--arrival",
         "2021-03-01:2024-03-01:90", "--tof", "60:400,60:500,300:1400", "--arrival-kind", "flyby", "--seed", "3"]
KEYWORDS = dict(sequence=["earth", "venus", "earth", "jupiter"], launch=("2020-01-01", "2020-12-31", 30),
                arrival="2021-03-01:2024-03-01:90", tof=[(60, 400), (60, 500), (300, 1400)], arrival_kind="flyby",
                seed=3)
JD_MJD2000 = 2451544.5


@pytest.fixture(scope="module")
def atlas():
    return zelk.mga_atlas(**KEYWORDS, threads=2)


def command(tmp_path, *extra):
    status, out, err = run_cli(["mga", *WORDS, "--atlas", "--csv", tmp_path / "a.csv", "--json",
                                tmp_path / "a.json", "--threads", "2", *extra])
    assert status == 0, err
    return (tmp_path / "a.csv").read_text(), json.loads((tmp_path / "a.json").read_text())


def test_the_arrays_are_the_commands_csv_and_summary(atlas, tmp_path):
    text, summary = command(tmp_path)
    assert atlas["csv"] == text
    # The summary but its timing.
    mine = dict(atlas["summary"])
    for key in ("seconds",):
        mine.pop(key), summary.pop(key)
    assert mine == summary

    rows = list(csv.DictReader(io.StringIO(text)))
    n, m = atlas["objective_kms"].shape
    assert (n, m) == (13, 13) and len(rows) == n * m and atlas["grid_shape"] == (n, m)
    assert atlas["flyby_jd"].shape == atlas["flyby_dates"].shape == (n, m, 2)
    assert atlas["decision_vectors"].shape == (n, m, 4) and atlas["variables"] == ["t0", "T1", "T2", "T3"]
    assert list(atlas["launch_jd"] - JD_MJD2000) == [float(rows[i * m]["launch_mjd2000"]) for i in range(n)]
    assert list(atlas["arrival_jd"] - JD_MJD2000) == [float(rows[j]["arrival_mjd2000"]) for j in range(m)]
    assert [str(d) for d in atlas["launch_dates"]] == [rows[i * m]["launch_utc"] for i in range(n)]
    feasible = 0
    for k, r in enumerate(rows):
        i, j = divmod(k, m)
        if r["feasible"] != "1":
            assert np.isnan(atlas["objective_kms"][i, j]) and not atlas["feasible"][i, j]
            assert np.isnat(atlas["flyby_dates"][i, j]).all() and np.isnan(atlas["decision_vectors"][i, j]).all()
            continue
        feasible += 1
        assert atlas["feasible"][i, j] and atlas["objective_kms"][i, j] == float(r["objective"])
        assert list(atlas["decision_vectors"][i, j]) == [float(r[v]) for v in atlas["variables"]]
        assert [str(d) for d in atlas["flyby_dates"][i, j]] == [r["flyby1_utc"], r["flyby2_utc"]]
        # The flyby dates are the launch date and the legs' times of flight.
        x = atlas["decision_vectors"][i, j]
        assert list(atlas["flyby_jd"][i, j]) == [x[0] + x[1] + JD_MJD2000, x[0] + x[1] + x[2] + JD_MJD2000]
    assert 0 < feasible < n * m and feasible == summary["feasible_cells"]

    best, cell = atlas["best"], summary["best"]
    assert (best["i"], best["j"]) == (cell["i"], cell["j"])
    assert best["objective_kms"] == cell["objective"] == np.nanmin(atlas["objective_kms"])
    assert best["decision_vector"] == cell["decision_vector"]
    assert [str(d)[:10] for d in best["flyby_dates"]] == [d[:10] for d in cell["flyby_dates_utc"]]
    assert best["launch_jd"] - JD_MJD2000 == cell["launch_mjd2000"]


def test_the_atlas_does_not_depend_on_the_thread_count(atlas):
    assert zelk.mga_atlas(**KEYWORDS, threads=1)["csv"] == atlas["csv"]


def test_a_tiles_inner_rows_are_the_whole_grids(atlas):
    # Rows 4 to 8, every arrival date: the rows whose neighbours are inside
    # the tile (5 to 7) are the whole grid's to the bit; the tile's dates are
    # the grid's.
    tile = zelk.mga_atlas(**KEYWORDS, launch_rows=(4, 9))
    assert tile["tile"] == ((4, 9), (0, 13)) and tile["grid_shape"] == (13, 13)
    assert list(tile["launch_jd"]) == list(atlas["launch_jd"][4:9])
    whole, part = atlas["csv"].splitlines(), tile["csv"].splitlines()
    assert part[0] == whole[0] and len(part) == 1 + 5 * 13
    assert part[1 + 13:1 + 4 * 13] == whole[1 + 5 * 13:1 + 8 * 13]
    # A tile of some arrival dates too: its own sweep along those dates.
    corner = zelk.mga_atlas(**KEYWORDS, launch_rows=(4, 7), arrival_cols=(2, 10))
    assert corner["objective_kms"].shape == (3, 8)
    assert list(corner["arrival_jd"]) == list(atlas["arrival_jd"][2:10])
    assert corner["csv"] == zelk.mga_atlas(**KEYWORDS, launch_rows=(4, 7), arrival_cols=(2, 10), threads=1)["csv"]


@pytest.mark.parametrize("keywords, message", [
    (dict(launch_rows=(0, 14)), "launch_rows must be (I0, I1) with 0 <= I0 < I1 <= 13"),
    (dict(arrival_cols=(5, 5)), "arrival_cols must be (I0, I1) with 0 <= I0 < I1 <= 13"),
    (dict(launch=("2020-01-01", "2020-12-31")), "launch must be (START, END, STEP)"),
    (dict(threads=-1), "--threads '-1'"),
])
def test_bad_arguments(keywords, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        zelk.mga_atlas(**dict(KEYWORDS, **keywords))
