#!/usr/bin/env python3
"""An independent evaluator of the GTOP problems Cassini1, Cassini2 and
Messenger, written from their definitions with numpy and written
differently from the library's: the Lambert arcs by bisection on the
universal variable z, the coasts by Kepler's equation in the eccentric (or
hyperbolic) anomaly, the powered flyby's periapsis by bisection.

Reads lines "NAME x1 x2 ..." on standard input and writes one objective
(km/s, 17 significant digits, nan where this evaluator fails) per line; a line "planet P MJD2000" gives the
planet's position and velocity instead (km, km/s).
"""
import math
import sys

import numpy as np

AU = 149597870.66
MU_SUN = 1.32712428e11
DAY = 86400.0

# a (AU); e, i, node, argp, M coefficients (deg) in T centuries from JD 2415019.5.
ELEMENTS = {
    1: (0.38709860, [0.205614210, 2.046e-5, -3.0e-8], [7.00288055555555556, 1.86083333333333333e-3, -1.83333333333333333e-5],
        [47.1459444444444444, 1.18520833333333333, 1.73888888888888889e-4],
        [28.7537527777777778, 0.370280555555555556, 1.20833333333333333e-4],
        [102.279380555555556, 149472.515288888889, 6.38888888888888889e-6]),
    2: (0.72333160, [0.006820690, -4.774e-5, 9.1e-8], [3.39363055555555556, 1.00583333333333333e-3, -9.72222222222222222e-7],
        [75.7796472222222222, 0.89985, 4.1e-4], [54.3841861111111111, 0.508186111111111111, -1.38638888888888889e-3],
        [212.603219444444444, 58517.803875, 1.28605555555555556e-3]),
    3: (1.000000230, [0.016751040, -4.18e-5, -1.26e-7], [0.0], [0.0],
        [101.220833333333333, 1.7191750, 4.52777777777777778e-4, 3.33333333333333333e-6],
        [358.475844444444444, 35999.04975, -1.50277777777777778e-4, -3.33333333333333333e-6]),
    4: (1.5236883990, [0.093312900, 9.2064e-5, -7.7e-8], [1.85033333333333333, -6.75e-4, 1.26111111111111111e-5],
        [48.7864416666666667, 0.770991666666666667, -1.38888888888888889e-6, -5.33333333333333333e-6],
        [285.431761111111111, 1.06976666666666667, 1.3125e-4, 4.13888888888888889e-6],
        [319.529425, 19139.8585, 1.80805555555555556e-4, 1.19444444444444444e-6]),
    7: (19.218140, [0.04634440, -2.658e-5, 7.7e-8], [0.772463888888888889, 6.25277777777777778e-4, 3.95e-5],
        [73.4770972222222222, 0.498667777777777778, 1.31166666666666667e-3],
        [98.0715527777777778, 0.985765, -1.07447222222222222e-3, -6.05555555555555556e-7],
        [72.6488194444444444, 428.379113055555556, 7.88444444444444444e-5, 1.11111111111111111e-9]),
    8: (30.109570, [0.008997040, 6.33e-6, -2.0e-9], [1.77924166666666667, -9.54361111111111111e-3, -9.11111111111111111e-6],
        [130.681358333333333, 1.0989350, 2.49866666666666667e-4, -4.71777777777777778e-6],
        [276.045966666666667, 0.325639444444444444, 1.4095e-4, 4.11333333333333333e-6],
        [37.7306694444444444, 218.461339722222222, -7.03333333333333333e-5]),
    5: (5.2025610, [0.048334750, 1.6418e-4, -4.676e-7, -1.7e-9],
        [1.30873611111111111, -5.69611111111111111e-3, 3.88888888888888889e-6],
        [99.4433861111111111, 1.010530, 3.52222222222222222e-4, -8.51111111111111111e-6],
        [273.277541666666667, 0.599431666666666667, 7.0405e-4, 5.07777777777777778e-6],
        [225.328327777777778, 3034.69202388888889, -7.21588888888888889e-4, 1.78444444444444444e-6]),
    6: (9.5547470, [0.055892320, -3.455e-4, -7.28e-7, 7.4e-10],
        [2.49251944444444444, -3.91888888888888889e-3, -1.54888888888888889e-5, 4.44444444444444444e-8],
        [112.790388888888889, 0.873195138888888889, -1.52180555555555556e-4, -5.30555555555555556e-6],
        [338.307772222222222, 1.08522069444444444, 9.78541666666666667e-4, 9.91666666666666667e-6],
        [175.466216666666667, 1221.55146777777778, -5.01819444444444444e-4, -5.19444444444444444e-6]),
}


def poly(c, t):
    return sum(ck * t ** k for k, ck in enumerate(c))


def planet(p, mjd2000):
    a_au, ce, ci, cn, cw, cm = ELEMENTS[p]
    t = (mjd2000 + 36525.0) / 36525.0
    a = a_au * AU
    e = poly(ce, t)
    inc, node, argp = (math.radians(poly(c, t)) for c in (ci, cn, cw))
    m = math.radians(poly(cm, t)) % (2 * math.pi)
    E = m
    for _ in range(100):  # fixed point then Newton
        E_new = E - (E - e * math.sin(E) - m) / (1 - e * math.cos(E))
        if abs(E_new - E) < 1e-15:
            E = E_new
            break
        E = E_new
    n = math.sqrt(MU_SUN / a ** 3)
    b = math.sqrt(1 - e * e)
    rp = np.array([a * (math.cos(E) - e), a * b * math.sin(E), 0.0])
    vp = np.array([-a * n * math.sin(E), a * b * n * math.cos(E), 0.0]) / (1 - e * math.cos(E))
    def rz(x):
        return np.array([[math.cos(x), -math.sin(x), 0], [math.sin(x), math.cos(x), 0], [0, 0, 1]])
    rot = rz(node) @ np.array([[1, 0, 0], [0, math.cos(inc), -math.sin(inc)], [0, math.sin(inc), math.cos(inc)]]) @ rz(argp)
    return rot @ rp, rot @ vp


def stumpff(z):
    # 1 - cos s as 2 sin^2(s/2): near a whole turn (z near 4 pi^2, a transfer
    # of almost 360 degrees) the difference form loses most of its digits.
    if z > 1e-3:
        s = math.sqrt(z)
        return 2 * math.sin(s / 2) ** 2 / z, (s - math.sin(s)) / s ** 3
    if z < -1e-3:
        s = math.sqrt(-z)
        return 2 * math.sinh(s / 2) ** 2 / -z, (math.sinh(s) - s) / s ** 3
    return 0.5 - z / 24 + z * z / 720 - z ** 3 / 40320, 1 / 6 - z / 120 + z * z / 5040 - z ** 3 / 362880


def lambert(r1, r2, tof, mu):
    """Zero revolutions, prograde, by bisection on z (universal variables)."""
    n1, n2 = np.linalg.norm(r1), np.linalg.norm(r2)
    c = np.cross(r1, r2)
    dth = math.atan2(np.linalg.norm(c), float(np.dot(r1, r2)))
    if c[2] <= 0:
        dth = 2 * math.pi - dth
    # A = sin(dth) sqrt(r1 r2 / (1 - cos dth)), with 1 - cos = 2 sin^2(dth/2).
    A = math.sin(dth) * math.sqrt(n1 * n2 / (2 * math.sin(dth / 2) ** 2))

    # y = r1 + r2 + A (z S - 1) / sqrt(C), with (z S - 1) / sqrt(C) in closed
    # form (-sqrt 2 cos(sqrt(z)/2)), as both parts vanish near a whole turn.
    def y_of(z):
        h = math.cos(math.sqrt(z) / 2) if z >= 0 else math.cosh(math.sqrt(-z) / 2)
        return n1 + n2 - math.sqrt(2.0) * A * h

    def t_of(z):
        C, S = stumpff(z)
        y = y_of(z)
        if y < 0:
            return -math.inf
        return ((y / C) ** 1.5 * S + A * math.sqrt(y)) / math.sqrt(mu)

    hi = 4 * math.pi ** 2 * (1 - 1e-15)
    lo = -4.0
    while t_of(lo) > tof:
        lo *= 2
    for _ in range(300):
        mid = 0.5 * (lo + hi)
        if mid in (lo, hi):
            break
        if t_of(mid) < tof:
            lo = mid
        else:
            hi = mid
    z = 0.5 * (lo + hi)
    y = y_of(z)
    f = 1 - y / n1
    g = A * math.sqrt(y / mu)
    v1 = (r2 - f * r1) / g
    # Near a whole turn r2 - f r1 loses digits: polish v1 by shooting, with
    # Kepler's equation and a Jacobian by differences.
    for _ in range(4):
        miss = coast(r1, v1, tof, mu)[0] - r2
        if np.linalg.norm(miss) < 1e-7:
            break
        J = np.empty((3, 3))
        for k in range(3):
            dv = np.zeros(3)
            dv[k] = 1e-6
            J[:, k] = (coast(r1, v1 + dv, tof, mu)[0] - coast(r1, v1 - dv, tof, mu)[0]) / 2e-6
        v1 = v1 - np.linalg.solve(J, miss)
    r_end, v2 = coast(r1, v1, tof, mu)
    # Orbits so eccentric that z sits within rounding of 4 pi^2 are out of
    # this method's reach.
    if np.linalg.norm(r_end - r2) > 1e-6 * n2:
        raise ValueError("no arc")
    return v1, v2


def coast(r, v, dt, mu):
    """Kepler's equation in the eccentric or hyperbolic anomaly."""
    rn = np.linalg.norm(r)
    energy = float(np.dot(v, v)) / 2 - mu / rn
    a = -mu / (2 * energy)
    sigma = float(np.dot(r, v))
    if a > 0:
        n = math.sqrt(mu / a ** 3)
        ecosE0, esinE0 = 1 - rn / a, sigma / math.sqrt(mu * a)
        E0 = math.atan2(esinE0, ecosE0)
        e = math.hypot(ecosE0, esinE0)
        M = E0 - esinE0 + n * dt
        E = M
        for _ in range(100):
            E_new = E - (E - e * math.sin(E) - M) / (1 - e * math.cos(E))
            if abs(E_new - E) < 1e-14:
                E = E_new
                break
            E = E_new
        dE = E - E0
        f = 1 - a / rn * (1 - math.cos(dE))
        g = dt - (dE - math.sin(dE)) / n
        r2 = f * r + g * v
        r2n = np.linalg.norm(r2)
        fd = -math.sqrt(mu * a) * math.sin(dE) / (r2n * rn)
        gd = 1 - a / r2n * (1 - math.cos(dE))
        return r2, fd * r + gd * v
    aa = -a
    n = math.sqrt(mu / aa ** 3)
    ecoshH0, esinhH0 = 1 + rn / aa, sigma / math.sqrt(mu * aa)
    e = math.sqrt(ecoshH0 ** 2 - esinhH0 ** 2)
    H0 = math.asinh(esinhH0 / e)
    M = e * math.sinh(H0) - H0 + n * dt
    H = math.asinh(M / e)
    for _ in range(200):
        H_new = H - (e * math.sinh(H) - H - M) / (e * math.cosh(H) - 1)
        if abs(H_new - H) < 1e-14:
            H = H_new
            break
        H = H_new
    dH = H - H0
    f = 1 - aa / rn * (math.cosh(dH) - 1)
    g = dt - (math.sinh(dH) - dH) / n
    r2 = f * r + g * v
    r2n = np.linalg.norm(r2)
    fd = -math.sqrt(mu * aa) * math.sinh(dH) / (r2n * rn)
    gd = 1 - aa / r2n * (math.cosh(dH) - 1)
    return r2, fd * r + gd * v


def powered(vin, vout, mu):
    a, b = np.linalg.norm(vin), np.linalg.norm(vout)
    alpha = math.acos(max(-1.0, min(1.0, float(np.dot(vin, vout)) / (a * b))))
    g = lambda rp: math.asin(1 / (1 + rp * a * a / mu)) + math.asin(1 / (1 + rp * b * b / mu)) - alpha
    lo, hi = 0.0, 1.0
    while g(hi) > 0:
        hi *= 2
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if g(mid) > 0:
            lo = mid
        else:
            hi = mid
    rp = 0.5 * (lo + hi)
    return rp, abs(math.sqrt(b * b + 2 * mu / rp) - math.sqrt(a * a + 2 * mu / rp))


def cassini1(x):
    seq = [3, 2, 2, 3, 5, 6]
    mu = {2: 324860.0, 3: 398601.19, 5: 126.7e6, 6: 37.9e6}
    limit = {2: (6351.8, 0.01), 3: (6778.1, 0.01), 5: (600000.0, 0.001)}
    t = np.cumsum(x)
    st = [planet(p, d) for p, d in zip(seq, t)]
    arcs = [lambert(st[k][0], st[k + 1][0], x[k + 1] * DAY, MU_SUN) for k in range(5)]
    total = np.linalg.norm(arcs[0][0] - st[0][1])
    for k in range(1, 5):
        rp, dv = powered(arcs[k - 1][1] - st[k][1], arcs[k][0] - st[k][1], mu[seq[k]])
        lim, coef = limit[seq[k]]
        total += dv + (coef * (lim - rp) if rp < lim else 0.0)
    v = np.linalg.norm(arcs[4][1] - st[5][1])
    rp, e = 108950.0, 0.98
    return total + abs(math.sqrt(v * v + 2 * mu[6] / rp) - math.sqrt(mu[6] * (1 + e) / rp))


def mga1dsm(seq, mus, radii, x):
    n = len(seq)
    L = n - 1
    t0, vinf, u, vv = x[:4]
    T = x[4:4 + L]
    eta = x[4 + L:4 + 2 * L]
    rp = x[4 + 2 * L:4 + 3 * L - 1]
    gam = x[4 + 3 * L - 1:]
    r, v = planet(seq[0], t0)
    i = v / np.linalg.norm(v)
    k = np.cross(r, v)
    k /= np.linalg.norm(k)
    j = np.cross(k, i)
    th, ph = 2 * math.pi * u, math.acos(2 * vv - 1) - math.pi / 2
    v = v + vinf * (math.cos(th) * math.cos(ph) * i + math.sin(th) * math.cos(ph) * j + math.sin(ph) * k)
    total, date = vinf, t0
    for leg in range(L):
        rd, vd = coast(r, v, eta[leg] * T[leg] * DAY, MU_SUN)
        date += T[leg]
        rn, vn = planet(seq[leg + 1], date)
        v1, v2 = lambert(rd, rn, (1 - eta[leg]) * T[leg] * DAY, MU_SUN)
        total += np.linalg.norm(v1 - vd)
        vr = v2 - vn
        if leg == L - 1:
            return total + np.linalg.norm(vr)
        p = seq[leg + 1]
        e = 1 + rp[leg] * radii[p] * float(np.dot(vr, vr)) / mus[p]
        beta = 2 * math.asin(1 / e)
        ix = vr / np.linalg.norm(vr)
        iy = np.cross(ix, vn / np.linalg.norm(vn))
        iy /= np.linalg.norm(iy)
        iz = np.cross(ix, iy)
        vout = np.linalg.norm(vr) * (math.cos(beta) * ix + math.cos(gam[leg]) * math.sin(beta) * iy +
                                     math.sin(gam[leg]) * math.sin(beta) * iz)
        r, v = rn, vn + vout


MUS = {1: 22321.0, 2: 324860.0, 3: 398601.19, 5: 126.7e6, 6: 0.37939519708830e8}
RADII = {1: 2440.0, 2: 6052.0, 3: 6378.0, 5: 71492.0, 6: 60330.0}

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    x = [float(w) for w in words[1:]]
    if words[0] == "planet":
        r, v = planet(int(x[0]), x[1])
        print(" ".join("%.17g" % c for c in list(r) + list(v)))
        continue
    try:
        if words[0] == "cassini1":
            value = cassini1(np.array(x))
        elif words[0] == "cassini2":
            value = mga1dsm([3, 2, 2, 3, 5, 6], MUS, RADII, x)
        else:
            value = mga1dsm([3, 3, 2, 2, 1], MUS, RADII, x)
    except (ValueError, OverflowError, ZeroDivisionError, np.linalg.LinAlgError):
        value = math.nan  # this evaluator cannot take the vector
    print("%.17g" % value)
