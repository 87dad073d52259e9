// Coordinate transformations between the frames and forms of the system.
//
// A coordinate code c (32-bit signed integer) names a frame and a form:
//   frame digit u = |c| mod 10, form digit t = (|c| / 10) mod 10, higher
//   digits ignored, sign s = -1 when c < 0.
//   t: 0 spherical (magnitude, latitude deg, longitude deg 0..360)
//      1 Cartesian;  2 cylindrical (rho, z, longitude deg);  3..9 Cartesian
//   u: 0 standard coordinates (x J2000 equinox, z J2000 ecliptic pole)
//      1 Earth equator and equinox of B1950
//      2 central body's equator and equinox of epoch
//      3 central body's equator and prime meridian of epoch
//      4 galactic
//      5 Earth equator and equinox of J2000
//      6 Earth ecliptic and equinox of B1950
//      7 c >= 0: central body's orbit plane and equinox of epoch
//        c <  0: central body's equator and its crossing of the Earth's
//                J2000 equator (the J2000 equinox for the Earth)
//      8 Earth ecliptic and equinox of J2000 (the same as 0)
//      9 invalid
// The central-body frames (2, 3, 7) are those of CENBOD, so they follow the
// last CPLANN. With c < 0 the central body's pole and equinox are reversed
// for the retrograde rotators Venus, Uranus and Pluto (bodies 2, 7, 9): the
// pole is then the one about which the body turns right-handed.
#pragma once

#include <string_view>

namespace zelk {

// vout = vin converted from code cin to code cout. vout may be vin.
// Notes:
//   1) cin == cout returns vin unchanged; no digit is examined.
//   2) Fatal "0CTRANS: bad input flag" / "0CTRANS: bad output flag" for frame
//      digit 9; the vector operations' messages for a zero or parallel pole
//      and reference direction (e.g. no central body selected for 2, 3, 7).
//   3) The cylindrical output longitude is in (-180, 180], not wrapped.
//   4) Applies the constants file and fetches the fixed frames on first use.
void CTRANS(double* vout, int cout, const double* vin, int cin);

// Change of basis between standard coordinates and the frame whose pole is
// zref and whose x axis is xref made perpendicular to it: e3 = unit(zref),
// e2 = unit(e3 x xref), e1 = e2 x e3. dir starting with t/T: into the frame
// (vout = (vin.e1, vin.e2, vin.e3)); anything else: out of it. vout may be vin.
// Fatal through the vector operations for a zero zref or xref parallel to it.
void VTRANS(double* vout, const double* vin, std::string_view dir, const double* xref, const double* zref);

// Cartesian to spherical (dir t/T) or spherical to Cartesian (anything else).
//   form  p/P polar (second component: angle from the pole), a/A altitude-
//         azimuth (third component measured clockwise), else latitude and
//         longitude
//   units d/D degrees; h/H degrees for the second component, hours for the
//         third; else radians
// The spherical form is (r, latitude or polar angle, longitude 0..2pi). A zero
// vector gives (0, pi/2, 0) in the latitude form. vout may be vin.
void SPHERE(double* vout, const double* vin, std::string_view dir, std::string_view form, std::string_view units);

// State (position, velocity) to (radius, latitude, longitude, speed, flight-
// path angle, azimuth from north through east) in the state's own frame;
// angles in the units of SPHERE. Fatal for a position on the z axis.
void XYZAZG(double* out, const double* in, std::string_view units);

}  // namespace zelk
