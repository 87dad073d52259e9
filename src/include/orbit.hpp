// The current orbit: the conic that every orbit operation works on.
//
// Written only by the two-position fit (ORBFIT/ORBFND), the element input
// (ORBIN/URBIN) and the transfer-orbit store (ORBSAV); read by the orbit
// state and output operations. One record per thread, so a scan can
// evaluate transfers on several threads as if each were its own run.
#pragma once

namespace zelk {

struct Orbit {
    double P[3];  // unit vector towards periapsis, reference orientation
    double W[3];  // unit orbit normal, reference orientation
    double tau;   // time from periapsis passage to the epoch (s): M0 / n
    double e;     // eccentricity
    double h;     // specific angular momentum sqrt(gm p), km^2/s
    double p;     // semi-latus rectum a (1 - e^2), km
    double a;     // semi-major axis, km (negative for a hyperbola)
    double n;     // mean motion sqrt(gm / |a|^3), rad/s
};
static_assert(sizeof(Orbit) == 12 * sizeof(double));

extern constinit thread_local Orbit CURORB;

}  // namespace zelk
