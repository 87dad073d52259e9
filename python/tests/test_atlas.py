"""zelk.porkchop as an atlas (layers, constraints, the envelope, the best cells
and the launch period) against the tables and the JSON summary of
`zelk porkchop` on the same cases, its errors and its threads."""
import csv
import io
import json
import math
import threading

import numpy as np
import pytest
import zelk

from conftest import EXAMPLES, data_file, run_cli

VENUS = EXAMPLES / "earth_venus_2005.dat"
# Flights of 120 to 700 days: one and two revolutions have both solutions in
# many cells, and the ridge crosses the grid.
LAUNCH = ("2005-09-01", "2006-01-31", 10)
ARRIVAL = ("2006-02-01", "2007-12-31", 20)

COLUMNS = {
    "launch_vinf_kms": "vinf_launch",
    "launch_c3_km2s2": "c3",
    "launch_dla_b1950_deg": "dla_b1950",
    "launch_rla_b1950_deg": "rla_b1950",
    "launch_dla_j2000_deg": "dla_j2000",
    "launch_rla_j2000_deg": "rla_j2000",
    "arrival_vinf_kms": "vinf_arrival",
    "total_vinf_kms": "vinf_total",
}


def as_text(r):
    return ":".join(str(x) for x in r)


def command(path, options, *outputs):
    """The standard output of `zelk porkchop` on the grid above."""
    status, out, err = run_cli(["porkchop", path, "--launch", as_text(LAUNCH), "--arrival", as_text(ARRIVAL),
                                *options, *outputs])
    assert status == 0, err
    return out


def rows(text):
    return list(csv.DictReader(io.StringIO(text)))


# The command's options and the same atlas from Python: layers of --revs, a
# data file's NREV (the plain scan's path, whose angles and branches Python
# completes itself), every kind of constraint, the ridge, the objectives.
CASES = {
    "revs2": (0, ["--revs", "2", "--max-c3", "30", "--dla", "-28.5:28.5", "--ridge", "10"],
              dict(revs=2, max_c3=30, dla=(-28.5, 28.5), ridge=10)),
    "revs1_all_constraints": (0, ["--revs", "1", "--max-c3", "40", "--dla", "-40:35", "--max-arrival-vinf", "9",
                                  "--tof", "150:600", "--objective", "total"],
                              dict(revs=1, max_c3=40, dla="-40:35", max_arrival_vinf=9, tof=(150, 600),
                                   objective="total")),
    "nrev1": (1, ["--max-c3", "40", "--ridge", "6", "--objective", "arrival"],
              dict(nrev=1, max_c3=40, ridge=6, objective="arrival")),
    "nrev-2": (-2, ["--tof", "400:700"], dict(nrev=-2, tof=(400, 700))),
    "nrev0": (0, ["--dla", "-28.5:28.5", "--ridge", "10"], dict(dla=(-28.5, 28.5), ridge=10)),
}


@pytest.fixture(scope="module")
def cases(tmp_path_factory):
    """Per case: the Porkchop and the command's table, period table and JSON summary."""
    out = {}
    for name, (nrev, options, kwargs) in CASES.items():
        directory = tmp_path_factory.mktemp(name)
        path = data_file(directory, (3, 2), (11, 9, 2005, 3, 33, 0), (4, 11, 2006, 7, 10, 0), nrev, 2)
        period, summary = directory / f"{name}.csv", directory / f"{name}.json"
        table = command(path, options, "--csv", "-")
        command(path, options, "--period", period, "--json", summary)
        p = zelk.porkchop("earth", "venus", LAUNCH, ARRIVAL, **kwargs)
        out[name] = (p, rows(table), rows(period.read_text()), json.loads(summary.read_text()))
    return out


@pytest.mark.parametrize("name", CASES)
def test_layers_are_the_rows_of_the_atlas_table(cases, name):
    p, table, _, _ = cases[name]
    n, m = p.shape
    layers = p.layers
    expected = iter(table)
    flagged = feasible = 0
    for i in range(n):
        for j in range(m):
            with_transfer = [layer for layer in layers if layer.type[i, j] != 0]
            if not with_transfer:
                row = next(expected)
                assert row["transfer_type"] == "" and float(row["launch_jd"]) == p.launch_jd[i]
                continue
            for layer in with_transfer:
                row = next(expected)
                assert (float(row["launch_jd"]), float(row["arrival_jd"])) == (p.launch_jd[i], p.arrival_jd[j])
                assert (int(row["revs"]), int(row["branch"])) == (layer.revs, layer.branches[i, j])
                assert int(row["transfer_type"]) == layer.type[i, j]
                for column, attribute in COLUMNS.items():
                    assert float(row[column]) == getattr(layer, attribute)[i, j], (i, j, layer, column)
                assert row["feasible"] == str(int(layer.feasible[i, j]))
                assert row["near_180"] == str(int(p.near_180[i, j]))
                feasible += layer.feasible[i, j]
                flagged += p.near_180[i, j]
    assert next(expected, None) is None
    # Every case has cells on both sides of its constraints.
    assert 0 < feasible < len(table)
    if p.ridge > 3:
        assert flagged > 0


@pytest.mark.parametrize("name", CASES)
def test_launch_period_is_the_period_table(cases, name):
    p, _, period, _ = cases[name]
    table = p.launch_period
    assert len(period) == p.shape[0] and all(len(v) == p.shape[0] for v in table.values())
    columns = COLUMNS | {"arrival_jd": "arrival_jd", "tof_days": "tof_days", "arrival_c3_km2s2": "c3_arrival"}
    integers = {"transfer_type": ("type", 0), "revs": ("revs", -1), "branch": ("branch", -1)}
    empty = 0
    for i, row in enumerate(period):
        assert float(row["launch_jd"]) == table["launch_jd"][i] == p.launch_jd[i]
        if row["arrival_jd"] == "":
            empty += 1
            assert all(math.isnan(table[a][i]) for a in columns.values())
            assert all(table[a][i] == none for a, none in integers.values())
            assert table["layer"][i] == table["arrival_index"][i] == -1
            continue
        for column, attribute in columns.items():
            assert float(row[column]) == table[attribute][i], (i, column)
        for column, (attribute, _) in integers.items():
            assert int(row[column]) == table[attribute][i]
        assert row["near_180"] == str(int(table["near_180"][i]))
        layer, j = p.layers[table["layer"][i]], table["arrival_index"][i]
        assert p.arrival_jd[j] == table["arrival_jd"][i] and layer.feasible[i, j]
    assert empty == sum(not any(layer.feasible[i].any() for layer in p.layers) for i in range(p.shape[0]))


def objective_values(layer, objective):
    return {"launch": layer.vinf_launch, "arrival": layer.vinf_arrival, "total": layer.vinf_total}[objective]


@pytest.mark.parametrize("name", CASES)
def test_launch_period_is_the_least_over_each_launch_date(cases, name):
    # A direct minimum over the arrays: by the objective, then the earliest
    # arrival, then the first layer.
    p, _, _, _ = cases[name]
    table = p.launch_period
    values = np.stack([np.where(l.feasible, objective_values(l, p.objective), np.inf) for l in p.layers])
    for i in range(p.shape[0]):
        v = values[:, i, :]
        if np.isinf(v).all():
            assert table["layer"][i] == -1
            continue
        least = v.min()
        j = int(np.nonzero((v == least).any(axis=0))[0][0])
        assert (table["arrival_index"][i], table["layer"][i]) == (j, int(np.nonzero(v[:, j] == least)[0][0]))


@pytest.mark.parametrize("name", CASES)
def test_summary_is_the_json_document(cases, name):
    p, _, _, doc = cases[name]
    mine = p.summary
    assert mine.pop("data_file") == "<inputs>"
    doc.pop("data_file")
    assert mine == doc

    def same_cell(d, cell):
        if cell is None:
            return d is None
        return (d["launch_jd"], d["arrival_jd"], d["c3"], d["vinf_arrival"], d["dla_j2000"], d["revs"],
                d["branch"], d["near_180"], d["type"]) == (
            cell["launch"]["jd"], cell["arrival"]["jd"], cell["launch_c3_km2s2"], cell["arrival_vinf_kms"],
            cell["launch_dla_j2000_deg"], cell["revs"], cell["branch"], cell["near_180"], cell["transfer_type"])

    assert same_cell(p.best, doc["best"]) and same_cell(p.least_c3, doc["least_c3"])
    for layer, summary in zip(p.layers, doc["layers"], strict=True):
        assert (layer.revs, layer.branch) == (summary["revs"], summary["branch"])
        assert (layer.solved, layer.feasible_cells) == (summary["cells_with_transfer"], summary["feasible_cells"])
        assert same_cell(layer.best, summary["best"]) and same_cell(layer.least_c3, summary["least_c3"])
        if layer.best is not None:
            i, j = layer.best["index"]
            assert layer.feasible[i, j] and layer.best["layer"] == layer.index


@pytest.mark.parametrize("name", CASES)
def test_envelope_is_each_cells_best_layer(cases, name):
    p, _, _, _ = cases[name]
    values = np.stack([np.where(l.type != 0, objective_values(l, p.objective), np.nan) for l in p.layers])
    feasible = np.stack([l.feasible for l in p.layers])
    # The feasible layers first, then all; the least value, the first layer on a tie.
    pool = np.where(feasible.any(axis=0), np.where(feasible, values, np.inf), np.where(np.isnan(values), np.inf,
                                                                                         values))
    want = np.where(np.isinf(pool).all(axis=0), -1, np.argmin(pool, axis=0))
    assert np.array_equal(p.envelope_layer, want)
    assert np.array_equal(p.envelope_feasible, feasible.any(axis=0))
    c3 = np.stack([l.c3 for l in p.layers])
    drawn = np.take_along_axis(c3, np.maximum(want, 0)[None], axis=0)[0]
    assert np.array_equal(p.envelope("c3"), np.where(want < 0, np.nan, drawn), equal_nan=True)


def test_top_level_arrays_are_the_zero_revolution_layer():
    # What a scan without layers gives is the first layer of an atlas, to the bit.
    plain = zelk.porkchop("earth", "venus", LAUNCH, ARRIVAL)
    atlas = zelk.porkchop("earth", "venus", LAUNCH, ARRIVAL, revs=2, max_c3=30)
    assert (atlas.layers[0].revs, atlas.layers[0].branch) == (0, 0) and len(atlas.layers) == 5
    for name in ("c3", "vinf", "type", "dla_j2000", "rla_b1950", "vinf_arrival", "near_180", "angle"):
        assert np.array_equal(getattr(atlas, name), getattr(plain, name), equal_nan=True), name
        if name != "angle":
            assert np.array_equal(getattr(atlas.layers[0], name), getattr(plain, name), equal_nan=True), name
    # Layers are views of the atlas's cells, read-only, keeping it alive.
    view = atlas.layer(2, 1).vinf_launch
    assert view.base is atlas and not view.flags.writeable
    assert not np.may_share_memory(view, atlas.layers[1].vinf_launch)
    # The least-C3 cell of a plain scan is the best cell of the summary.
    assert plain.best == plain.least_c3
    assert plain.best["launch_jd"] == plain.summary["best"]["launch"]["jd"]


def test_python_threads_scan_atlases_at_once():
    kwargs = dict(revs=1, max_c3=40, dla=(-30, 30), threads=2)
    alone = zelk.porkchop("earth", "venus", LAUNCH, ARRIVAL, **kwargs)
    results = [None] * 6
    start = threading.Barrier(len(results))

    def scan(k):
        start.wait()
        p = zelk.porkchop("earth", "venus", LAUNCH, ARRIVAL, **kwargs)
        results[k] = (p, p.summary, p.launch_period)

    workers = [threading.Thread(target=scan, args=(k,)) for k in range(len(results))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    names = ("c3", "vinf", "type", "feasible", "branches", "near_180")
    for p, summary, period in results:
        assert summary == alone.summary
        assert all(np.array_equal(period[k], v, equal_nan=True) for k, v in alone.launch_period.items())
        for mine, theirs in zip(p.layers, alone.layers):
            assert all(np.array_equal(getattr(mine, n), getattr(theirs, n), equal_nan=True) for n in names)


def test_the_reductions_of_one_scan_asked_from_threads_at_once():
    # Every answer is made once, whichever thread asks first.
    p = zelk.porkchop("earth", "venus", LAUNCH, ARRIVAL, nrev=1, max_c3=40)
    answers = [None] * 8
    start = threading.Barrier(len(answers))

    def ask(k):
        start.wait()
        answers[k] = (p.summary, p.launch_period["arrival_index"], p.layers[0].branches, p.envelope_layer)

    workers = [threading.Thread(target=ask, args=(k,)) for k in range(len(answers))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    first = answers[0]
    for a in answers[1:]:
        assert a[0] == first[0] and all(np.array_equal(x, y) for x, y in zip(a[1:], first[1:]))


def test_progress_of_an_atlas():
    calls = []
    p = zelk.porkchop("earth", "venus", LAUNCH, ARRIVAL, revs=2, progress=lambda d, t: calls.append((d, t)))
    cells = p.shape[0] * p.shape[1]
    assert calls[-1] == (cells, cells)


# Bad atlas arguments: the command's options and the same values from Python.
BAD = [
    (["--max-c3", "-1"], dict(max_c3=-1)),
    (["--max-c3", "nan"], dict(max_c3=math.nan)),
    (["--max-arrival-vinf", "-0.5"], dict(max_arrival_vinf=-0.5)),
    (["--dla", "10:-10"], dict(dla=(10, -10))),
    (["--dla", "-95:10"], dict(dla="-95:10")),
    (["--dla", "10"], dict(dla="10")),
    (["--tof", "-5:100"], dict(tof=(-5, 100))),
    (["--tof", "300:100"], dict(tof=[300.0, 100.0])),
    (["--revs", "21"], dict(revs=21)),
    (["--revs", "-1"], dict(revs=-1)),
    (["--ridge", "91"], dict(ridge=91)),
    (["--objective", "best"], dict(objective="best")),
    # Floats that are not finite, refused as the command refuses the words.
    (["--ridge", "inf"], dict(ridge=math.inf)),
    (["--dla", "nan:10"], dict(dla=(math.nan, 10))),
    (["--tof", "0:inf"], dict(tof=(0, math.inf))),
    (["--max-arrival-vinf", "-inf"], dict(max_arrival_vinf=-math.inf)),
    (["--dla", "-95.5:1e300"], dict(dla=(-95.5, 1e300))),
    (["--revs", "20", "--launch", "2005-01-01:2005-12-31:0.4", "--arrival", "2006-01-01:2006-12-31:0.5"],
     dict(revs=20, launch=("2005-01-01", "2005-12-31", 0.4), arrival=("2006-01-01", "2006-12-31", 0.5))),
]


@pytest.mark.parametrize("options,kwargs", BAD, ids=lambda v: " ".join(v) if isinstance(v, list) else "")
def test_bad_atlas_arguments_have_the_commands_texts(options, kwargs):
    status, out, err = run_cli(["porkchop", VENUS, *options, "--csv", "/dev/null"])
    assert status == 2 and out == "" and err.startswith("zelk porkchop: ")
    args = dict(launch=LAUNCH, arrival=ARRIVAL) | kwargs
    with pytest.raises(ValueError) as e:
        zelk.porkchop("earth", "venus", **args)
    assert str(e.value) == err.strip("\n").removeprefix("zelk porkchop: ")


@pytest.mark.parametrize(
    "kwargs,error,text",
    [
        (dict(dla=5), TypeError, "dla must be (min, max) or 'MIN:MAX', not 5"),
        (dict(tof=(1, 2, 3)), TypeError, "tof must be (min, max)"),
        (dict(max_c3="30"), TypeError, "max_c3 must be a number, not str"),
        (dict(revs=1.0), TypeError, "revs must be an integer, not float"),
        (dict(objective=1), TypeError, "objective must be 'launch', 'arrival' or 'total', not 1"),
        (dict(revs=1, nrev=1), ValueError, "nrev = 1 with revs = 1: revs computes the layers 0:0 to 1:2"),
    ],
)
def test_arguments_of_the_wrong_kind(kwargs, error, text):
    with pytest.raises(error) as e:
        zelk.porkchop("earth", "venus", LAUNCH, ARRIVAL, **kwargs)
    assert str(e.value).startswith(text)


def test_layers_by_name():
    p = zelk.porkchop("earth", "venus", LAUNCH, ARRIVAL, revs=1)
    assert p.layer(1, 2).index == 2 and p.layer(0, 0).porkchop is p
    with pytest.raises(ValueError, match=r"^layer 2:1 is not computed: the layers of this scan are 0:0, 1:1, 1:2$"):
        p.layer(2, 1)
    q = zelk.porkchop("earth", "venus", LAUNCH, ARRIVAL, nrev=1)
    assert q.layers[0].branch == "search" and q.layer(1, "search").revs == 1
    assert set(np.unique(q.layers[0].branches[q.type != 0])) <= {1, 2} and (q.layers[0].branches[q.type == 0] == 0).all()
