// One ballistic transfer between two planets for a pair of dates: the conic
// through the two planet positions in the time of flight, and the
// hyperbolic excess velocities at both ends.
#pragma once

#include <cmath>
#include <cstdint>

#include "include/constants.hpp"

namespace zelk {

// The time of flight between two Julian dates, seconds, as SPARC forms it:
// every scan of the grid and the report take it from here so that a cell and
// the search's evaluation fly the same time to the bit.
inline double flight_seconds(double launch, double arrival) { return std::fabs(arrival - launch) * SECDAY; }

// SPARC: evaluate the transfer.
//   Given:    X      launch and arrival Julian dates
//             IP     departure and destination body numbers (1..9)
//             nrev   complete revolutions, passed to the fit
//             itype  0 ORBFIT with +tof, 1 ORBFND with +tof,
//                    2 ORBFND with -tof, 3 ORBFIT with -tof
//                    (tof = |X2 - X1| days in seconds)
//   Returned: V      launch V-infinity (1..3) and arrival V-infinity (4..6),
//                    km/s, standard coordinates: the transfer velocity at 0
//                    and at +tof minus the planet velocities at X1 and X2
//             CURORB the transfer orbit, epoch at the launch position
// Notes:
//   1) The Sun becomes the central body (CPLANN at JD 2451545.0) unless it
//      already is; then CENBOD is left as it was.
//   2) The velocities are taken at 0 and +tof whatever the sign given to the
//      fit; an arrival date before the launch date gives the same tof as the
//      reversed pair.
//   3) Fatal "0sparc: bad value for type" for itype outside 0..3, before any
//      fit; a fit that fails ends the run ("0orbfit error:  too many revs
//      requested").
//   4) The planet positions, velocities, tof and type are kept per thread
//      for SPCTYP.
void SPARC(double V[6], const double X[2], const std::int32_t IP[2], std::int32_t nrev, std::int32_t itype);

// SPCTYP: the transfer type for the geometry of the last SPARC call: 1 when
// the arrival position is at most 180 degrees ahead of the departure
// position about the central body's pole (angle >= 0), 2 otherwise.
void SPCTYP(std::int32_t& itype);

}  // namespace zelk
