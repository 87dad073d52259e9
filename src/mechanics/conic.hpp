// Two-body conics: Cartesian state <-> classical elements.
//
// Elements, always in this order: semi-major axis a (length units; > 0
// ellipse, < 0 hyperbola, 0 parabola), eccentricity e, inclination i (0..pi),
// longitude of the ascending node (0..2pi), argument of periapsis (0..2pi)
// and mean anomaly M. Angles in radians, in the frame of the state vector
// (its x-y plane is the reference plane, its x axis the reference
// direction). The state is position then velocity in any consistent units
// with gm to match (the system uses km, km/s, km^3/s^2).
//
// Mean anomaly: ellipse M = E - e sin E (0 <= M < 2pi); hyperbola
// M = e sinh F - F (negative before periapsis); parabola Barker's quantity
// (3 p D + D^3)/6 with D = sqrt(p) tan(nu/2), which is sqrt(gm) times the
// time since periapsis.
#pragma once

#include <string_view>

namespace zelk {

// Classical elements from a Cartesian state.
//
//   Given:    gm     double     gravitational parameter (> 0)
//             state  double[6]  position, velocity (not changed)
//   Returned: a, e, i, node, argp, M   the elements (see above)
//
//   Notes:
//   1) e <= 1e-16 counts as circular: the periapsis is put at the ascending
//      node, or on the x axis for an equatorial orbit, and argp = 0.
//   2) Equatorial orbits (|W_z| = 1, W the unit angular momentum): node = 0
//      and argp is the longitude of periapsis from the x axis, also for the
//      retrograde case i = pi.
//   3) 2/r - v^2/gm exactly 0 gives a = 0 and the Barker quantity as M.
//   4) Rectilinear motion (R x V = 0): e = 1, argp = 0, M = 0, node = the
//      azimuth of R, i = arcsin(R_z/r) (plus pi when negative); a = 1/alpha.
//   5) Fatal: " CONIC: GM is zero" (gm <= 0), " CONIC: Radius is zero",
//      and for hyperbolas the range error of ATANH. Traced as "conic".
void CONIC(double& a, double& e, double& i, double& node, double& argp, double& M, double gm, const double state[6]);

// Cartesian state from classical elements with mean anomaly.
//
//   Given:    gm, a, e, i, node, argp, M   (see above; e /= 1)
//   Returned: state  double[6]  position, velocity
//
//   Notes:
//   1) The true anomaly comes from KEPLER("true", e, M, "mean"); for an
//      ellipse whole revolutions of M are kept, so the state is periodic in M.
//   2) Fatal: the errors of FKEPLR (so e = 1 stops with
//      " Fkeplr: eccentricity = 1") and of TAXYZ. Traced as "cartes".
void CARTES(double state[6], double gm, double a, double e, double i, double node, double argp, double M);

// Cartesian state from classical elements with true anomaly nu.
//
//   Given:    gm, a, e, i, node, argp  (see above)
//             nu     double     true anomaly (radians)
//   Returned: state  double[6]  position, velocity
//
//   Notes:
//   1) p = (1 - e^2) a; the perifocal position and velocity are rotated by
//      argp about z, i about x and node about z (active rotations).
//   2) Fatal "0taxyz: e=1" for e = 1 (a parabola has no usable a).
//      Traced as "taxyz".
void TAXYZ(double state[6], double gm, double a, double e, double i, double node, double argp, double nu);

namespace conic_detail {

// True when CONIC of (gm, state) cannot stop: gm > 0, a non-zero position
// and alpha = 2/r - v^2/gm > 0 as CONIC forms them, so that a = 1/alpha is
// positive (or 0 when alpha overflows) and the hyperbolic branch with its
// ATANH is not taken. False for anything else (NaN included).
bool cannot_stop(double gm, const double state[6]);

// CONIC without its trace entry and exit and with the vector operations'
// trace lines held back: elements(6) <- a, e, i, node, argp, M of (gm, state),
// the same bits as CONIC. For callers that form the elements later than the
// state and must not trace them then; meant for states that pass
// cannot_stop.
void quiet_conic(double elements[6], double gm, const double state[6]);

}  // namespace conic_detail

// FKEPLR under its own trace name "kepler": anomaly of kind outkind from x
// of kind inkind on a conic of eccentricity e.
double KEPLER(std::string_view outkind, double e, double x, std::string_view inkind);

}  // namespace zelk
