"""zelk.lambert against the transfers of the report path, against a
propagation of its own arcs, vectorised against scalar calls, and its NaN
rows and errors."""
import math

import numpy as np
import pytest
import zelk

DAY = 86400.0
GM_SUN = 1.32712440018e11
GM_EARTH = 398600.4418


def propagate(r0, v0, t, mu):
    """The state t seconds after (r0, v0) on its conic (universal variable,
    Newton's iteration on the time equation): independent of the solver."""
    r0, v0 = np.asarray(r0, float), np.asarray(v0, float)
    rn, sqmu = np.linalg.norm(r0), math.sqrt(mu)
    sigma = np.dot(r0, v0) / sqmu
    alpha = 2.0 / rn - np.dot(v0, v0) / mu  # 1/a

    def stumpff(z):
        if z > 1e-8:
            s = math.sqrt(z)
            return (1 - math.cos(s)) / z, (s - math.sin(s)) / s**3
        if z < -1e-8:
            s = math.sqrt(-z)
            return (math.cosh(s) - 1) / -z, (math.sinh(s) - s) / s**3
        return 0.5 - z / 24, 1 / 6 - z / 120

    chi = sqmu * t * alpha if alpha > 0 else math.copysign(math.sqrt(-1 / alpha) * math.log(
        -2 * mu * alpha * t / (np.dot(r0, v0) + math.copysign(1, t) * math.sqrt(-mu / alpha) * (1 - rn * alpha))), t)
    for _ in range(200):
        z = alpha * chi * chi
        c, s = stumpff(z)
        r = chi * chi * c + sigma * chi * (1 - z * s) + rn * (1 - z * c)
        dt = (sigma * chi * chi * c + (1 - rn * alpha) * chi**3 * s + rn * chi - sqmu * t) / r
        chi -= dt
        if abs(dt) < 1e-13 * max(1.0, abs(chi)):
            break
    z = alpha * chi * chi
    c, s = stumpff(z)
    f, g = 1 - chi * chi / rn * c, t - chi**3 / sqmu * s
    r1 = f * r0 + g * v0
    r1n = np.linalg.norm(r1)
    fdot, gdot = sqmu / (r1n * rn) * chi * (z * s - 1), 1 - chi * chi / r1n * c
    return r1, fdot * r0 + gdot * v0


# Transfers of the report path (option 4) and the solver's arguments for
# the same conic: a data file's NREV = -N is the solution of the smaller
# semi-major axis, NREV = N here the larger; type 1 of 1996 is the short,
# retrograde way.
TRANSFERS = [
    (3, 4, "1996-11-07", "1997-09-12", 0, "auto", 0, 0, True),
    (3, 4, "1996-11-07", "1997-09-12", 0, 1, 0, 0, False),
    (3, 2, "2005-11-09T03:33:00", "2006-04-11T07:10:00", 0, "auto", 0, 0, True),
    (3, 5, "2026-07-01", "2029-03-01", 0, "auto", 0, 0, True),
    (3, 4, "2005-01-01", "2007-06-01", -1, "auto", 1, 1, True),
    (3, 4, "2005-01-01", "2007-06-01", 1, "auto", 1, 2, True),
]


@pytest.mark.parametrize("dep,arr,launch,arrival,nrev,type_,revs,branch,prograde", TRANSFERS)
def test_velocities_are_the_transfers_of_the_report(dep, arr, launch, arrival, nrev, type_, revs, branch, prograde):
    # The report's V-infinity plus the planets' velocities is the transfer's
    # velocity; the grid solver reaches the same conic to a few parts in 1e11.
    doc = zelk.transfer(dep, arr, launch, arrival, revs=nrev, type=type_)
    t1, t2 = doc["final"]["launch"]["jd"], doc["final"]["arrival"]["jd"]
    r1, p1 = zelk.planet_state(dep, t1)
    r2, p2 = zelk.planet_state(arr, t2)
    v1, v2 = zelk.lambert(r1, r2, tof_s=(t2 - t1) * DAY, revs=revs, branch=branch, prograde=prograde)
    np.testing.assert_allclose(v1, np.add(doc["launch"]["vinf_kms"]["standard"], p1), rtol=0, atol=1e-9)
    np.testing.assert_allclose(v2, np.add(doc["arrival"]["vinf_kms"]["standard"], p2), rtol=0, atol=1e-9)


R1 = np.array([1.2e8, -8.0e7, 3.0e6])
R2 = np.array([-1.5e8, 1.6e8, -9.0e6])


@pytest.mark.parametrize(
    "r1,r2,tof,mu,revs,branch,prograde",
    [
        (R1, R2, 250 * DAY, GM_SUN, 0, 0, True),  # ellipse, the long way round
        (R1, R2, 250 * DAY, GM_SUN, 0, 0, False),  # the short way, retrograde
        (R1, R2, 20 * DAY, GM_SUN, 0, 0, True),  # a hyperbola
        (R1, R2, 1200 * DAY, GM_SUN, 1, 1, True),
        (R1, R2, 1200 * DAY, GM_SUN, 1, 2, False),
        (R1, R2, 2500 * DAY, GM_SUN, 2, 2, True),
        ([7000.0, 0, 0], [-1000.0, 8000.0, 500.0], 3000.0, GM_EARTH, 0, 0, True),  # about the Earth
    ],
)
def test_the_arc_reaches_r2_in_tof(r1, r2, tof, mu, revs, branch, prograde):
    v1, v2 = zelk.lambert(r1, r2, tof_s=tof, mu=mu, revs=revs, branch=branch, prograde=prograde)
    r, v = propagate(r1, v1, tof, mu)
    np.testing.assert_allclose(r, r2, rtol=0, atol=1e-11 * np.linalg.norm(r2))
    np.testing.assert_allclose(v, v2, rtol=0, atol=1e-11 * np.linalg.norm(v2))
    assert (np.cross(r1, v1)[2] >= 0) == prograde


def test_the_two_branches_are_the_smaller_and_the_larger_orbit():
    def semi_major_axis(r, v):
        return 1 / (2 / np.linalg.norm(r) - np.dot(v, v) / GM_SUN)

    a = [semi_major_axis(R1, zelk.lambert(R1, R2, tof_s=1200 * DAY, mu=GM_SUN, revs=1, branch=b)[0]) for b in (1, 2)]
    assert 0 < a[0] < a[1]


def test_arrays_equal_loops_of_scalar_calls():
    rng = np.random.default_rng(7)
    n = 9
    r2 = R2 + rng.normal(scale=3e7, size=(n, 3))
    tof = rng.uniform(50, 400, size=n) * DAY
    v1, v2 = zelk.lambert(R1, r2, tof_s=tof)
    assert v1.shape == v2.shape == (n, 3) and v1.dtype == np.float64
    for k in range(n):
        s1, s2 = zelk.lambert(R1, r2[k], tof_s=tof[k])
        assert s1.shape == (3,)
        assert np.array_equal(v1[k], s1) and np.array_equal(v2[k], s2)
    # One time of flight for every row, positions as lists.
    w1, _ = zelk.lambert(np.tile(R1, (n, 1)).tolist(), r2, tof_s=float(tof[0]))
    assert np.array_equal(w1[3], zelk.lambert(R1, r2[3], tof_s=tof[0])[0])
    empty = zelk.lambert(np.zeros((0, 3)), R2, tof_s=1.0)
    assert empty[0].shape == (0, 3)


def test_rows_without_a_solution_are_nan():
    r1 = np.tile(R1, (8, 1))
    r2 = np.tile(R2, (8, 1))
    tof = np.full(8, 250 * DAY)
    r2[1] = 2 * R1  # parallel: no plane
    r2[2] = -R1  # opposite
    tof[3] = 0.0
    tof[4] = -DAY
    tof[5] = np.nan
    r1[6] = 0.0
    v1, v2 = zelk.lambert(r1, r2, tof_s=tof)
    bad = [False, True, True, True, True, True, True, False]
    assert (np.isnan(v1).all(axis=1) == bad).all() and (np.isnan(v2).all(axis=1) == bad).all()
    assert np.array_equal(v1[7], zelk.lambert(R1, R2, tof_s=250 * DAY)[0])
    # Below the least time of one revolution: one NaN row, not an exception.
    v1, v2 = zelk.lambert(R1, R2, tof_s=100 * DAY, revs=1, branch=1)
    assert v1.shape == (3,) and np.isnan(v1).all() and np.isnan(v2).all()


@pytest.mark.parametrize(
    "kwargs,error,text",
    [
        (dict(r1=[1.0, 2.0]), ValueError, "r1 must have shape (3,) or (n, 3), not (2,)"),
        (dict(r2=np.zeros((4, 2))), ValueError, "r2 must have shape (3,) or (n, 3), not (4, 2)"),
        (dict(r1=np.ones((2, 3, 1))), ValueError, "r1 must have shape (3,) or (n, 3), not (2, 3, 1)"),
        (dict(r1=np.ones((2, 3)), r2=np.ones((3, 3))), ValueError, "r1 (2, 3), r2 (3, 3) and tof_s () give different"),
        (dict(r1=np.ones((2, 3)), tof_s=[1.0, 2.0, 3.0]), ValueError, "r1 (2, 3), r2 (3,) and tof_s (3,) give different"),
        (dict(tof_s=np.ones((2, 2))), ValueError, "tof_s must be a scalar or of shape (n,), not (2, 2)"),
        (dict(revs=-1), ValueError, "revs = -1 is not a number of revolutions (0 or more)"),
        (dict(revs=1), ValueError, "branch = 0 with revs >= 1 must be 1 (the smaller semi-major axis) or 2"),
        (dict(revs=1, branch=3), ValueError, "branch = 3 with revs >= 1 must be 1"),
        (dict(branch=-1), ValueError, "branch = -1 must be 0, 1 or 2 (ignored with revs = 0)"),
        (dict(mu=0.0), ValueError, "mu = 0 is not a positive gravitational parameter (km^3/s^2)"),
        (dict(mu=float("nan")), ValueError, "mu = nan is not a positive"),
        (dict(mu=-1), ValueError, "mu = -1 is not a positive"),
        (dict(mu="sun"), TypeError, "mu must be a number, not str"),
        (dict(r1="earth"), TypeError, "r1 must be a position (3,) or positions (n, 3) in km, not str"),
        (dict(revs=1.0), TypeError, "revs must be an integer, not float"),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_bad_input_raises_the_documented_exceptions(kwargs, error, text):
    args = dict(r1=R1, r2=R2, tof_s=250 * DAY) | kwargs
    with pytest.raises(error) as e:
        zelk.lambert(**args)
    assert str(e.value).startswith(text)
