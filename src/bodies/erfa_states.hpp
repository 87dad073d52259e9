// Planet states from the planetary theories of the ERFA library: eraPlan94
// (Simon et al. 1994) for Mercury, Venus and Mars to Neptune, eraEpv00
// (the VSOP2000-based series) for the Earth.
#pragma once

#include <string>

namespace zelk {

// True when the program was built with ERFA (Debian: liberfa-dev).
bool erfa_available();

// "ERFA 2.0.0", or empty without ERFA.
std::string erfa_version();

// The span of Julian dates the planetary theories are made for: one
// millennium either side of J2000 (eraPlan94's own limit).
inline constexpr double kErfaFirstJd = 2451545.0 - 365250.0;
inline constexpr double kErfaLastJd = 2451545.0 + 365250.0;

// True for the program's planets the theories give: 1 to 8.
inline bool erfa_has_planet(int planet) { return planet >= 1 && planet <= 8; }

// Heliocentric state of a planet (1 to 8) at the TDB Julian date jd +
// jd_part (two parts, as ERFA takes them, so that a small second part keeps
// its digits): position (km) and velocity (km/s) on the mean equator and
// equinox of J2000, as ERFA gives them. False when the planet is not one of
// the theories', the date is outside their span, or the series fail.
bool erfa_heliocentric(double state[6], double jd, double jd_part, int planet);
inline bool erfa_heliocentric(double state[6], double jd, int planet) {
    return erfa_heliocentric(state, jd, 0.0, planet);
}

}  // namespace zelk
