"""zelk.set_ephemeris: the command line's --ephemeris for the module. Each
result against the program run with the same --ephemeris, planet states
against ERFA and jplephem themselves, the record every result keeps, the
errors, and a change of the choice while other threads compute."""
import pathlib
import shutil
import threading
import warnings

import erfa
import numpy as np
import pytest
import zelk
from jplephem.spk import SPK

from conftest import EXAMPLES, SOURCE_DIR, cli_csv, cli_json, data_file, run_cli

AU_KM = erfa.DAU / 1000.0
# A small kernel laid out as the DE kernels are (the SPK reader's fuzz
# seed): the Sun and the Earth-Moon barycentre from the solar-system
# barycentre, the Earth from the Earth-Moon barycentre (in the J2000
# ecliptic), 2000-01-01.5 to 2000-01-17.5, of made-up motions.
KERNEL = SOURCE_DIR / "fuzz" / "corpus" / "spk" / "de_like_little.bsp"
EPSILON = np.radians(84381.448 / 3600)  # the obliquity of J2000
ECLIPTIC_TO_EQUATOR = np.array([[1, 0, 0], [0, np.cos(EPSILON), -np.sin(EPSILON)], [0, np.sin(EPSILON), np.cos(EPSILON)]])
LAUNCH = ("2005-06-01", "2005-09-30", 10)
ARRIVAL = ("2005-08-01", "2006-12-21", 20)
# The module's TDB - TT is within 25 us of ERFA's full series: a state may
# differ from ERFA's own reading of the same UTC date by what its body moves
# in that time.
TDB_TT_ERROR_S = 25e-6
GM_SUN = 1.32712440018e11  # km^3/s^2, for the change of a velocity in that time


def tdb(utc1, utc2=0.0):
    """The TDB instant of a UTC date in ERFA's two parts (a Julian date as
    utc1 alone on a day without a leap second), by ERFA alone."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", erfa.ErfaWarning)  # before 1960, after the table's end
        tt = erfa.taitt(*erfa.utctai(utc1, utc2))
    return tt[0], tt[1] + erfa.dtdb(*tt, 0.0, 0.0, 0.0, 0.0) / 86400


@pytest.fixture(autouse=True)
def mean_after():
    # The choice is the process's: every test leaves the default behind.
    yield
    zelk.set_ephemeris("mean")


@pytest.fixture
def with_erfa():
    zelk.set_ephemeris("erfa")


def without_file(doc):
    doc = dict(doc, input=dict(doc["input"]))
    del doc["input"]["file"]
    return doc


@pytest.mark.parametrize("name", ["earth_mars_1996.dat", "earth_mars_2005.dat", "earth_venus_2005.dat"])
def test_run_is_the_document_of_the_command_line(with_erfa, name):
    path = EXAMPLES / name
    doc = zelk.run(path)
    expected = cli_json(["--ephemeris", "erfa", path])
    assert doc == expected and list(doc) == list(expected)
    assert doc["ephemeris"] == zelk.ephemeris() and doc["ephemeris"]["name"] == "erfa"


@pytest.mark.parametrize("objective,iopt", [("launch", 1), ("total", 3), (None, 4)])
def test_transfer_and_search_are_the_command_lines(with_erfa, tmp_path, objective, iopt):
    path = data_file(tmp_path, (3, 4), (8, 12, 2005, 11, 43, 0), (3, 10, 2006, 21, 24, 0), 0, iopt)
    if objective is None:
        doc = zelk.transfer(3, 4, "2005-08-12T11:43:00", "2006-03-10T21:24:00", type=1)
    else:
        doc = zelk.search(3, 4, "2005-08-12T11:43:00", "2006-03-10T21:24:00", objective=objective)
    assert without_file(doc) == without_file(cli_json(["--ephemeris", "erfa", path]))
    # The built-in model's answer differs by about its error (hundredths of a
    # degree in the planets' places: up to tenths of a percent in C3).
    zelk.set_ephemeris("mean")
    mean = zelk.transfer(3, 4, doc["final"]["launch"]["jd"], doc["final"]["arrival"]["jd"], type=1)
    assert "ephemeris" not in mean
    assert 1e-6 < abs(mean["launch"]["c3_km2_s2"] / doc["launch"]["c3_km2_s2"] - 1) < 1e-2


def test_porkchop_is_the_table_of_the_command_line(with_erfa):
    rows = cli_csv([EXAMPLES / "earth_mars_2005.dat", "--ephemeris", "erfa", "--launch", "2005-06-01:2005-09-30:10",
                    "--arrival", "2005-08-01:2006-12-21:20"])
    p = zelk.porkchop("earth", "mars", LAUNCH, ARRIVAL)
    cells = [(float(r["launch_c3_km2s2"]), float(r["arrival_vinf_kms"]), int(r["transfer_type"]))
             if r["transfer_type"] else None for r in rows]
    assert cells == [(c3, v, t) if t else None
                     for c3, v, t in zip(p.c3.ravel(), p.vinf_arrival.ravel(), p.type.ravel())]
    assert p.ephemeris == zelk.ephemeris() and p.ephemeris["name"] == "erfa"
    # The record is the one of the scan, not of the moment it is read.
    zelk.set_ephemeris("mean")
    assert p.ephemeris["name"] == "erfa" and zelk.ephemeris()["name"] == "mean"
    assert zelk.porkchop("earth", "mars", LAUNCH, ARRIVAL).ephemeris["name"] == "mean"


# Before UTC (1950), the first day ending with a leap second (1972-06-30), J2000,
# 2025 and after ERFA's leap-second table (2050).
@pytest.mark.parametrize("date", [(1950, 1, 1, 0), (1972, 6, 30, 12), (2000, 1, 1, 12), (2025, 1, 1, 0),
                                  (2050, 1, 1, 0)])
def test_planet_states_are_erfas_at_the_tdb_of_the_utc_date(with_erfa, date):
    # ERFA's UTC of the calendar reading: on a leap second's day its Julian
    # dates count 86401 s, the module's 86400.
    utc1, utc2 = erfa.dtf2d("UTC", *date, 0, 0)
    tdb1, tdb2 = tdb(utc1, utc2)
    iso = "%04d-%02d-%02dT%02d:00:00" % date
    assert 32.18 < ((tdb1 - utc1) + (tdb2 - date[3] / 24)) * 86400 < 69.19  # TT - UTC: 32.184 s in 1950, 69.184 s in 2025
    states = [(3, erfa.epv00(tdb1, tdb2)[0])] + [(p, erfa.plan94(tdb1, tdb2, p)) for p in (2, 4, 5)]
    for planet, state in states:
        r, v = zelk.planet_state(planet, iso, frame="eme_j2000")
        speed, acceleration = np.linalg.norm(v), GM_SUN / np.dot(r, r)
        np.testing.assert_allclose(r, state["p"] * AU_KM, rtol=1e-13, atol=speed * TDB_TT_ERROR_S)
        np.testing.assert_allclose(v, state["v"] * AU_KM / 86400, rtol=1e-13, atol=acceleration * TDB_TT_ERROR_S)


def test_planet_states_are_the_kernels(tmp_path):
    kernel = shutil.copy(KERNEL, tmp_path / "de_like.bsp")
    zelk.set_ephemeris(pathlib.Path(kernel))
    spk = SPK.open(kernel)
    jd = np.array([2451545.5, 2451551.25, 2451560.75])  # UTC: read at their TDB instants
    tdb1, tdb2 = tdb(jd)

    def earth(shift_s):
        position, velocity = np.zeros((3, len(jd))), np.zeros((3, len(jd)))
        for sign, (center, target) in ((1, (0, 3)), (1, (3, 399)), (-1, (0, 10))):
            segment = spk[center, target]
            if segment.data_type == 3:  # position and velocity (km/s) stored
                state = segment.compute(tdb1, tdb2 + shift_s / 86400)
                p, v = state[:3], state[3:]
            else:  # position; the velocity its derivative, km/day
                p, v = segment.compute_and_differentiate(tdb1, tdb2 + shift_s / 86400)
                v = v / 86400
            if segment.frame == 17:  # ECLIPJ2000 to the J2000 equator
                p, v = ECLIPTIC_TO_EQUATOR @ p, ECLIPTIC_TO_EQUATOR @ v
            position += sign * p
            velocity += sign * v
        return position.T, velocity.T

    # Within 1 mm and 1e-9 km/s of jplephem, and what the state changes in the
    # time TDB - TT may be off (the kernel's made-up velocities change fast).
    position, velocity = earth(0.0)
    later, earlier = earth(TDB_TT_ERROR_S), earth(-TDB_TT_ERROR_S)
    r, v = zelk.planet_state("earth", jd, frame="eme_j2000")
    for got, want, plus, minus, base in ((r, position, later[0], earlier[0], 1e-6),
                                         (v, velocity, later[1], earlier[1], 1e-9)):
        assert np.all(np.abs(got - want) <= base + np.maximum(np.abs(plus - want), np.abs(minus - want)))
    record = zelk.ephemeris()
    assert (record["name"], record["file"], record["planets"]) == ("de_like.bsp", str(kernel), "3")
    assert (record["coverage"]["first"]["jd"], record["coverage"]["last"]["jd"]) == (2451545.0, 2451561.0)
    assert record["time_scale"] == "UTC" and record["time_argument"].startswith("TDB = UTC + (TAI-UTC)")
    spk.close()

    # What the kernel cannot give: a date outside its coverage, named before
    # any work; one just inside the slack left for TDB, the library's error.
    with pytest.raises(ValueError) as e:
        zelk.planet_state("earth", 2451570.5)
    assert str(e.value) == ("jd: the date JD 2451570.5 is outside the ephemeris de_like.bsp, which covers "
                            "JD 2451545 to 2451561 (2000-01-01 to 2000-01-17)")
    with pytest.raises(zelk.Error) as e:
        zelk.planet_state("earth", 2451561.005)
    assert e.value.args[0].startswith(" ASTROD: date JD 2451561.005 (UTC; TDB JD 2451561.00")
    assert " is outside the coverage of the ephemeris de_like.bsp for planet 3 (Earth): " in e.value.args[0]
    with pytest.raises(ValueError) as e:
        zelk.transfer("earth", "mars", 2451546.5, 2451556.5)
    assert str(e.value) == "arr = 4 (Mars) is not in the ephemeris de_like.bsp, which gives planets 3"
    status, _, err = run_cli(["--ephemeris", kernel, "--batch", EXAMPLES / "earth_mars_1996.dat"])
    assert status == 2 and err.endswith(": IP(2) = 4 (Mars) is not in the ephemeris de_like.bsp, which gives planets 3\n")
    with pytest.raises(ValueError, match=r"^dep = 4 \(Mars\) is not in the ephemeris de_like.bsp"):
        zelk.porkchop("mars", "earth", LAUNCH, ARRIVAL)


def test_a_planet_the_ephemeris_does_not_give_is_refused(with_erfa):
    for call, what in ((lambda: zelk.planet_state("pluto", 2451545.0), "body"),
                       (lambda: zelk.search("earth", "pluto", "2010-01-01", "2020-01-01"), "arr"),
                       (lambda: zelk.porkchop("pluto", "earth", LAUNCH, ARRIVAL), "dep")):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == f"{what} = 9 (Pluto) is not in the ephemeris erfa, which gives planets 1-8"


@pytest.mark.parametrize("kind", ["missing", "directory", "text", "empty name"])
def test_bad_choices_have_the_command_lines_messages_and_change_nothing(with_erfa, tmp_path, kind):
    choice = {"missing": str(tmp_path / "none.bsp"), "directory": str(tmp_path), "empty name": ""}.get(kind)
    if kind == "text":
        choice = str(tmp_path / "notes.bsp")
        pathlib.Path(choice).write_text("not a kernel\n")
    with pytest.raises(ValueError) as e:
        zelk.set_ephemeris(choice)
    assert zelk.ephemeris()["name"] == "erfa"
    if kind == "empty name":
        assert str(e.value).startswith("--ephemeris needs mean, erfa or the path of an SPK kernel")
        return
    status, _, err = run_cli(["--ephemeris", choice, "--batch", EXAMPLES / "earth_mars_1996.dat"])
    assert status == 2 and err == f"zelk: {e.value}\n"


def test_a_path_object_is_always_a_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    pathlib.Path("erfa").write_text("not a kernel\n")
    with pytest.raises(ValueError, match=r"^\./erfa: is not an SPK kernel"):
        zelk.set_ephemeris(pathlib.Path("erfa"))
    zelk.set_ephemeris("erfa")  # the word is the choice
    assert zelk.ephemeris()["name"] == "erfa"
    with pytest.raises(TypeError, match="the ephemeris must be 'mean', 'erfa' or the path of an SPK kernel, not int"):
        zelk.set_ephemeris(3)


def test_the_built_in_model_records_itself_only_where_asked():
    # As the --json document: no record with the built-in model.
    assert "ephemeris" not in zelk.run(EXAMPLES / "earth_mars_1996.dat")
    assert zelk.ephemeris()["name"] == "mean" and zelk.ephemeris()["file"] is None
    assert (zelk.ephemeris()["time_scale"], zelk.ephemeris()["time_argument"]) == ("UTC", "the date as given")
    assert zelk.porkchop(3, 4, LAUNCH, ARRIVAL).ephemeris == zelk.ephemeris()


def test_a_change_waits_for_the_scans_running_in_other_threads():
    # Whenever the change lands, each scan is wholly of one ephemeris: the
    # one it records.
    launch, arrival = ("2005-04-30", "2005-10-07", 0.5), ("2005-11-16", "2006-12-21", 0.5)
    reference = {}
    for name in ("mean", "erfa"):
        zelk.set_ephemeris(name)
        reference[name] = zelk.porkchop(3, 4, launch, arrival, threads=2).c3
    zelk.set_ephemeris("mean")
    results = []
    started = threading.Barrier(4)

    def scan():
        started.wait()
        results.append(zelk.porkchop(3, 4, launch, arrival, threads=2))

    workers = [threading.Thread(target=scan) for _ in range(3)]
    for w in workers:
        w.start()
    started.wait()
    zelk.set_ephemeris("erfa")
    for w in workers:
        w.join()
    assert len(results) == 3
    for p in results:
        assert np.array_equal(p.c3, reference[p.ephemeris["name"]], equal_nan=True)


def test_no_change_from_a_progress_callback():
    def progress(done, total):
        zelk.set_ephemeris("erfa")

    with pytest.raises(zelk.Error, match="set_ephemeris cannot be called while this thread computes"):
        zelk.porkchop(3, 4, LAUNCH, ARRIVAL, progress=progress)
    assert zelk.ephemeris()["name"] == "mean"
