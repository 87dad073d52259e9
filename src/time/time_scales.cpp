#include "time/time_scales.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#ifdef ZELK_HAVE_ERFA
#include <erfa.h>
#endif

namespace zelk {

namespace {

// From `jd` (0h UTC of the first day of a month) until the next step,
// TAI - UTC = offset + (date - jd) * rate seconds (rate 0 from 1972).
struct LeapStep {
    double jd;
    double offset;
    double rate;  // s/day
};

#ifdef ZELK_HAVE_ERFA

// ERFA's table as steps. Its entries begin on the first day of a month, so
// the first day of every month from 1960 is asked, up to the year eraDat
// calls dubious (its release year + 5): beyond that no step can be known.
std::vector<LeapStep> read_leap_table() {
    std::vector<LeapStep> steps;
    for (int year = 1960;; ++year) {
        for (int month = 1; month <= 12; ++month) {
            double at_0h = 0.0, at_24h = 0.0, mjd0 = 0.0, mjd = 0.0;
            const int status = eraDat(year, month, 1, 0.0, &at_0h);
            if (status != 0) return steps;
            eraDat(year, month, 1, 1.0, &at_24h);
            eraCal2jd(year, month, 1, &mjd0, &mjd);
            const LeapStep step{mjd0 + mjd, at_0h, at_24h - at_0h};
            if (!steps.empty()) {
                const LeapStep& last = steps.back();
                const double carried = last.offset + (step.jd - last.jd) * last.rate;
                if (std::fabs(carried - step.offset) < 1e-9 && std::fabs(last.rate - step.rate) < 1e-12) continue;
            }
            steps.push_back(step);
        }
    }
}

const std::vector<LeapStep>& leap_table() {
    static const std::vector<LeapStep> steps = read_leap_table();
    return steps;
}

#endif

}  // namespace

#ifdef ZELK_HAVE_ERFA

bool leap_seconds_available() { return true; }

double tai_minus_utc(double jd) {
    const std::vector<LeapStep>& steps = leap_table();
    if (steps.empty() || !(jd >= steps.front().jd)) return 0.0;  // before 1960 (or NaN)
    // Most dates are after the last step; the rest are found by bisection.
    auto at = steps.end() - 1;
    if (jd < at->jd)
        at = std::upper_bound(steps.begin(), steps.end(), jd, [](double d, const LeapStep& s) { return d < s.jd; }) - 1;
    return at->offset + (jd - at->jd) * at->rate;
}

// ERFA's full series at the geocentre: with u = v = 0 the observer's
// terms vanish, so the time of day given (the TT one, for UT1) and the
// longitude change nothing.
double tdb_minus_tt(double jd, double jd2) {
    const double day = std::fmod(std::fmod(jd + 0.5, 1.0) + jd2, 1.0);
    return eraDtdb(jd, jd2, day < 0.0 ? day + 1.0 : day, 0.0, 0.0, 0.0);
}

#else

bool leap_seconds_available() { return false; }
double tai_minus_utc(double) { return std::numeric_limits<double>::quiet_NaN(); }

namespace {

// The series' terms in the Earth's mean anomaly g = 6283.075849991 t +
// 6.240054195 (t in Julian millennia from J2000): 1656.7 microseconds in
// sin g, 13.8 in sin(2g + kPhase2) and 102.2 t in sin(g + kPhase1), all
// from one sine and cosine; and 22.4 at the Earth-Jupiter synodic
// frequency.
const double kPhase1 = 4.249032005 - 6.240054195;
const double kPhase2 = 6.196904410 - 2 * 6.240054195;
const double kCos1 = std::cos(kPhase1), kSin1 = std::sin(kPhase1);
const double kCos2 = std::cos(kPhase2), kSin2 = std::sin(kPhase2);

}  // namespace

// Without ERFA, the four leading terms of the series.
double tdb_minus_tt(double jd, double jd2) {
    const double t = ((jd - 2451545.0) + jd2) / 365250.0;
    const double g = 6283.075849991 * t + 6.240054195;
    const double s = std::sin(g), c = std::cos(g);
    const double s2 = 2 * s * c, c2 = (c - s) * (c + s);
    return 1656.674564e-6 * s + 13.839792e-6 * (s2 * kCos2 + c2 * kSin2) + 102.156724e-6 * t * (s * kCos1 + c * kSin1) +
           22.417471e-6 * std::sin(5753.384884897 * t + 4.296977442);
}

#endif

// The series is read at TT, kept in two parts so that the 69 s are not
// rounded into the date.
double tdb_minus_utc(double jd) {
    const double tt_minus_utc = tai_minus_utc(jd) + kTtMinusTai;
    return tt_minus_utc + tdb_minus_tt(jd, tt_minus_utc / 86400.0);
}

}  // namespace zelk
