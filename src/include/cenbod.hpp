// The central-body record CENBOD: the body every conic computation is
// relative to, with its constants and its orientation at an epoch.
//
// Written only by CPLANN and ORBSAV. One record per thread. Initially every
// number is zero, the name is blank and `body` is -1 (no body selected).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelk {

struct Cenbod {
    double gm;          // km^3/s^2
    double radius;      // equatorial radius, km
    double j2;          // second zonal harmonic
    double pole[3];     // pole of the body's equator, standard coordinates
    double vern[3];     // the body's equinox, unit(pole x opol)
    double prim[3];     // prime meridian at the epoch
    double opol[3];     // pole of the body's orbit plane
    double rotate;      // sidereal rotation rate, revolutions per day
    double inflnc;      // radius of the sphere of influence, km
    double sitlat;      // launch-site latitude, degrees
    double epoch;       // Julian date of the orientation
    std::int32_t body;  // body number, -1 when none is selected
    std::int32_t pad_;  // keeps the numeric part at 160 bytes
    char name[12];      // blank-padded name, as PSNAME returns it
};
// The numeric fields (gm through body) fill the leading 160 bytes.
static_assert(offsetof(Cenbod, name) == 160);

extern constinit thread_local Cenbod CENBOD;

}  // namespace zelk
