// Orientation of a body at a date: the pole of its equator, its equinox, its
// prime meridian and the pole of its orbit plane, as unit vectors in standard
// coordinates (x toward the J2000 equinox, z toward the J2000 ecliptic pole).
//
// Given (all five):
//   date   double  Julian date (not used for the fixed frames)
//   nplan  int     body 0 (Sun) .. 12, or a fixed frame:
//                  -1 Earth equator and equinox of J2000
//                  -2 galactic (pole: galactic north pole, equinox: centre)
//                  -3 Earth equator and equinox of B1950 (orbit pole: the
//                     B1950 ecliptic pole)
// Returned: unit vectors, standard coordinates.
//   pole   north pole of the body's equator: IAU right ascension and
//          declination polynomials in centuries from J2000
//   vern   the body's equinox, unit(pole x opol)
//   prim   prime meridian: the reference direction (-vern for the Earth, else
//          the node of the equator on the Earth's J2000 equator) turned about
//          the pole by the prime-meridian angle at the date
//   opol   pole of the orbit plane from the mean inclination and node (the
//          Sun takes the Earth's orbit, the ecliptic)
// Notes:
//   1) The fixed frames return prim = (1, 0, 0); their orbit poles are
//      (0, 0, 1), the galactic pole and the B1950 ecliptic pole.
//   2) Fatal " plcord: bad planet number" for nplan < -3 or > 12, and
//      "0plcord usage: date more than 10 centuries from 2000." when the date
//      is more than 365250 days from J2000 (a body, not a fixed frame).
//   3) PLPOLE needs only the pole; PLPRIM computes the orbit pole only for
//      the Earth.
#pragma once

namespace zelk {

void PLCORD(double* pole, double* vern, double* prim, double date, int nplan);
void PLPOLE(double* pole, double date, int nplan);
void PLVERN(double* vern, double date, int nplan);
void PLPRIM(double* prim, double date, int nplan);
void PLOPOL(double* opol, double date, int nplan);

}  // namespace zelk
