"""Python that cannot be misread: units in the names, dates in every form and
their range, numbers that do not fit a double, constraints on single
transfers, the table's names on results, signatures help() shows, and scans
that Ctrl-C and os.fork do not leave stuck."""
import datetime
import inspect
import math
import os
import pydoc
import signal
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import zelk
from conftest import cli_csv, data_file, python_in_subprocess

DAY = 86400.0
R1 = np.array([1.4e8, -5.0e7, 0.0])
R2 = np.array([-1.0e8, 2.0e8, 1.0e6])
LAUNCH = ("2005-06-01", "2005-06-10")
ARRIVAL = ("2006-01-01", "2006-01-08")


# --- Units ---------------------------------------------------------------

def test_the_time_of_flight_is_named_with_its_unit():
    by_s = zelk.lambert(R1, R2, tof_s=200 * DAY)
    by_days = zelk.lambert(R1, R2, tof_days=200)
    assert np.array_equal(by_s[0], by_days[0]) and np.array_equal(by_s[1], by_days[1])
    many = zelk.lambert(R1, R2, tof_days=[150, 200, 250])
    assert np.array_equal(many[0][1], by_days[0])
    # 200 days from one position to the other: a speed of the Earth's order.
    assert 10 < np.linalg.norm(by_days[0]) < 60


@pytest.mark.parametrize(
    "call,text",
    [
        (lambda: zelk.lambert(R1, R2, 321.0), "a time of flight without its unit is not taken"),
        (lambda: zelk.lambert(R1, R2, 321.0, 1.3e11), "a time of flight without its unit is not taken"),
        (lambda: zelk.lambert(R1, R2, tof=321.0), "a time of flight without its unit is not taken"),
        (lambda: zelk.lambert(R1, R2), "(neither is given)"),
        (lambda: zelk.lambert(R1, R2, tof_s=1.0, tof_days=1.0), ", not both"),
    ],
)
def test_a_time_of_flight_without_its_unit_is_refused(call, text):
    with pytest.raises(TypeError) as e:
        call()
    message = str(e.value)
    assert message.startswith("zelk.lambert: give the time of flight as tof_s= (seconds) or tof_days= (days)")
    assert text in message


# --- Date forms ----------------------------------------------------------

JD = 2453522.75  # 2005-06-01T06:00:00 UTC


@pytest.mark.parametrize(
    "date",
    [
        JD,
        "2005-06-01T06:00:00",
        "2005-06-01 06:00:00",
        "2005-06-01 06:00",
        "2005-06-01T06:00:00Z",
        datetime.datetime(2005, 6, 1, 6),
        datetime.datetime(2005, 6, 1, 8, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
        np.datetime64("2005-06-01T06:00"),
        np.datetime64("2005-06-01T06:00:00.000000000"),
    ],
    ids=repr,
)
def test_every_date_form_is_the_same_date(date):
    assert np.array_equal(zelk.planet_state("mars", date)[0], zelk.planet_state("mars", JD)[0])


@pytest.mark.parametrize(
    "dates",
    [
        [JD, JD + 1, JD + 2],
        ["2005-06-01 06:00", "2005-06-02T06:00:00", "2005-06-03 06:00:00Z"],
        np.array(["2005-06-01T06", "2005-06-02T06", "2005-06-03T06"], dtype="datetime64[h]"),
        np.arange(np.datetime64("2005-06-01T06:00"), np.datetime64("2005-06-04T06:00"), np.timedelta64(1, "D")),
        (datetime.datetime(2005, 6, 1, 6), "2005-06-02T06:00", JD + 2),
    ],
    ids=["julian dates", "iso strings", "datetime64[h]", "datetime64 arange", "mixed tuple"],
)
def test_arrays_of_dates_in_every_form(dates):
    r, _ = zelk.planet_state("venus", dates)
    assert r.shape == (3, 3)
    for k in range(3):
        assert np.array_equal(r[k], zelk.planet_state("venus", JD + k)[0])


def test_transfer_and_search_over_arrays_of_dates():
    launch = np.arange("2005-08-01", "2005-08-04", dtype="datetime64[D]")
    docs = zelk.transfer("earth", "mars", launch, "2006-02-21")
    assert isinstance(docs, list) and len(docs) == 3
    for k, doc in enumerate(docs):
        one = zelk.transfer("earth", "mars", f"2005-08-0{k + 1}", "2006-02-21")
        assert doc["launch"]["c3_km2_s2"] == one["launch"]["c3_km2_s2"]
        assert doc["final"]["arrival"]["utc"] == "2006-02-21T00:00:00Z"
    pairs = zelk.transfer("earth", "mars", ["2005-08-01", "2005-08-02"], ["2006-02-20", "2006-02-21"])
    assert [d["final"]["tof_days"] for d in pairs] == [203.0, 203.0]
    searches = zelk.search("earth", "mars", ["2005-08-12", "2005-08-20"], "2006-03-10")
    assert len(searches) == 2
    assert abs(searches[0]["final"]["launch"]["jd"] - searches[1]["final"]["launch"]["jd"]) < 0.5


def test_a_porkchop_axis_given_as_its_dates():
    dates = np.arange("2005-06-01", "2005-06-11", dtype="datetime64[D]")
    explicit = zelk.porkchop("earth", "mars", dates, list(np.arange(2453736.5, 2453744.5)))
    ranged = zelk.porkchop("earth", "mars", LAUNCH, ARRIVAL)
    assert np.array_equal(explicit.launch_jd, ranged.launch_jd)
    assert np.array_equal(explicit.arrival_jd, ranged.arrival_jd)
    assert np.array_equal(explicit.c3, ranged.c3, equal_nan=True)
    with pytest.raises(ValueError) as e:
        zelk.porkchop("earth", "mars", np.array(["2005-06-01", "2005-06-02", "2005-06-04"], dtype="datetime64[D]"),
                      ARRIVAL)
    assert str(e.value) == ("launch: the dates must be evenly spaced (a porkchop axis is start, start + step, ...): "
                            "date 1 is 1 days after date 0, date 2 2 days after date 1")
    with pytest.raises(ValueError, match="^arrival: the dates must increase"):
        zelk.porkchop("earth", "mars", LAUNCH, np.array([2453740.5, 2453736.5]))


# --- Bad arguments: each names its argument ------------------------------

SCAN = dict(dep="earth", arr="mars", launch=LAUNCH, arrival=ARRIVAL)


@pytest.mark.parametrize(
    "call,error,text",
    [
        # datetime64 far from now: checked in years, never wrapped into another date
        (lambda: zelk.transfer(3, 4, np.datetime64("586560"), "2006-01-01"), ValueError,
         "launch: bad date '586560': dates must lie in the years 0100 to 9999"),
        (lambda: zelk.transfer(3, 4, "2005-08-01", np.datetime64(586560 - 1970, "Y")), ValueError,
         "arrival: bad date '586560': dates must lie in the years 0100 to 9999"),
        (lambda: zelk.transfer(3, 4, np.datetime64(2**62, "D"), "2006-01-01"), ValueError,
         "launch: bad date '"),
        (lambda: zelk.planet_state(3, np.array([2**62, 0], dtype="datetime64[D]")), ValueError,
         "jd: bad date '"),
        (lambda: zelk.planet_state(3, np.datetime64(-(2**62), "s")), ValueError, "jd: bad date '"),
        (lambda: zelk.porkchop("earth", "mars", (np.datetime64(2**40, "D"), "2005-06-10"), ARRIVAL), ValueError,
         "launch: bad date '"),
        # inside the years, outside what the ephemeris covers
        (lambda: zelk.transfer(3, 4, "3005-08-01", "3006-02-21"), ValueError,
         "launch: the date JD 2818825.5 is outside the ephemeris mean, which covers JD 2068032.5 to 2798532.5"),
        (lambda: zelk.planet_state(3, ["2005-08-01", "0500-01-01"]), ValueError,
         "jd: the date JD 1903681.5 is outside the ephemeris mean"),
        # numbers that do not fit a double, numbers of the wrong kind
        (lambda: zelk.porkchop(**SCAN | dict(launch=("2005-06-01", "2005-06-10", 10**400))), OverflowError,
         "launch: the step = 100000000000... (401 digits) does not fit a double"),
        (lambda: zelk.porkchop(**SCAN | dict(launch=("2005-06-01", "2005-06-10", 1j))), TypeError,
         "launch: the step must be a number of days or a timedelta, not complex"),
        (lambda: zelk.porkchop(**SCAN, max_arrival_vinf=10**400), OverflowError,
         "max_arrival_vinf = 100000000000... (401 digits) does not fit a double"),
        (lambda: zelk.porkchop(**SCAN, max_c3=2j), TypeError, "max_c3 must be a number, not complex"),
        (lambda: zelk.porkchop(**SCAN, dla=(-10**400, 0)), OverflowError, "dla = -10000000000"),
        (lambda: zelk.porkchop(**SCAN, ridge=10**400), OverflowError, "ridge = 1000000000"),
        (lambda: zelk.transfer(3, 4, "2005-08-01", "2006-02-21", max_c3=10**400), OverflowError, "max_c3 = 1000"),
        (lambda: zelk.transfer(3, 4, "2005-08-01", "2006-02-21", tof="a:b"), ValueError, "--tof MIN 'a' is not a number"),
        (lambda: zelk.lambert(R1, R2, tof_s=10**400), OverflowError, "tof_s = 100000000000... (401 digits)"),
        (lambda: zelk.lambert(R1, R2, tof_days=1j), TypeError, "tof_days must be a number, not complex"),
        (lambda: zelk.lambert(R1, R2, tof_s=1.0, mu=10**400), OverflowError, "mu = 1000000000"),
        (lambda: zelk.lambert(R1, R2, tof_s=1.0, prograde=1), TypeError, "prograde must be True or False, not int"),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_bad_arguments_name_themselves(call, error, text):
    with pytest.raises(error) as e:
        call()
    assert str(e.value).startswith(text)
    assert "Unable to cast" not in str(e.value) and "incompatible function arguments" not in str(e.value)


# --- Constraints on a transfer and a search ------------------------------

def test_a_transfer_says_which_constraint_it_breaks():
    plain = zelk.transfer("earth", "mars", "2005-08-10", "2006-02-21")
    assert "feasible" not in plain  # the --json document's keys without constraints
    c3 = plain["launch"]["c3_km2_s2"]
    dla = plain["launch"]["dla_j2000_deg"]
    vinf = plain["arrival"]["vinf_magnitude_kms"]
    cases = [
        (dict(max_c3=c3), []),  # the bound is included
        (dict(max_c3=math.nextafter(c3, 0)), ["max_c3"]),
        (dict(dla=(dla - 1, dla + 1), max_arrival_vinf=vinf), []),
        (dict(dla=(dla + 1, 90)), ["dla"]),
        (dict(max_c3=1, max_arrival_vinf=vinf / 2, tof=(100, 150)), ["max_c3", "max_arrival_vinf", "tof"]),
        (dict(tof="196:197"), ["tof"]),
    ]
    for constraints, broken in cases:
        doc = zelk.transfer("earth", "mars", "2005-08-10", "2006-02-21", **constraints)
        assert (doc["feasible"], doc["violated"]) == (not broken, broken), constraints
        assert doc["launch"] == plain["launch"]
    assert doc["constraints"] == {"max_c3": None, "dla": None, "max_arrival_vinf": None, "tof": (196.0, 197.0)}


def test_the_porkchops_best_feasible_cell_is_a_feasible_transfer():
    limits = dict(max_c3=20.0, dla=(-28.5, 28.5), tof=(150, 250))
    p = zelk.porkchop("earth", "mars", ("2005-07-01", "2005-09-30", 3), ("2006-01-01", "2006-04-30", 3), **limits)
    best = p.best
    doc = zelk.transfer("earth", "mars", best["launch_jd"], best["arrival_jd"], **limits)
    assert doc["feasible"] and doc["violated"] == []
    assert abs(doc["launch"]["c3_km2_s2"] - best["launch_c3_km2s2"]) < 1e-6


def test_the_constrained_search_keeps_to_the_constraints():
    # 2028 Mars under a launch vehicle's limits: the unconstrained optimum's
    # declination is outside the band.
    free = zelk.search("earth", "mars", "2028-12-01", "2029-10-15")
    assert free["launch"]["dla_j2000_deg"] > 28.5
    limits = dict(max_c3=20, dla=(-28.5, 28.5))
    doc = zelk.search("earth", "mars", "2028-12-01", "2029-10-15", **limits)
    assert (doc["feasible"], doc["violated"]) == (True, [])
    assert doc["search"]["feasible"] and doc["option"]["iopt"] == 1 and doc["input"]["IOPT"] == 1
    assert doc["first_guess"]["launch"]["utc"] == "2028-12-01T00:00:00Z"
    assert -28.5 <= doc["launch"]["dla_j2000_deg"] <= 28.5
    # No better than the free optimum, no worse than the best feasible cell
    # of the grid it starts from (60 days either side, one-day steps).
    grid = zelk.porkchop("earth", "mars", ("2028-10-02", "2029-01-30"), ("2029-08-16", "2029-12-14"), **limits)
    assert free["launch"]["c3_km2_s2"] <= doc["launch"]["c3_km2_s2"] <= grid.best["launch_c3_km2s2"] + 1e-9
    # The document is the transfer at its dates, as transfer gives it.
    again = zelk.transfer("earth", "mars", doc["final"]["launch"]["jd"], doc["final"]["arrival"]["jd"], **limits)
    assert again["launch"] == doc["launch"] and again["feasible"]


def test_a_search_without_a_feasible_point_warns():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        doc = zelk.search("earth", "mars", "2005-08-12", "2006-03-10", max_c3=10.0, dla=(-90, 90))
    assert doc["launch"]["c3_km2_s2"] > 10.0
    assert (doc["feasible"], doc["violated"], doc["search"]["feasible"]) == (False, ["max_c3"], False)
    assert [w.category for w in caught] == [UserWarning]
    assert str(caught[0].message).startswith("zelk.search: no point meets the constraints near the first guess")
    assert caught[0].filename == __file__  # the caller's line
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        docs = zelk.search("earth", "mars", ["2005-08-12", "2005-08-20"], "2006-03-10", max_c3=30.0)
    assert [d["feasible"] for d in docs] == [True, True]


# --- Results under the table's names -------------------------------------

@pytest.fixture(scope="module")
def atlas():
    return zelk.porkchop("earth", "mars", LAUNCH, ARRIVAL, revs=1, max_c3=100.0)


def test_the_tables_names_are_the_arrays(atlas):
    for new, old in (("launch_c3_km2s2", "c3"), ("launch_vinf_kms", "vinf_launch"),
                     ("arrival_vinf_kms", "vinf_arrival"), ("total_vinf_kms", "vinf_total"),
                     ("launch_dla_j2000_deg", "dla_j2000"), ("launch_rla_b1950_deg", "rla_b1950"),
                     ("transfer_type", "type")):
        for owner in (atlas, atlas.layers[2]):
            assert np.array_equal(getattr(owner, new), getattr(owner, old), equal_nan=True)
    best = atlas.best
    assert best["launch_c3_km2s2"] == best["c3"] and best["arrival_vinf_kms"] == best["vinf_arrival"]
    period = atlas.launch_period
    assert np.array_equal(period["arrival_c3_km2s2"], period["c3_arrival"], equal_nan=True)
    assert np.array_equal(period["launch_c3_km2s2"], period["c3"], equal_nan=True)


def test_times_of_flight_and_dates_beside_the_julian_dates(atlas):
    assert atlas.tof_days.shape == atlas.shape
    assert atlas.tof_days[3, 5] == atlas.arrival_jd[5] - atlas.launch_jd[3]
    assert atlas.launch_dates.dtype == np.dtype("datetime64[s]")
    assert atlas.launch_dates[0] == np.datetime64("2005-06-01T00:00:00")
    assert atlas.arrival_dates[-1] == np.datetime64("2006-01-08T00:00:00")
    # A round trip: the dates read back as the same Julian dates.
    r_dates, _ = zelk.planet_state("mars", atlas.arrival_dates)
    r_jd, _ = zelk.planet_state("mars", atlas.arrival_jd)
    assert np.array_equal(r_dates, r_jd)
    assert np.array_equal(atlas.layers[1].tof_days, atlas.tof_days)


def test_the_data_frame_is_the_commands_table(tmp_path, atlas):
    path = data_file(tmp_path, (3, 4), (6, 1, 2005, 0, 0, 0), (1, 1, 2006, 0, 0, 0), 0, 1)
    rows = cli_csv([path, "--launch", "2005-06-01:2005-06-10", "--arrival", "2006-01-01:2006-01-08", "--revs", "1",
                    "--max-c3", "100"])
    frame = atlas.to_dataframe()
    assert len(frame) == 10 * 8 * 3  # every cell and layer; the table's rows are those with a transfer
    frame = frame[frame["transfer_type"] != 0]
    rows = [r for r in rows if r["transfer_type"]]
    assert len(frame) == len(rows) > 0
    shared = [c for c in frame.columns if c in rows[0]]
    assert set(rows[0]) - set(shared) == {"launch_utc", "arrival_utc"}
    assert set(frame.columns) - set(shared) == {"launch_date", "arrival_date"}
    # Column by column, both in one order of the cells.
    rows.sort(key=lambda r: (float(r["launch_jd"]), float(r["arrival_jd"]), int(r["revs"]), int(r["branch"])))
    frame = frame.sort_values(["launch_jd", "arrival_jd", "revs", "branch"], kind="stable").reset_index(drop=True)
    for column in shared:
        want = np.array([float(r[column]) if r[column] not in ("", "nan") else np.nan for r in rows])
        assert np.array_equal(frame[column].to_numpy(dtype=float), want, equal_nan=True), column
    assert str(frame["launch_date"].iloc[0]) == "2005-06-01 00:00:00"
    period = atlas.to_dataframe("launch_period")
    assert np.array_equal(period["launch_c3_km2s2"].to_numpy(), atlas.launch_period["c3"], equal_nan=True)
    assert str(period["launch_date"].iloc[1]) == "2005-06-02 00:00:00"


def test_without_pandas_the_data_frame_names_the_package(tmp_path):
    out = python_in_subprocess(
        "import sys\nsys.modules['pandas'] = None\nimport zelk\n"
        "p = zelk.porkchop('earth', 'mars', ('2005-06-01', '2005-06-03'), ('2006-01-01', '2006-01-03'))\n"
        "try:\n    p.to_dataframe()\nexcept ImportError as e:\n    print(e.name, '|', e)\n",
        tmp_path,
    )
    assert out.strip() == ("pandas | to_dataframe needs pandas, which is not installed "
                           "(Debian: apt-get install python3-pandas)")


# --- Signatures and help -------------------------------------------------

FUNCTIONS = ["planet_state", "transfer", "search", "run", "porkchop", "lambert", "set_ephemeris", "ephemeris",
             "load_constants", "body_number"]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_help_shows_a_plain_function_with_its_arguments(name):
    function = getattr(zelk, name)
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert "PyCapsule" not in text and "handle" not in text and "*args" not in text
    signature = inspect.signature(function)
    assert text.splitlines()[2] == f"{name}{signature}"
    assert function.__doc__.strip() and not function.__doc__.startswith(name + "(")


def test_the_signatures_read_as_the_calls():
    assert str(inspect.signature(zelk.lambert)) == (
        "(r1, r2, *, tof_s=None, tof_days=None, mu=None, revs=0, branch=0, prograde=True)")
    assert list(inspect.signature(zelk.transfer).parameters)[-4:] == ["max_c3", "dla", "max_arrival_vinf", "tof"]
    kinds = {p.name: p.kind for p in inspect.signature(zelk.search).parameters.values()}
    assert kinds["max_c3"] == inspect.Parameter.KEYWORD_ONLY and kinds["launch"] == inspect.Parameter.POSITIONAL_OR_KEYWORD


# --- Ctrl-C and fork -----------------------------------------------------

LONG = dict(dep="earth", arr="mars", launch=("2005-01-01", "2008-06-30", 1), arrival=("2005-06-01", "2010-06-30", 1),
            threads=1, exact=True)  # 2.4 million cells: several seconds on one thread


@pytest.mark.parametrize("progress", [None, lambda done, total: None], ids=["plain", "with progress"])
def test_ctrl_c_stops_a_scan(progress):
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            zelk.porkchop(**LONG, progress=progress)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 2.5  # the scan alone takes far longer


def test_a_progress_callback_that_raises_stops_the_scan():
    def stop(done, total):
        raise RuntimeError("enough")

    start = time.monotonic()
    with pytest.raises(RuntimeError, match="^enough$"):
        zelk.porkchop(**LONG, progress=stop)
    assert time.monotonic() - start < 2.5


def test_a_child_forked_during_a_scan_can_set_the_ephemeris():
    stop = threading.Event()
    started = threading.Event()

    def progress(done, total):
        started.set()
        if stop.is_set():
            raise RuntimeError("stopped")

    def scan():
        try:
            zelk.porkchop(**LONG, progress=progress)
        except RuntimeError:
            pass

    worker = threading.Thread(target=scan)
    worker.start()
    try:
        assert started.wait(10)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads (Python 3.12)
            pid = os.fork()
        if pid == 0:  # the child: one thread, the gate as the fork left it
            try:
                zelk.set_ephemeris("erfa")
                zelk.planet_state("earth", 2451545.0)
                zelk.set_ephemeris("mean")
                os._exit(0)
            except BaseException:
                os._exit(3)
        deadline = time.monotonic() + 20
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                pytest.fail("the child waits for ever in set_ephemeris")
            time.sleep(0.02)
        assert os.waitstatus_to_exitcode(status) == 0
    finally:
        stop.set()
        worker.join()
    # The parent's gate is whole: the ephemeris may change here too.
    zelk.set_ephemeris("mean")


@pytest.mark.parametrize(
    "call,text",
    [
        (lambda: zelk.porkchop(**SCAN, foo=1),
         "zelk.porkchop: got an unexpected keyword argument 'foo' (the call is zelk.porkchop(dep, arr, launch, "),
        (lambda: zelk.transfer("earth"), "zelk.transfer: missing a required argument: 'arr' (the call is "),
        (lambda: zelk.porkchop(**SCAN, exact="yes"), "zelk.porkchop: exact must be True or False, not str"),
        (lambda: zelk.planet_state("earth", 2451545.0, "standard", 1), "zelk.planet_state: too many positional"),
    ],
)
def test_a_call_that_does_not_fit_the_signature_says_why(call, text):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value).startswith(text)
    assert "handle" not in str(e.value)
