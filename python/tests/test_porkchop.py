"""zelk.porkchop against `zelk porkchop --csv` on the same grids, its arrays'
shapes, types and memory, its threads, progress callback and errors."""
import datetime
import gc
import math
import re
import threading

import numpy as np
import pytest
import zelk

from conftest import EXAMPLES, cli_csv, data_file, run_cli

# Launch dates every 10 days, arrival dates every 20 days from before the
# first launch: the first cells arrive before they leave (no transfer).
LAUNCH = ("2005-06-01", "2005-09-30", 10)
ARRIVAL = ("2005-08-01", "2006-12-21", 20)


def as_text(r):
    return ":".join(str(x) for x in r)


@pytest.fixture(scope="module")
def grid():
    return zelk.porkchop("earth", "mars", LAUNCH, ARRIVAL)


COLUMNS = {
    "launch_vinf_kms": "vinf_launch",
    "launch_c3_km2s2": "c3",
    "launch_dla_b1950_deg": "dla_b1950",
    "launch_rla_b1950_deg": "rla_b1950",
    "launch_dla_j2000_deg": "dla_j2000",
    "launch_rla_j2000_deg": "rla_j2000",
    "arrival_vinf_kms": "vinf_arrival",
}


@pytest.mark.parametrize("nrev", [0, 1])
def test_cells_are_the_rows_of_the_command(tmp_path, nrev):
    # With one revolution many cells have no transfer: their rows are empty.
    path = data_file(tmp_path, (3, 4), (8, 12, 2005, 0, 0, 0), (3, 10, 2006, 0, 0, 0), nrev, 1)
    rows = cli_csv([path, "--launch", as_text(LAUNCH), "--arrival", as_text(ARRIVAL)])
    p = zelk.porkchop(3, 4, LAUNCH, ARRIVAL, nrev=nrev)
    n, m = p.shape
    assert len(rows) == n * m
    empty = 0
    for k, row in enumerate(rows):
        i, j = divmod(k, m)
        assert float(row["launch_jd"]) == p.launch_jd[i] and float(row["arrival_jd"]) == p.arrival_jd[j]
        if row["transfer_type"] == "":
            empty += 1
            assert p.type[i, j] == 0
            assert all(math.isnan(getattr(p, name)[i, j]) for name in COLUMNS.values())
            assert np.isnan(p.vinf[i, j]).all()
            continue
        assert int(row["transfer_type"]) == p.type[i, j]
        for column, name in COLUMNS.items():
            assert float(row[column]) == getattr(p, name)[i, j], (k, column)
    assert empty == n * m - p.solved and 0 < empty < n * m


def test_cells_are_the_transfers_at_their_dates(grid):
    # A cell is the transfer the search would evaluate there: option 4 with
    # the type chosen from the geometry, to the bit with exact=True, within
    # 1e-9 by the grid solver.
    exact = zelk.porkchop("earth", "mars", LAUNCH, ARRIVAL, exact=True)
    cells = [(i, j) for i in range(0, grid.shape[0], 4) for j in range(0, grid.shape[1], 5) if grid.type[i, j]]
    assert {grid.type[c] for c in cells} == {1, 2}
    for i, j in cells:
        doc = zelk.transfer(3, 4, grid.launch_jd[i], grid.arrival_jd[j], type="auto")
        assert doc["transfer_type"] == exact.type[i, j] == grid.type[i, j]
        assert doc["launch"]["vinf_magnitude_kms"] == exact.vinf_launch[i, j]
        assert doc["launch"]["c3_km2_s2"] == exact.c3[i, j]
        assert doc["launch"]["dla_j2000_deg"] == exact.dla_j2000[i, j]
        assert doc["launch"]["rla_b1950_deg"] == exact.rla_b1950[i, j]
        assert doc["arrival"]["vinf_magnitude_kms"] == exact.vinf_arrival[i, j]
        assert doc["launch"]["vinf_kms"]["standard"] + doc["arrival"]["vinf_kms"]["standard"] == list(exact.vinf[i, j])
        assert grid.c3[i, j] == pytest.approx(exact.c3[i, j], rel=1e-9)
        assert grid.vinf_arrival[i, j] == pytest.approx(exact.vinf_arrival[i, j], rel=1e-9)
        assert grid.dla_j2000[i, j] == pytest.approx(exact.dla_j2000[i, j], abs=1e-7)


def test_arrays_shapes_types_and_memory(grid):
    n, m = grid.shape
    assert (n, m) == (13, 26)
    assert grid.launch_jd.shape == (n,) and grid.arrival_jd.shape == (m,)
    assert np.array_equal(grid.launch_jd, 2453522.5 + 10.0 * np.arange(n))
    assert np.array_equal(grid.arrival_jd, 2453583.5 + 20.0 * np.arange(m))
    for name in ("c3", *COLUMNS.values()):
        a = getattr(grid, name)
        assert a.shape == (n, m) and a.dtype == np.float64
    assert grid.type.dtype == np.int32 and grid.vinf.shape == (n, m, 6)
    # Views of the scan's cells, not copies; nobody writes into them.
    for name in ("vinf_launch", "vinf_arrival", "dla_j2000", "rla_b1950", "type", "vinf"):
        view = getattr(grid, name)
        assert view.base is grid and not view.flags.owndata and not view.flags.writeable
        assert np.may_share_memory(view, grid.type)
    with pytest.raises(ValueError):
        grid.vinf_launch[0, 0] = 1.0
    assert np.array_equal(grid.c3, grid.vinf_launch**2, equal_nan=True)
    assert (np.isnan(grid.c3) == (grid.type == 0)).all()


def test_views_keep_the_scan_alive():
    expected = zelk.porkchop(3, 4, LAUNCH, ARRIVAL).vinf_arrival.copy()
    view = zelk.porkchop(3, 4, LAUNCH, ARRIVAL).vinf_arrival
    gc.collect()
    zelk.porkchop(3, 5, LAUNCH, ARRIVAL)  # reuses freed memory, if any was freed
    assert np.array_equal(view, expected, equal_nan=True)


def test_best_is_the_least_c3_cell_the_command_names(grid):
    status, out, err = run_cli(
        ["porkchop", EXAMPLES / "earth_mars_2005.dat", "--launch", as_text(LAUNCH), "--arrival", as_text(ARRIVAL),
         "--csv", "/dev/null"]
    )
    assert status == 0, err
    line = next(l for l in out.splitlines() if "Least launch C3" in l)
    c3, launch, arrival = re.search(r"C3 +([0-9.]+) km\^2/s\^2: .*\(JD ([0-9.]+)\).*\(JD ([0-9.]+)\)", line).groups()
    best = grid.best
    assert (best["launch_jd"], best["arrival_jd"]) == (float(launch), float(arrival))
    assert f"{best['c3']:.3f}" == c3
    assert best["index"] == np.unravel_index(np.nanargmin(grid.c3), grid.shape)
    assert best["c3"] == grid.c3[best["index"]] and best["type"] == grid.type[best["index"]]
    assert best["tof_days"] == best["arrival_jd"] - best["launch_jd"]


def test_no_transfer_anywhere_has_no_best():
    p = zelk.porkchop(3, 4, ("2005-06-01", "2005-06-10"), ("2005-05-01", "2005-06-01"))
    assert p.solved == 0 and p.best is None and (p.type == 0).all() and np.isnan(p.c3).all()


@pytest.mark.parametrize(
    "launch",
    [
        "2005-06-01:2005-09-30:10",
        (2453522.5, 2453643.5, 10.0),
        [datetime.datetime(2005, 6, 1), datetime.date(2005, 9, 30), datetime.timedelta(days=10)],
        (np.datetime64("2005-06-01"), np.datetime64("2005-09-30T00:00"), np.timedelta64(240, "h")),
    ],
    ids=["text", "jd", "datetime", "datetime64"],
)
def test_every_range_form_gives_the_same_grid(grid, launch):
    p = zelk.porkchop(3, 4, launch, ARRIVAL)
    assert np.array_equal(p.launch_jd, grid.launch_jd)
    assert np.array_equal(p.c3, grid.c3, equal_nan=True)


def test_a_range_without_a_step_takes_days():
    p = zelk.porkchop(3, 4, ("2005-06-01", "2005-06-03"), ("2006-01-01T12:00:00", "2006-01-02T12:00:00"))
    assert np.array_equal(p.launch_jd, [2453522.5, 2453523.5, 2453524.5])
    assert np.array_equal(p.arrival_jd, [2453737.0, 2453738.0])


def arrays(p):
    return [p.launch_jd, p.arrival_jd, p.c3, p.vinf, p.type, p.dla_j2000, p.rla_j2000, p.dla_b1950, p.rla_b1950]


def same(a, b):
    return all(np.array_equal(x, y, equal_nan=True) for x, y in zip(arrays(a), arrays(b)))


@pytest.mark.parametrize("threads", [1, 3, None])
def test_the_cells_do_not_depend_on_the_threads(grid, threads):
    assert same(zelk.porkchop(3, 4, LAUNCH, ARRIVAL, threads=threads), grid)


def test_python_threads_scan_at_once():
    launch, arrival = ("2005-04-30", "2005-10-07", 2), ("2005-11-16", "2006-12-21", 2)
    alone = zelk.porkchop("earth", "mars", launch, arrival, threads=2)
    results = [None] * 6
    start = threading.Barrier(len(results))

    def scan(k):
        start.wait()
        results[k] = zelk.porkchop("earth", "mars", launch, arrival, threads=2)

    workers = [threading.Thread(target=scan, args=(k,)) for k in range(len(results))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert all(same(r, alone) for r in results)


def test_progress_is_reported_on_the_calling_thread(grid):
    calls = []
    caller = threading.get_ident()
    zelk.porkchop(3, 4, LAUNCH, ARRIVAL, progress=lambda done, total: calls.append((done, total, threading.get_ident())))
    total = grid.shape[0] * grid.shape[1]
    assert calls[-1] == (total, total, caller)
    assert all(t == total and tid == caller for _, t, tid in calls)
    assert [d for d, _, _ in calls] == sorted(d for d, _, _ in calls)


def test_an_exception_in_the_progress_callback_is_raised_after_the_scan():
    def progress(done, total):
        raise KeyError("stop")

    with pytest.raises(KeyError, match="stop"):
        zelk.porkchop(3, 4, LAUNCH, ARRIVAL, progress=progress)


@pytest.mark.parametrize(
    "launch,text",
    [
        ("2005-09-30:2005-06-01", "bad range '2005-09-30:2005-06-01': END is before START (expected START:END:STEP)"),
        (
            "2005-06-01:2005-09-30:0",
            "bad range '2005-06-01:2005-09-30:0': the step must be a positive number of days (expected START:END:STEP)",
        ),
        ("2005-06-01:2005-09-30:x", "step 'x' is not a number"),
        ("2005-06-01", "bad range '2005-06-01': no END date (expected START:END:STEP)"),
        ("2005-06-31:2005-09-30", "bad date '2005-06-31': the month has no day 31"),
    ],
)
def test_bad_ranges_have_the_wording_of_the_command_line(launch, text):
    status, _, err = run_cli(["porkchop", EXAMPLES / "earth_mars_2005.dat", "--launch", launch])
    assert status == 2 and err.strip("\n") == "zelk porkchop: " + text
    with pytest.raises(ValueError) as e:
        zelk.porkchop(3, 4, launch, ARRIVAL)
    assert str(e.value) == text


@pytest.mark.parametrize(
    "kwargs,error,text",
    [
        (dict(launch=("2005-09-30", "2005-06-01")), ValueError, "bad range '2005-09-30:2005-06-01': END is before START"),
        (dict(launch=(2453522.5, 2453643.5, -1)), ValueError, "bad range '2453522.5:2453643.5:-1': the step must be"),
        (dict(launch=(2453522.5, 2453643.5, math.inf)), ValueError, "step 'inf' is not a number"),
        (dict(dep=0), ValueError, "dep = 0 is not a planet (1 Mercury to 9 Pluto)"),
        (dict(arr=10), ValueError, "arr = 10 is not a planet (1 Mercury to 9 Pluto)"),
        (dict(threads=0), ValueError, "threads = 0 is not a number of threads from 1 to 4096"),
        (dict(threads=5000), ValueError, "threads = 5000 is not a number of threads from 1 to 4096"),
        (
            dict(launch=("2005-01-01", "2006-01-01", 0.05), arrival=("2006-01-01", "2007-01-01", 0.05)),
            ValueError,
            "7301 x 7301 = 53304601 cells is more than the limit of 25000000 (use larger steps or shorter ranges)",
        ),
        (dict(launch=("2005-06-01",)), TypeError, "launch must be (start, end), (start, end, step), 'START:END:STEP' or an array of dates"),
        (dict(arrival=2453522.5), TypeError, "arrival must be (start, end)"),
        (dict(launch=("2005-06-01", "2005-09-30", True)), TypeError, "launch: the step must be a number of days"),
        (dict(threads=2.0), TypeError, "threads must be an integer"),
        (dict(progress="bar"), TypeError, "progress must be a callable"),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_bad_input_raises_the_documented_exceptions(kwargs, error, text):
    args = dict(dep=3, arr=4, launch=LAUNCH, arrival=ARRIVAL) | kwargs
    with pytest.raises(error) as e:
        zelk.porkchop(**args)
    assert str(e.value).startswith(text)
