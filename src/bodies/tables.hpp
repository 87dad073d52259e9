// The built-in tables of body constants, ephemeris elements, rotation model
// and fixed frame vectors, in the layout the constants file addresses.
//
// Layout: every array is stored first index fastest, as the constants file
// names it, so the C++ index order is the reverse of the file's:
//   aa(k, j)    -> aa[j-1][k-1]    planet k = 1..12, coefficient j
//   rr(j, p)    -> rr[p][j-1]      body p = 0..12, coefficient j = 1..3
//   s5cons(m, j)-> satcon[first(5) - 1 + j - 1][m-1]  (all s<p>cons share satcon)
// Planet tables run over bodies 0 (the Sun) to 12; slots 10..12 are empty.
//
// Lifetime: one process-wide instance holds the built-in values from the
// start; the constants file may overwrite it once, inside PLCON, before the
// first query. After that it is read-only and shared by every thread.
// Everyone reads through body_tables(), which makes sure the file has been
// applied first; only the loader writes, through detail::tables_for_loader().
// The J2 switch is not part of the tables: it may change at run time (SETJ2),
// so it is an atomic of its own (j2_switched_off / switch_j2).
#pragma once

#include <cstdint>

namespace zelk {

inline constexpr int NBODY = 13;       // bodies 0 (Sun) .. 12
inline constexpr int NPLANET = 12;     // planets 1 .. 12 of the element tables
inline constexpr int NSATELLITE = 38;  // entries of the satellite table
inline constexpr int NAMELEN = 12;     // blank-padded body names

// Entry of satellite 1 of planet p (1..12) in the satellite table (1-based);
// planets without satellites hold the largest 32-bit integer. Fixed: the
// constants file cannot change it.
inline constexpr std::int32_t SATELLITE_FIRST[NPLANET] = {1,  1,  1,  2,          4,          20,
                                                          31, 36, 38, 2147483647, 2147483647, 2147483647};

struct BodyTables {
    // Physical constants of the Sun (0) and the planets (1..12).
    double plgm[NBODY];          // gravitational parameter, km^3/s^2
    double plr[NBODY];           // equatorial radius, km
    double plrot[NBODY];         // rotation rate, degrees per day
    double plobl[NBODY];         // J2
    std::int32_t nsatpl[NBODY];  // existence codes, one base-3 digit per satellite
    double plflat[NBODY];        // flattening
    char plname[NBODY][NAMELEN];

    // Satellites: entry k (1..38) is satcon[k-1] = (radius km, period s,
    // gm km^3/s^2) and satnam[k-1]. s3cons .. s9cons and mo3nam .. mo9nam
    // address consecutive blocks of these from SATELLITE_FIRST[p-1].
    double satcon[NSATELLITE][3];
    char satnam[NSATELLITE][NAMELEN];

    // Mean-element coefficients of planets 1..12, B1950 ecliptic and equinox.
    double aa[2][NPLANET];  // a = aa1 + aa2 T                        km, km/century
    double ee[3][NPLANET];  // e = (ee3 T + ee2) T + ee1
    double ii[3][NPLANET];  // i, same form                           rad, rad/century, rad/century^2
    double oo[3][NPLANET];  // node, same form
    double ww[3][NPLANET];  // argument of perihelion, same form
    double mm[3][NPLANET];  // M = mm2 d + mm3 T^2 + mm1              rad, rad/day, rad/century^2

    // Rotation model of bodies 0..12 (degrees; per century; per century^2).
    double vv[NBODY];     // prime-meridian angle at J2000
    double rr[NBODY][3];  // pole right ascension coefficients
    double dd[NBODY][3];  // pole declination coefficients

    // Fixed frame vectors, unit vectors in standard coordinates.
    double epv[3];    // Earth J2000 equator pole
    double eve[3];    // J2000 equinox
    double epv50[3];  // B1950 Earth equator pole
    double eve50[3];  // B1950 equinox
    double ecl50[3];  // B1950 ecliptic pole

    // Accepted from the constants file and kept; nothing else reads them.
    double au;                // astronomical unit, km
    double obliq;             // obliquity of the ecliptic, degrees
    double etmutc;            // ephemeris time minus universal time, s
    std::int32_t ipmax;       // highest planet number
    std::int32_t astlst[12];  // additional body numbers
    std::int32_t lunlst;      // satellite list selector
    double ring[5];           // ring radii, km
    double dptilt[NBODY];     // magnetic dipole tilt, degrees
    double dplong[NBODY];     // magnetic dipole longitude, degrees
    double dpoffs[NBODY][3];  // magnetic dipole offset, km
};

// The tables with the constants file applied (loads it on first use).
const BodyTables& body_tables();

// The tables as they stand now, without loading the constants file: the
// built-in values until the file has been applied, the loaded ones after.
const BodyTables& body_tables_as_loaded();

// The built-in values, whatever the constants file says.
const BodyTables& builtin_body_tables();

// The J2 switch: true makes every planet's "j2" answer 0. Process-wide,
// false at start; changed only by SETJ2 and by the constants file.
bool j2_switched_off();
void switch_j2(bool off);

namespace detail {
// Write access for the constants-file loader only (inside PLCON).
BodyTables& tables_for_loader();

// How many times write access has been handed out by tables_for_loader.
// A cache of values derived from the tables keeps the count it was filled
// under and drops its contents once the count has moved on.
std::uint32_t tables_generation();
}  // namespace detail

}  // namespace zelk
