// Selection of the central body of every conic computation.
#pragma once

namespace zelk {

// Makes body nplan (0 Sun, 1..9 planets) the central body at Julian date
// `date`: fills CENBOD with its gm, radius, J2, name, rotation rate and
// sphere of influence (PSCONS, PSNAME) and its pole, equinox, prime meridian
// and orbit pole at the date (PLCORD, PLOPOL), standard coordinates.
// Notes:
//   1) The launch-site latitude is 28.3 degrees (held in single precision:
//      28.299999237060547) for the Earth, 0 for every other body.
//   2) Errors are those of PSCONS and PLCORD; CENBOD is replaced only when
//      every field has been found, so a failed call leaves it as it was.
//   3) CENBOD is per thread: the selection holds for the calling thread.
void CPLANN(double date, int nplan);

}  // namespace zelk
