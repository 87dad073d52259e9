// Orbit input conversion: an element array and its element type code become
// the current orbit CURORB, relative to the central body CENBOD.
//
// Element type code itype (32-bit): sign s and the decimal digits of |itype|,
// counted from the right:
//   units    element set: 1 classical, 2 position and velocity,
//            3 hyperbolic (asymptote), 4 launch planet, date and V-infinity
//   tens     frame: the frame digit of CTRANS (0 to 8), except 4 = the
//            central body's equator and prime meridian of date (rotating)
//   hundreds, thousands, ten-thousands, hundred-thousands, millions:
//            variants of the elements (millions takes whatever of |itype|
//            lies above it)
// A negative code selects the IAU pole convention of Venus, Uranus and Pluto
// in the body frames, the equator-crossing variant of frame 7, and for those
// bodies the reversed rotation of frame 4.
//
// Set 1, classical:
//   E1 hundreds   0 semi-major axis, 1 period, 2 C3 (km2/s2), 3 apoapsis
//                 altitude, 4 apoapsis radius, 5 angular momentum, 6 mean
//                 motion, 7-9 semi-latus rectum
//   E2 thousands  0 eccentricity, 1 periapsis altitude, other periapsis radius
//   E3 inclination, E4 node angle
//   E5 ten-thousands  0 (and other) argument, 1 longitude of periapsis
//   E6 hundred-thousands  0 mean anomaly, 1 time from periapsis, other true
//                 anomaly
// Set 2: hundreds 0 radius, latitude, longitude, speed, flight-path angle,
//   azimuth; other x, y, z, vx, vy, vz.
// Set 3, hyperbolic:
//   E1 ten-thousands  0 periapsis altitude, 1 periapsis radius, 2 B-plane
//                 radius, 3 B.T (E2 is then B.R), 4 radius (needs millions
//                 digit 1 or 2)
//   E2 thousands  0 B-plane angle, 1 inclination (B.R < 0), 2 inclination
//                 (B.R > 0), 3 azimuth (B.R < 0), 4 azimuth (B.R > 0)
//   E3 millions   0 time from periapsis, 1 flight-path angle, 2 true anomaly,
//                 3 radius incoming, 4 radius outgoing
//   E4-E6 hundreds  0 V-infinity, declination, right ascension; 1 its x, y,
//                 z; other C3 (km2/s2), declination, right ascension
//   hundred-thousands  0 the incoming asymptote, other the outgoing one
// Set 4: E1 planet number (integer part), E2 and E3 the date (thousands
//   0 "caltim", 1 "jds", other "modjd" from E2 alone), E4-E6 as set 3; the
//   frame digit (1, 2, 5, 6, 7; 3 and 4 refused) is that of V-infinity. The
//   state is the planet's plus the excess velocity, heliocentric.
#pragma once

#include <cstdint>

namespace zelk {

// Makes the element array orb (degrees, km, s, km/s; C3 in km2/s2) of type
// itype the current orbit. The whole of CURORB is replaced, and only when
// the conversion succeeds.
// Notes:
//   1) The orientation given is that at the epoch; the J2 drift from the
//      preceding periapsis to the epoch is removed (J2IN), so CURORB holds
//      the reference orientation.
//   2) Set 3 with an inclination or azimuth that the asymptote declination
//      makes impossible is corrected, and the corrected value is written on
//      standard output (" orbital inclination = ", " launch azimuth = ").
//   3) Fatal, through ERROUT:
//        " Orbin error: no central body"
//        " Orbin error: bad input flag"   set digit other than 1-4; set 3 with
//            ten-thousands digit above 4, millions digit above 4, thousands
//            digit above 4 unless the ten-thousands digit is 3, or radius
//            (ten-thousands 4) without millions digit 1 or 2
//        " Orbin error: no solution for radius less than periapsis"
//        " Orbin error: sun must be central body for option 4"
//        "0body centered launch/arrival not allowed"   set 4, frame 3 or 4
//        " Orbin error: bad eccentricity"      e < 0 or e = 1
//        " Orbin error: bad semi-major axis"   |a| <= 1e-102 or >= 1e102
//        " Orbin error: bad semi-latus-rectum" p <= 0
//      and those of CTRANS, FKEPLR and the vector operations.
void ORBIN(const double orb[6], std::int32_t itype);

// As ORBIN with the caller's units: units = (angle unit in degrees, length
// unit in km, time unit in s, velocity unit in km/s). C3 stays km2/s2 and
// dates keep their own forms.
void URBIN(const double orb[6], std::int32_t itype, const double units[4]);

}  // namespace zelk
