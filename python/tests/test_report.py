"""zelk.run, zelk.transfer and zelk.search against the program's --json
document on the same cases, and their errors against the program's."""
import datetime

import numpy as np
import pytest
import zelk

from conftest import EXAMPLES, cli_json, data_file, run_cli

EXAMPLE_FILES = sorted(EXAMPLES.glob("*.dat"))


def without_file(doc):
    doc = dict(doc, input=dict(doc["input"]))
    del doc["input"]["file"]
    return doc


@pytest.mark.parametrize("path", EXAMPLE_FILES, ids=lambda p: p.name)
def test_run_is_the_json_document(path):
    # The same keys in the same order and the same numbers, to the bit.
    doc = zelk.run(str(path))
    assert doc == cli_json([path])
    assert list(doc) == list(cli_json([path]))


def assert_same_document(value, document, where="document"):
    """The same value as json.loads gives: the same keys in the same order,
    the same kinds (int, float, str, None, list, dict) and the same numbers
    to the bit."""
    assert type(value) is type(document), f"{where}: {type(value).__name__} for {type(document).__name__}"
    if isinstance(document, dict):
        assert list(value) == list(document), where
        for key in document:
            assert_same_document(value[key], document[key], f"{where}.{key}")
    elif isinstance(document, list):
        assert len(value) == len(document), where
        for i, (v, d) in enumerate(zip(value, document)):
            assert_same_document(v, d, f"{where}[{i}]")
    elif isinstance(document, float):
        assert value.hex() == document.hex(), f"{where}: {value!r} for {document!r}"
    else:
        assert value == document, where


def date_of(mdy):
    m, d, y, hh, mm, ss = mdy
    return datetime.datetime(y, m, d, hh, mm, ss)


@pytest.mark.parametrize("ephemeris", ["mean", "erfa"])
@pytest.mark.parametrize("path", EXAMPLE_FILES, ids=lambda p: p.name)
def test_results_are_the_json_document_key_for_key(tmp_path, path, ephemeris):
    # The dicts are built from the run's values, not from the document's
    # text: every key, kind and number must still be the document's.
    zelk.set_ephemeris(ephemeris)
    try:
        options = ["--ephemeris", ephemeris]
        assert_same_document(zelk.run(str(path)), cli_json([*options, path]))
        given = zelk.run(path)["input"]
        ip, ldate, adate, nrev = given["IP"], given["LDATE"], given["ADATE"], given["NREV"]
        args = (ip[0], ip[1], date_of(ldate), date_of(adate))
        for type_ in (1, 2, "auto"):
            case = data_file(tmp_path, ip, ldate, adate, nrev, 4)
            assert_same_document(
                without_file(zelk.transfer(*args, revs=nrev, type=type_)),
                without_file(cli_json([*options, "--type", type_, case])),
            )
        for objective, iopt in (("launch", 1), ("arrival", 2), ("total", 3)):
            case = data_file(tmp_path, ip, ldate, adate, nrev, iopt)
            assert_same_document(
                without_file(zelk.search(*args, revs=nrev, objective=objective)), without_file(cli_json([*options, case]))
            )
    finally:
        zelk.set_ephemeris("mean")


@pytest.mark.parametrize("type_", [1, 2, "auto"])
def test_run_takes_the_transfer_type_of_the_command_line(type_):
    path = EXAMPLES / "earth_mars_2020.dat"
    assert zelk.run(path, type=type_) == cli_json(["--type", type_, path])


# Earth to Mars 1996, Venus 2005 and Jupiter 2026 (the shipped cases, with
# times of day), and Earth to Mars with one revolution (NREV -1).
CASES = [
    ((3, 4), (11, 7, 1996, 0, 0, 0), (9, 12, 1997, 0, 0, 0), 0),
    ((3, 2), (11, 9, 2005, 3, 33, 0), (4, 11, 2006, 7, 10, 0), 0),
    ((3, 5), (7, 1, 2026, 0, 0, 0), (3, 1, 2029, 0, 0, 0), 0),
    ((3, 4), (1, 1, 2005, 0, 0, 0), (6, 1, 2007, 0, 0, 0), -1),
]


def iso(mdy):
    m, d, y, hh, mm, ss = mdy
    return f"{y:04d}-{m:02d}-{d:02d}T{hh:02d}:{mm:02d}:{ss:02d}"


@pytest.mark.parametrize("ip,ldate,adate,nrev", CASES)
@pytest.mark.parametrize("type_", [1, 2, "auto"])
def test_transfer_is_option_4_of_the_program(tmp_path, ip, ldate, adate, nrev, type_):
    path = data_file(tmp_path, ip, ldate, adate, nrev, 4)
    doc = zelk.transfer(ip[0], ip[1], iso(ldate), iso(adate), revs=nrev, type=type_)
    assert without_file(doc) == without_file(cli_json(["--type", type_, path]))


@pytest.mark.parametrize("ip,ldate,adate,nrev", CASES)
@pytest.mark.parametrize("objective,iopt", [("launch", 1), ("arrival", 2), ("total", 3)])
def test_search_is_the_date_search_of_the_program(tmp_path, ip, ldate, adate, nrev, objective, iopt):
    path = data_file(tmp_path, ip, ldate, adate, nrev, iopt)
    doc = zelk.search(ip[0], ip[1], iso(ldate), iso(adate), revs=nrev, objective=objective)
    assert without_file(doc) == without_file(cli_json([path]))
    assert doc["objective_evaluations"] > 0


def test_transfer_meets_the_independent_earth_mars_case():
    # The 1996 prograde long way: launch 3.16513, arrival 2.88518 km/s from
    # the textbook's mean elements (within 0.01 km/s with ZELK's).
    doc = zelk.transfer("earth", "mars", 2450394.5, 2450703.5, type=2)
    assert doc["launch"]["vinf_magnitude_kms"] == pytest.approx(3.16513, abs=0.01)
    assert doc["arrival"]["vinf_magnitude_kms"] == pytest.approx(2.88518, abs=0.01)
    assert doc["launch"]["c3_km2_s2"] == pytest.approx(doc["launch"]["vinf_magnitude_kms"] ** 2, rel=1e-15)


@pytest.mark.parametrize(
    "launch",
    [
        "1996-11-07",
        "1996-11-07T00:00:00Z",
        2450394.5,
        datetime.date(1996, 11, 7),
        datetime.datetime(1996, 11, 7),
        datetime.datetime(1996, 11, 7, 2, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
        np.datetime64("1996-11-07"),
        np.datetime64("1996-11-07T00:00:00.000000000"),
        np.float64(2450394.5),
    ],
    ids=repr,
)
def test_every_date_form_gives_the_same_transfer(launch):
    assert zelk.transfer("Earth", "MARS", launch, "1997-09-12") == zelk.transfer(3, 4, "1996-11-07", 2450703.5)


def test_dates_are_taken_to_the_nearest_second():
    # As a data file holds them: LDATE has whole seconds.
    doc = zelk.transfer(3, 4, "1996-11-07T10:20:30", "1997-09-12")
    nudged = zelk.transfer(3, 4, datetime.datetime(1996, 11, 7, 10, 20, 30, 400000), "1997-09-12")
    assert nudged == doc
    assert doc["input"]["LDATE"] == [11, 7, 1996, 10, 20, 30]


def test_a_fatal_condition_is_zelk_error_with_the_programs_message(tmp_path):
    # Ten revolutions in 309 days: the fit gives up, status 1.
    path = data_file(tmp_path, (3, 4), (11, 7, 1996, 0, 0, 0), (9, 12, 1997, 0, 0, 0), 10, 4)
    status, _, err = run_cli(["--batch", path])
    assert status == 1
    with pytest.raises(zelk.Error) as e:
        zelk.transfer(3, 4, "1996-11-07", "1997-09-12", revs=10)
    assert e.value.args[0] == err.strip("\n")
    assert isinstance(e.value, RuntimeError)
    # The failed run leaves nothing behind: the next one is the program's.
    assert zelk.run(EXAMPLES / "earth_mars_1996.dat") == cli_json([EXAMPLES / "earth_mars_1996.dat"])


def test_a_data_file_error_is_value_error_with_the_programs_message(tmp_path):
    bad = tmp_path / "bad.dat"
    bad.write_text("&INPUTS IP=3,4, IOPT=7 &END\n")
    for path in (bad, tmp_path / "missing.dat"):
        status, _, err = run_cli(["--batch", path])
        assert status == 2
        with pytest.raises(ValueError) as e:
            zelk.run(str(path))
        assert "zelk: " + str(e.value) == err.strip("\n")


@pytest.mark.parametrize(
    "call,error,text",
    [
        (lambda: zelk.transfer("earth", "vulcan", "1996-11-07", "1997-09-12"), ValueError, "arr: no body is named 'vulcan'"),
        (lambda: zelk.transfer("moon", 4, "1996-11-07", "1997-09-12"), ValueError, "dep: 'moon' is a satellite, not a planet"),
        (lambda: zelk.transfer(3, 4, "1996-11-31", "1997-09-12"), ValueError, "launch: bad date '1996-11-31': the month has no day 31"),
        (lambda: zelk.transfer(3, 4, "1996-11-07", 6e6), ValueError, "arrival: bad date '6e+06': Julian dates must lie in the years 0100 to 9999"),
        (lambda: zelk.transfer(3, 4, "1996-11-07", float("nan")), ValueError, "arrival: bad date 'nan': Julian dates must lie"),
        (lambda: zelk.transfer(3, 4, datetime.datetime(99, 1, 1), "1997-09-12"), ValueError, "launch: bad date '0099-01-01 00:00:00': dates must lie in the years 0100 to 9999"),
        (lambda: zelk.transfer(3, 4, np.datetime64("NaT"), "1997-09-12"), ValueError, "launch: bad date 'NaT': not a time (NaT)"),
        (lambda: zelk.transfer(3, 4, "1996-11-07", "1997-09-12", type=3), ValueError, "type must be 1, 2 or 'auto', not 3"),
        (lambda: zelk.transfer(3, 4, "1996-11-07", "1997-09-12", revs=2**40), ValueError, "revs = 1099511627776 is out of range"),
        (lambda: zelk.search(3, 4, "1996-11-07", "1997-09-12", objective="c3"), ValueError, "objective must be 'launch', 'arrival' or 'total', not 'c3'"),
        (lambda: zelk.transfer(3, 4, "1996-11-07", "1997-09-12", revs=0.5), TypeError, "revs must be an integer, not float"),
        (lambda: zelk.transfer(3.0, 4, "1996-11-07", "1997-09-12"), TypeError, "dep must be a body number or name, not float"),
        (lambda: zelk.transfer(3, 4, [2450394.5, 2450395.5], ["1997-09-12"] * 3), ValueError, "launch (2 dates) and arrival (3 dates) must have one size"),
        (lambda: zelk.transfer(3, 4, True, "1997-09-12"), TypeError, "launch: a date must be a Julian date"),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_bad_input_raises_the_documented_exceptions(call, error, text):
    with pytest.raises(error) as e:
        call()
    assert str(e.value).startswith(text)


def test_bad_dates_have_the_wording_of_the_command_line():
    for date in ("2005-02-29", "2005-13-01", "0099-12-31", "2005-04-30T24:00:00", "yesterday"):
        status, _, err = run_cli(["porkchop", EXAMPLES / "earth_mars_2005.dat", "--launch", f"{date}:2005-10-07"])
        assert status == 2
        with pytest.raises(ValueError) as e:
            zelk.transfer(3, 4, date, "2006-03-10")
        # The module names the argument before the command's own words.
        assert "zelk porkchop: launch: " + err.strip("\n").removeprefix("zelk porkchop: ") == "zelk porkchop: " + str(e.value)
