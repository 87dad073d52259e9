#!/usr/bin/env python3
"""UTC to TDB with the Python ERFA binding, the reference of the time-scale
tests.

Reads lines "YEAR MONTH DAY HOUR MINUTE SECOND" (a UTC calendar reading) on
standard input and writes for each, in seconds: TAI-UTC (utctai, from the
day's 0h plus the clock reading, so a leap second's day counts SI seconds),
TT-TAI (taitt) and TDB-TT (dtdb at the geocentre, at TT).
"""
import sys
import warnings

import erfa

# Dates before 1960 and after the table's horizon are "dubious" to ERFA; its
# values there are the reference all the same.
warnings.simplefilter("ignore", erfa.ErfaWarning)

for line in sys.stdin:
    if not line.strip():
        continue
    y, mo, d, h, mi, s = (int(v) for v in line.split())
    u1, u2 = erfa.dtf2d("UTC", y, mo, d, h, mi, s)
    a1, a2 = erfa.utctai(u1, u2)
    t1, t2 = erfa.taitt(a1, a2)
    clock = h * 3600.0 + mi * 60.0 + s
    # utctai and taitt keep the first part, the day's 0h, as it was.
    assert a1 == u1 and t1 == a1
    tai_utc = a2 * 86400.0 - clock
    tt_tai = (t2 - a2) * 86400.0
    tdb_tt = erfa.dtdb(t1, t2, 0.0, 0.0, 0.0, 0.0)
    print("%.17g %.17g %.17g" % (tai_utc, tt_tai, tdb_tt))
