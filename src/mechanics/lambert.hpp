// Lambert's problem in scalar form: the conic through two points at radii
// r1 and r2, a transfer angle theta apart, flown in a time tf with a given
// number of complete revolutions.
//
// Method: the normalised variables of Lancaster and Blanchard as refined by
// R. H. Gooding (Celestial Mechanics 48, 1990): geometry parameter lambda,
// free variable x (-1 < x < 1 ellipse, x = 1 parabola, x > 1 hyperbola) and
// normalised time T(x) = sqrt(8 gm / s^3) tf, solved by Newton's method.
#pragma once

#include <cstdint>

namespace zelk {

// LAMBRT: the transfer conic.
//   Given:    r1, r2   radii of the two points (length units, > 0)
//             theta    transfer angle, radians; 0..pi is the short way,
//                      negative or above pi the long way round
//             tf       time of flight (time units, > 0)
//             nrev     complete revolutions; for |nrev| >= 1 the sign picks
//                      one of the two solutions (Note 2)
//             gm       gravitational parameter (length^3/time^2, > 0)
//   Returned: result   (a, e, nu1): semi-major axis (negative for a
//                      hyperbola), eccentricity, true anomaly at r1 (radians,
//                      -pi..pi); (0, 0, 0) when no solution is found (Note 1)
//   Notes:
//   1) Soft failures return (0, 0, 0) and write one trace line: no
//      convergence (" failed to converge"), an exactly parabolic solution
//      (" parabolic"), a multi-revolution time below the least time of that
//      many revolutions (" too many revs"). Fatal: " Lambrt error: gm=0",
//      " Lambrt error: r1 or r2=0", " Lambrt error: tf<=0".
//   2) The Newton iteration starts at x = 1.5 for a hyperbolic
//      zero-revolution time and at x = 0 otherwise; for multiple
//      revolutions at 1/(2N+1) when nrev > 0 and at 0 when nrev < 0.
//   3) Near the parabola the time function carries rounding noise of about
//      1e-13 and the residual can stall above the convergence tolerances;
//      after the pass limit the iterate with the smallest relative residual
//      is taken when that residual is at most 1e-11.
//   4) The working state (lambda, N, E, y, z, d) is per thread.
void LAMBRT(double result[3], double r1, double r2, double theta, double tf, std::int32_t nrev, double gm);

// TTLM: normalised time T(x) for the geometry of the last LAMBRT call; leaves
// E = x^2 - 1, y, z and d for the same x in the working state.
double TTLM(double x);

// DTDXLM: dT/dx at x, given t = TTLM(x) evaluated immediately before.
//   Note: at x = 1 exactly the series form is 0/0; its limit
//   -0.8 (1 - lambda^5) is returned.
void DTDXLM(double& dtdx, double x, double t);

}  // namespace zelk
