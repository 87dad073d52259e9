// Time scales of the accurate ephemerides. The program's dates are UTC; the
// ERFA planetary theories and the SPK kernels take TDB, so a state is read
// at
//
//   TDB = UTC + (TAI - UTC) + 32.184 s + (TDB - TT).
//
// Given (all functions):
//   jd  double  Julian date of UTC (of TT, for tdb_minus_tt, which takes
//               it in two parts jd + jd2): days of 86400 s from the
//               calendar fields, as CALNDR makes them
// Returned: seconds.
// Notes:
//   1) A UTC Julian date is the calendar reading it stands for: on a day
//      that ends with a leap second, 12:00:00 is JD .0 of that day and
//      43200 s after its 0h. ERFA's quasi-Julian dates stretch such a day
//      over 86401 s instead; both agree on every other day and at every
//      0h. The leap second itself (23:59:60) has no date of its own.
//   2) TAI - UTC comes from ERFA's leap-second table (eraDat), read once
//      on first use: the whole seconds from 1972 and the drifting offsets
//      of 1960 to 1971. Before 1960 January 1, where UTC is not defined, it
//      is 0, as ERFA gives it (TT - UTC = 32.184 s, a step of 0.94 s at
//      1960); after the table's last step it keeps the last value (37 s
//      from 2017 with ERFA 2.0.0), as ERFA does, until an ERFA that knows
//      the next leap second is installed.
//   3) TDB - TT is ERFA's full series (eraDtdb, Fairhead and Bretagnon
//      1990 with later terms) at the geocentre, read at TT: about 2
//      microseconds a date. A build without ERFA has only its four leading
//      terms (within 25 microseconds of it from 1000 to 3000, 0.75 m of the
//      Earth's motion), and no leap seconds to use them with.
//   4) Without ERFA (leap_seconds_available() false) tai_minus_utc and
//      tdb_minus_utc give NaN.
#pragma once

namespace zelk {

inline constexpr double kTtMinusTai = 32.184;  // s

bool leap_seconds_available();

double tai_minus_utc(double jd);
double tdb_minus_tt(double jd, double jd2 = 0.0);

// TDB - UTC: (TAI - UTC) + 32.184 s + (TDB - TT).
double tdb_minus_utc(double jd);

}  // namespace zelk
