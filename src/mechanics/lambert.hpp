// Lambert's problem in scalar form: the conic through two points at radii
// r1 and r2, a transfer angle theta apart, flown in a time tf with a given
// number of complete revolutions.
//
// Method: the normalised variables of Lancaster and Blanchard as refined by
// R. H. Gooding (Celestial Mechanics 48, 1990): geometry parameter lambda,
// free variable x (-1 < x < 1 ellipse, x = 1 parabola, x > 1 hyperbola) and
// normalised time T(x) = sqrt(8 gm / s^3) tf, solved by Newton's method.
// Near the parabola T is summed from its series in E = x^2 - 1, as Gooding
// does, and for short chords the closed form is written without the
// differences that cancel as lambda -> +-1.
#pragma once

#include <cstdint>

namespace zelk {

// The two points of a problem as the solver takes them.
struct LambertPoints {
    double r1 = 0.0, r2 = 0.0;  // radii (length units, > 0)
    double theta = 0.0;         // transfer angle, radians (0..pi short way)
    // 4 r1 r2 sin^2(theta/2) = chord^2 - (r1 - r2)^2, the part of the chord
    // across the radii: the chord of a short chord and the conic taken from
    // the solution (LAMBRT Notes 4 and 5) come from it.
    double h2 = 0.0;
};

// The points of LAMBRT's scalar inputs, h2 from sin(theta/2).
LambertPoints lambert_points(double r1, double r2, double theta);

// The normalised geometry: what TTLM and DTDXLM need besides x.
struct LambertGeometry {
    double lam = 0.0;     // lambda, signed: negative for the long way round
    double lam2 = 0.0;    // lambda^2 = 1 - c/s
    double lam3 = 0.0;    // lambda^3
    double lam5 = 0.0;    // lambda^5
    double omlam2 = 0.0;  // 1 - lambda^2 = c/s, formed directly
    double rn = 0.0;      // N = |nrev|, as a double
    // A short chord, c^2 < r1 r2 / 16 (LAMBRT Note 5): the chord from h2
    // and the cancellation-free closed form.
    bool short_chord = false;
};

// The geometry LAMBRT forms for these points and revolutions; c and s (the
// chord and the semi-perimeter) are returned too when asked for.
LambertGeometry lambert_geometry(const LambertPoints& points, std::int32_t nrev, double* c = nullptr,
                                 double* s = nullptr);

// What TTLM leaves for DTDXLM: E = x^2 - 1 and, from the closed form, y =
// sqrt(1 + lambda^2 E), z = sqrt(|E|) and the angle-like term d; from the
// series, dT/dE.
struct LambertTerms {
    double E = 0.0, y = 0.0, z = 0.0, d = 0.0;
    double dtde = 0.0;
};

// TTLM: normalised time T(x) for the geometry g.
//   Notes:
//   1) With N = 0 and |1 - x| <= 0.1 T is the series
//        T = 4 sum_j (-1)^j c_j E^j (1 - lambda^(2j+3)) / (2j + 3),
//        c_j = (1/2)(3/4)...((2j-1)/(2j)),
//      summed until the terms no longer count, with 1 - lambda^(2j+3)
//      formed without cancellation; at x = 1 it is (4/3)(1 - lambda^3).
//   2) Otherwise T = 2 (x - lambda y - d/z)/E, d = ln(f + g) for E >= 0
//      and atan2(f, g) (+pi when negative) + N pi for E < 0, with f = z (y -
//      lambda x), g = x y - lambda E. For a short chord y, y - lambda x,
//      x - lambda y and g are formed from 1 - lambda^2 directly.
double TTLM(const LambertGeometry& g, double x, LambertTerms& terms);
double TTLM(const LambertGeometry& g, double x);

// DTDXLM: dT/dx at x, given t = TTLM(g, x, terms) for the same x.
//   Series region: 2 x dT/dE (-0.8 (1 - lambda^5) at x = 1); otherwise
//   -(3 x t - 4 + 4 lambda^3 x / y)/E.
void DTDXLM(double& dtdx, const LambertGeometry& g, double x, double t, const LambertTerms& terms);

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
//      convergence (" failed to converge"), a solution that no conic with
//      p > 0 describes (" parabolic"), a multi-revolution time below the
//      least time of that many revolutions (" too many revs"). Fatal:
//      " Lambrt error: gm=0", " Lambrt error: r1 or r2=0",
//      " Lambrt error: tf<=0".
//   2) The Newton iteration starts at x = 1.5 for a hyperbolic
//      zero-revolution time and at x = 0 otherwise; for multiple
//      revolutions at 1/(2N+1) when nrev > 0 and at 0 when nrev < 0.
//   3) Converged when the relative residual of T is at most 1e-17, or below
//      1e-14 and no smaller than the one before. After 25 passes (100 when
//      no iterate came within 1e-11) the iterate with the smallest residual
//      is taken when that residual is at most 1e-11. A zero-revolution
//      problem always has a solution: when Newton's method has not found
//      it, bisection on the decreasing T(x) does, to the rounding of x.
//   4) Near the parabola (|1 - x| <= 0.1, no revolutions), for a short
//      chord (Note 5) and for a near-rectilinear conic (|1 - e^2| < 1/2048)
//      the conic is taken from the solution itself: p from the transverse
//      velocity, 1 - e^2 = p/a, the anomalies from the radial and
//      transverse velocities at r1. A solution whose eccentricity rounds to
//      1 is returned as the ellipse one unit in the last place below 1,
//      with a = p/(1 - e^2). Elsewhere e and the anomaly come from e cos E1
//      and e sin E1, and from the solution itself only where those give no
//      conic (a very fast hyperbola, where their squares cancel to e = 1).
//   5) The chord is sqrt(|r1^2 + r2^2 - 2 r1 r2 cos theta|) unless that is
//      short (below sqrt(r1 r2)/4: the radii nearly equal and theta within
//      about 0.25 of 0 or 2 pi), where cos theta would cost 1/theta^2 units
//      in the last place; a short chord is sqrt((r1 - r2)^2 + h2).
void LAMBRT(double result[3], double r1, double r2, double theta, double tf, std::int32_t nrev, double gm);

// The conic handed on to the orbit fit.
struct LambertConic {
    double a = 0.0, e = 0.0, nu1 = 0.0;  // LAMBRT's result
    // The conic taken from the solution itself (LAMBRT Note 4): p and the
    // eccentric (hyperbolic) anomaly at r1 are then set, and a is the
    // solution's semi-major axis s / (2 (1 - x^2)) (or p/(1 - e^2) when e
    // was moved off 1). Otherwise only a, e, nu1, and p is a (1 - e^2).
    bool from_solution = false;
    double p = 0.0;
    double anomaly1 = 0.0;
};

// LAMBRT for points the caller has formed (the orbit fit forms h2 from the
// position vectors); the same checks, trace (under "lambrt") and result.
// Returns false on a soft failure (conic all zeros).
bool lambert_conic(LambertConic& conic, const LambertPoints& points, double tf, std::int32_t nrev, double gm);

}  // namespace zelk
