// Heliocentric planet ephemeris from mean orbital elements.
//
// The elements of planet p (a, e, i, node, argument of perihelion, mean
// anomaly) are polynomials in time from 1950 January 1, 0h (JD 2433282.5),
// referred to the mean ecliptic and equinox of B1950; they are turned into a
// two-body state about the Sun and rotated into standard coordinates (x
// toward the J2000 equinox, z toward the J2000 ecliptic pole).
//
// Given (all operations):
//   date    double  Julian date
//   planet  int     0 the Sun, 1..9 Mercury..Pluto (10..12 when the
//                   constants file fills those slots)
// Returned:
//   ASTPOS  position, 3 doubles, km
//   ASTVEL  velocity, 3 doubles, km/s
//   ASTACC  two-body acceleration toward the Sun, 3 doubles, km/s^2
//   ASTELM  a (km), e, i, node, argument of perihelion, M (rad), 6 doubles:
//           the conic elements of the ASTSTT state, standard coordinates
//   ASTSTT  position then velocity, 6 doubles
// PLPOS, PLVEL, PLACC, PLELEM and PLSTT are the same operations under their
// own trace names.
// Notes:
//   1) The Sun (planet 0) gives zeros at any date.
//   2) The last (planet, date) is remembered per thread: calls for the same
//      planet and date, whatever the operation, share one computation. The
//      elements of the state are formed by the first call that asks for
//      them (with the same bits, fatal errors and trace lines as if they
//      were formed with the state). With the trace off, the thread also
//      keeps up to 256 of its recently computed states (such as the launch
//      and arrival states of a stretch of a date grid) and takes a state
//      from there instead of computing it again: the same bits and no
//      error, as that computation would give. With the trace on only the
//      last state counts, so every computation shows in the trace.
//   3) Fatal " ASTROD:  bad planet number" for a body that does not exist as
//      a planet, and " ASTROD: date more than 10 centuries from 1950" for a
//      date more than 365250 days from JD 2433282.5.
//   4) The model is a mean-element one: about 0.05 degree in direction for
//      the inner planets between 1975 and 2035.
//   5) With ERFA or an SPK kernel selected (bodies/ephemeris_choice.hpp) the
//      state comes from there, read at the TDB instant of the date (a UTC
//      date, as everywhere; the mean elements take it as given); that
//      ephemeris's own coverage replaces the date limit of note 3, and a
//      planet it does not give stops with its own " ASTROD: ..." message.
//      The elements and the acceleration are formed from that state as
//      above.
#pragma once

namespace zelk {

void ASTPOS(double* position, double date, int planet);
void ASTVEL(double* velocity, double date, int planet);
void ASTACC(double* acceleration, double date, int planet);
void ASTELM(double* elements, double date, int planet);
void ASTSTT(double* state, double date, int planet);

void PLPOS(double* position, double date, int planet);
void PLVEL(double* velocity, double date, int planet);
void PLACC(double* acceleration, double date, int planet);
void PLELEM(double* elements, double date, int planet);
void PLSTT(double* state, double date, int planet);

}  // namespace zelk
