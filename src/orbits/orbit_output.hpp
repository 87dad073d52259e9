// Orbit output conversion: the current orbit CURORB as an element array of a
// chosen set, variant, frame and units, at the epoch or a time after it.
//
// The element type codes are those of ORBIN (orbits/orbit_input.hpp), sets 1
// to 3; set 4 is input only.
#pragma once

#include <cstdint>

#include "include/orbit.hpp"

namespace zelk {

// Writes the current orbit into orb (6 values; degrees, km, s, km/s, C3 in
// km2/s2) as elements of type itype at the orbit epoch.
// Notes:
//   1) Works on a private copy of CURORB: the time offset, the J2 drift of
//      the orientation to the true anomaly (J2OUT) and the frame rotations
//      never reach the current orbit.
//   2) Angles come out normalised: node angle, argument and longitude of
//      periapsis in -180..180 degrees; longitudes, right ascensions and
//      azimuths in 0..360. Mean and true anomalies keep whole revolutions.
//   3) Near-equatorial orbits (inclination within 1e-4 rad, held in single
//      precision as 9.999999747378752e-05, of 0 or 180 degrees) give node
//      angle 0 and in E5 the angle of periapsis from the x axis, whatever
//      the ten-thousands digit; for a retrograde orbit it is measured about
//      -z, in the sense of the motion, so that ORBIN reads back the same
//      periapsis.
//   4) Frame digit 4 (equator and prime meridian of date) turns the
//      orientation with the body's rotation over the time offset; set 2
//      velocities are then relative to the rotating body.
//   5) Set digit 0 writes six zeros and nothing else; set digits 5 to 9
//      leave orb as it was.
//   6) Fatal, through ERROUT:
//        " Orbout: central body has no gravity"            gm <= 0
//        " Orbout: radius of periapsis is negative or 0"   p/(1+e) <= 0
//        " Orbout: period undefined for hyperbola"
//        " Orbout: hyperbolic elements requested for an ellipse"
//        " Orbout: azimuth undefined"   |cos i / cos(site latitude)| > 1
//        " Orbout: bad output flag"     set 3, thousands digit above 4
//                                       without ten-thousands digit 3
//        " Orbout: launch/arrival option illegal"   set 4
//      and those of CTRANS (frame digit 9) and FKEPLR.
//   7) Set 2 far out on a near-rectilinear conic takes position and
//      velocity from the eccentric anomaly, as the orbit state does there
//      (mechanics/orbit_state.hpp, Note 3).
void ORBOUT(double orb[6], std::int32_t itype);

// As ORBOUT in the caller's units (angle in degrees, length in km, time in
// s, velocity in km/s per unit; see URBIN).
void URBOUT(double orb[6], std::int32_t itype, const double units[4]);

// As ORBOUT at dt seconds after the orbit epoch (osculating elements there).
void OSCOUT(double orb[6], std::int32_t itype, double dt);

// As OSCOUT in the caller's units.
void USCOUT(double orb[6], std::int32_t itype, double dt, const double units[4]);

// Unit radial vector u and velocity v (km/s) at true anomaly nu on the
// orbit w (an output conversion's working copy, about the central body):
// u is w's periapsis direction P turned about its normal W by nu,
// v = W x ((gm/h) u + (e gm/h) P).
void VELORB(double u[3], double v[3], double nu, const Orbit& w);

// x when |x| <= pi, else x - 2 pi sign(x): in -pi..pi for |x| < 3 pi.
double ANG180(double x);

}  // namespace zelk
