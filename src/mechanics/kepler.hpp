// Kepler's equation and anomaly conversions for elliptic and hyperbolic
// orbits.
#pragma once

#include <string_view>

namespace zelk {

// Anomaly of one kind from an anomaly of another kind on a conic.
//
//   Given:    outkind  text    kind of the result: "mean", "ecc" or "true"
//             e        double  eccentricity (e >= 0, e /= 1)
//             x        double  anomaly of kind inkind (radians)
//             inkind   text    kind of x: "mean", "ecc" or "true"
//   Returned: (value)  double  anomaly of kind outkind (radians)
//
//   Notes:
//   1) A kind is compared on its first four characters after lowering A-Z,
//      blank-padded: "MEAN", "Ecc", "true anomaly" are accepted, "eccentric"
//      (whose first four characters are "ecce") is not.
//   2) For a hyperbola the mean anomaly is M = e sinh F - F and the
//      "eccentric" anomaly is the hyperbolic anomaly F; both are unbounded.
//   3) For an ellipse x is reduced to -pi..pi by a truncated remainder and
//      the whole revolutions removed are added back to the result, so
//      FKEPLR("true", e, E + 2pi, "ecc") = FKEPLR("true", e, E, "ecc") + 2pi.
//   4) e = 0 returns x unchanged for every pair of kinds.
//   5) Kepler's equation is solved by Newton's method from a cube-root
//      (small anomaly) or logarithmic (large hyperbolic anomaly) starter, at
//      most 20 steps, until the step is at most 2e-7 (single precision) of
//      the iterate. Near periapsis the mean anomaly and the derivative are
//      formed with series of (E - sin E) and (1 - cos E), so that nothing
//      cancels when e is close to 1.
//   6) Fatal (ERROUT), checked in this order:
//        " Fkeplr: bad output flag--" + the four lower-cased characters
//        " Fkeplr: bad input flag--"  + the four lower-cased characters
//        " Fkeplr: eccentricity < 0"
//        " Fkeplr: eccentricity = 1"
//      and during the conversion " Fkeplr: too many iterations" and
//      " ATANH: abs(arg)>1" (a true anomaly outside the asymptotes).
//   7) Traced as "fkeplr" (arguments and result); the conversion steps write
//      their names and results when the global trace flag is on.
double FKEPLR(std::string_view outkind, double e, double x, std::string_view inkind);

// Inverse hyperbolic tangent, 1/2 ln((1 + x)/(1 - x)).
// Fatal " ATANH: abs(arg)>1" when |x| >= 1 (also at |x| = 1).
double ATANH(double x);

}  // namespace zelk
