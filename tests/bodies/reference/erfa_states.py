#!/usr/bin/env python3
"""Planet states from the Python ERFA binding, the reference of the ERFA
ephemeris tests.

Reads lines "PLANET JD [JD2]" on standard input (the TDB instant JD + JD2,
JD2 0 when left out) and writes, for each, the
heliocentric state in the program's standard coordinates (J2000 ecliptic
and equinox): x y z (km) vx vy vz (km/s). Planets 1, 2, 4 to 8 come from
plan94, the Earth (3) from epv00; the J2000 equator is turned into the
ecliptic about the x axis by the J2000 mean obliquity (obl80 at J2000).
"""
import sys

import erfa
import numpy as np

KM = erfa.DAU / 1000.0
KMS = KM / erfa.DAYSEC
EPS = erfa.obl80(erfa.DJ00, 0.0)
ROT = np.array([[1.0, 0.0, 0.0],
                [0.0, np.cos(EPS), np.sin(EPS)],
                [0.0, -np.sin(EPS), np.cos(EPS)]])

for line in sys.stdin:
    if not line.strip():
        continue
    words = line.split()
    planet, jd = int(words[0]), float(words[1])
    jd2 = float(words[2]) if len(words) > 2 else 0.0
    if planet == 3:
        pvh, _ = erfa.epv00(jd, jd2)
        pos, vel = np.array(pvh["p"]), np.array(pvh["v"])
    else:
        pv = erfa.plan94(jd, jd2, planet)
        pos, vel = np.array(pv["p"]), np.array(pv["v"])
    out = np.concatenate([ROT @ pos * KM, ROT @ vel * KMS])
    print(" ".join("%.17g" % v for v in out))
