// Flybys and two-body propagation for the trajectory model: small,
// stateless, allocation-free routines.
#pragma once

#include "mga/problem.hpp"

namespace zelk::mga {

// A powered flyby: the periapsis radius rp (km) at which the hyperbolas of
// V-infinity vin and vout (km/s) turn by alpha (rad) together:
//   asin(1/(1 + rp vin^2/mu)) + asin(1/(1 + rp vout^2/mu)) = alpha,
// and its delta-v |sqrt(vout^2 + 2 mu/rp) - sqrt(vin^2 + 2 mu/rp)|.
struct PoweredFlyby {
    double rp = 0.0;
    double dv = 0.0;
};
PoweredFlyby powered_flyby(double vin, double vout, double alpha, double mu) noexcept;
// The same from cos alpha (the evaluator's form: no angle is needed).
PoweredFlyby powered_flyby_cos(double vin, double vout, double cos_alpha, double mu) noexcept;

// An unpowered flyby: the outgoing body-relative velocity for the incoming
// one vin_rel, periapsis rp (km), plane angle gamma (rad), about a body of
// gravitational parameter mu moving at v_body.
Vec3 unpowered_flyby(const Vec3& vin_rel, const Vec3& v_body, double rp, double gamma, double mu) noexcept;

// The state after dt seconds (either sign) on the conic through (r, v)
// about mu: f and g functions with a universal-variable solve. False when
// it does not converge.
bool propagate(const Vec3& r, const Vec3& v, double dt, double mu, Vec3& r_out, Vec3& v_out) noexcept;

}  // namespace zelk::mga
