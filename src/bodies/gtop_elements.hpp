// The analytic ephemeris of the ESA GTOP trajectory benchmarks: classical
// mean elements of date of the eight planets, polynomials in Julian
// centuries from JD 2415019.5, turned into a two-body state about the Sun.
//
// The benchmark problems are defined on this ephemeris, so their published
// values are reproduced only with it. The elements are referred to the
// mean ecliptic and equinox of date, but the states are used as if they
// were in one inertial frame; the time argument is the date as given,
// with T = (MJD2000 + 36525) / 36525, which places each planet half a day
// later along its orbit than a reading at J2000.0 would.
//
// Stateless and allocation-free: any number of threads may call it.
#pragma once

namespace zelk {

inline constexpr double kGtopAu = 149597870.66;          // km
inline constexpr double kGtopMuSun = 1.32712428e11;      // km^3/s^2
inline constexpr double kGtopMjd2000Jd = 2451544.5;      // JD of MJD2000 0
inline constexpr int kGtopPlanets = 8;                   // Mercury (1) .. Neptune (8)

// gtop_planet_state: heliocentric position (km) and velocity (km/s) of
// planet 1 (Mercury) .. 8 (Neptune) at `mjd2000` (days from 2000-01-01
// 00:00, the date as given). The velocity is the two-body velocity for
// kGtopMuSun and the semi-major axis, not the rate of the polynomials.
// Returns false (and leaves r and v untouched) for another planet number
// or a date that is not finite.
bool gtop_planet_state(int planet, double mjd2000, double r[3], double v[3]) noexcept;

}  // namespace zelk
