"""zelk.planet_state: against an independent ephemeris, against the
program's element pages, across frames, and vectorised against scalars."""
import datetime

import numpy as np
import pytest
import zelk

from conftest import EXAMPLES, cli_json

# Heliocentric positions and velocities (km, km/s, standard coordinates) at
# 0h UT from the ERFA routines epv00 and plan94; the mean-element model
# stays within 0.05 deg and 1e-3 relative for the inner planets, 0.5 deg
# and 1e-2 for Jupiter.
REFERENCE = [
    (2, 2450394.5, (-8.073649e07, 7.072075e07, 5.626321e06), (-23.206535, -26.525317, 0.977311), 0.05, 1e-3),
    (3, 2450703.5, (1.479489e08, -2.792686e07, -4.034005e02), (5.029166, 29.157036, 0.000748), 0.05, 1e-3),
    (4, 2459060.5, (1.845878e08, -9.272221e07, -6.471784e06), (11.799081, 23.723788, 0.207677), 0.05, 1e-3),
    (5, 2450394.5, (3.053108e08, -7.084848e08, -3.904754e06), (11.844937, 5.787797, -0.288914), 0.5, 1e-2),
]


def angle_deg(a, b):
    return np.degrees(np.arccos(np.clip(np.dot(a, b) / np.linalg.norm(a) / np.linalg.norm(b), -1, 1)))


@pytest.mark.parametrize("body,jd,r_ref,v_ref,angle,rel", REFERENCE)
def test_states_meet_an_independent_ephemeris(body, jd, r_ref, v_ref, angle, rel):
    r, v = zelk.planet_state(body, jd)
    assert r.shape == (3,) and v.shape == (3,) and r.dtype == np.float64
    assert angle_deg(r, r_ref) < angle
    assert np.linalg.norm(r - r_ref) < rel * np.linalg.norm(r_ref)
    assert np.linalg.norm(v - v_ref) < rel * np.linalg.norm(v_ref)


def test_states_are_those_of_the_element_pages():
    # The report's planet pages hold each planet's state at its date in the
    # Earth ecliptic and equinox of B1950, through an element round trip.
    doc = cli_json([EXAMPLES / "earth_mars_2005.dat"])
    for page, body, end in ((0, 3, "launch"), (1, 4, "arrival")):
        r, v = zelk.planet_state(body, doc["final"][end]["jd"], frame="ecliptic_b1950")
        printed = [e["value"] for e in doc["element_pages"][page]["cartesian"]["elements"]]
        np.testing.assert_allclose(np.concatenate([r, v]), printed, rtol=1e-9, atol=1e-9 * np.linalg.norm(r))


def test_frames_are_rotations_of_the_standard_frame():
    jd = 2453600.5
    r0, v0 = zelk.planet_state("mars", jd)
    eps = np.radians(84381.448 / 3600)  # the obliquity of J2000
    rotation = np.array([[1, 0, 0], [0, np.cos(eps), -np.sin(eps)], [0, np.sin(eps), np.cos(eps)]])
    r, v = zelk.planet_state("mars", jd, frame="eme_j2000")
    np.testing.assert_allclose(r, rotation @ r0, rtol=0, atol=1e-5 * np.linalg.norm(r0))
    np.testing.assert_allclose(v, rotation @ v0, rtol=0, atol=1e-5 * np.linalg.norm(v0))
    for frame in ("eme_b1950", "ecliptic_b1950"):
        r, v = zelk.planet_state("mars", jd, frame=frame)
        assert np.linalg.norm(r) == pytest.approx(np.linalg.norm(r0), rel=1e-14)
        assert np.dot(r, v) == pytest.approx(np.dot(r0, v0), rel=1e-12)
        # B1950 frames are about 0.7 degree of precession away.
        assert 0.6 < angle_deg(r, r0 if frame == "ecliptic_b1950" else rotation @ r0) < 0.8
    assert np.array_equal(zelk.planet_state("mars", jd, frame="standard")[0], r0)


def test_arrays_of_dates_equal_scalar_calls():
    jd = 2451545.0 + np.arange(12.0).reshape(3, 4) * 37.25
    r, v = zelk.planet_state("venus", jd, frame="eme_b1950")
    assert r.shape == v.shape == (3, 4, 3)
    for index in np.ndindex(jd.shape):
        rs, vs = zelk.planet_state(2, float(jd[index]), frame="eme_b1950")
        assert np.array_equal(r[index], rs) and np.array_equal(v[index], vs)


@pytest.mark.parametrize(
    "dates",
    [
        ["2005-04-30", "2005-04-30T06:00:00", "2005-05-01T12:34:56Z"],
        [datetime.datetime(2005, 4, 30), datetime.datetime(2005, 4, 30, 6), datetime.datetime(2005, 5, 1, 12, 34, 56)],
        np.array(["2005-04-30", "2005-04-30T06:00", "2005-05-01T12:34:56"], dtype="datetime64[s]"),
        np.array(["2005-04-30", "2005-04-30T06:00", "2005-05-01T12:34:56"], dtype="datetime64[ns]"),
        (2453490.5, 2453490.75, 2453491.5 + (12 * 3600 + 34 * 60 + 56) / 86400),
    ],
    ids=["iso", "datetime", "datetime64[s]", "datetime64[ns]", "jd"],
)
def test_every_date_form_names_the_same_instant(dates):
    r, _ = zelk.planet_state("earth", dates)
    expected = [zelk.planet_state(3, d)[0] for d in ("2005-04-30", "2005-04-30T06:00:00", "2005-05-01T12:34:56")]
    assert np.array_equal(r, expected)


def test_microseconds_are_kept():
    base = zelk.planet_state(3, datetime.datetime(2005, 4, 30, 6))[0]
    later = zelk.planet_state(3, datetime.datetime(2005, 4, 30, 6, 0, 0, 500000))[0]
    same = zelk.planet_state(3, np.datetime64("2005-04-30T06:00:00.500"))[0]
    assert not np.array_equal(base, later) and np.array_equal(later, same)


def test_the_sun_is_at_the_origin():
    r, v = zelk.planet_state("sun", [2451545.0, 2460000.5])
    assert not r.any() and not v.any()


@pytest.mark.parametrize(
    "call,error,text",
    [
        (lambda: zelk.planet_state(13, 2451545.0), zelk.Error, " ASTROD:  bad planet number"),
        (lambda: zelk.planet_state(3, 2451545.0 + 400000), ValueError, "jd: the date JD 2851545 is outside the ephemeris mean, which covers JD 2068032.5 to 2798532.5 (0949-12-24 to 2950-01-08)"),
        (lambda: zelk.planet_state(3, [2451545.0, np.nan]), ValueError, "jd: bad date 'nan': Julian dates must lie"),
        (lambda: zelk.planet_state(3, np.array(["2005-01-01", "NaT"], dtype="datetime64[D]")), ValueError, "jd: bad date 'NaT'"),
        (lambda: zelk.planet_state(3, ["2005-01-01", "2005-01-32"]), ValueError, "jd: bad date '2005-01-32': the month has no day 32"),
        (lambda: zelk.planet_state(3, 2451545.0, frame="icrf"), ValueError, "frame must be 'standard', 'eme_b1950'"),
        (lambda: zelk.planet_state("pluto's moon", 2451545.0), ValueError, "body: no body is named"),
        (lambda: zelk.planet_state(3, np.array([True])), TypeError, "jd: dates must be"),
        (lambda: zelk.planet_state(3, None), TypeError, "jd: a date must be"),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_bad_input_raises_the_documented_exceptions(call, error, text):
    with pytest.raises(error) as e:
        call()
    assert str(e.value).startswith(text)
