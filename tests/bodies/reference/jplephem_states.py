#!/usr/bin/env python3
"""States from an SPK kernel read by jplephem, the reference of the SPK
reader tests.

Usage: jplephem_states.py KERNEL, then lines "TARGET CENTER JD" on standard
input; writes for each the state of TARGET relative to CENTER in the
J2000 equator frame: x y z (km) vx vy vz (km/s). A pair that is not one segment
is chained through the segments' centres down to a common one.
"""
import sys

import numpy as np
from jplephem.spk import SPK

kernel = SPK.open(sys.argv[1])
centre_of = {}
for segment in kernel.segments:
    centre_of.setdefault(segment.target, segment.center)


def chain(body):
    """The bodies from `body` down its centres."""
    bodies = [body]
    while bodies[-1] in centre_of and len(bodies) < 16:
        bodies.append(centre_of[bodies[-1]])
    return bodies


# ECLIPJ2000 (NAIF frame 17) into the J2000 equator: about x by the J2000
# obliquity of 84381.448 arcseconds.
EPS = np.radians(84381.448 / 3600.0)
FROM_ECLIPTIC = np.array([[1.0, 0.0, 0.0],
                          [0.0, np.cos(EPS), -np.sin(EPS)],
                          [0.0, np.sin(EPS), np.cos(EPS)]])


def segment_state(target, jd):
    segment = kernel[centre_of[target], target]
    if segment.data_type == 3:
        s = segment.compute(jd)  # position and velocity, km and km/s
        p, v = s[:3], s[3:]
    else:
        p, v = segment.compute_and_differentiate(jd)  # km and km/day
        v = v / 86400.0
    if segment.frame == 17:
        p, v = FROM_ECLIPTIC @ p, FROM_ECLIPTIC @ v
    return np.concatenate([p, v])


def state(target, center, jd):
    a, b = chain(target), chain(center)
    common = next(x for x in a if x in b)
    total = np.zeros(6)
    for body in a[:a.index(common)]:
        total += segment_state(body, jd)
    for body in b[:b.index(common)]:
        total -= segment_state(body, jd)
    return total


for line in sys.stdin:
    if not line.strip():
        continue
    target, center, jd = line.split()
    out = state(int(target), int(center), float(jd))
    print(" ".join("%.17g" % v for v in out))
kernel.close()
