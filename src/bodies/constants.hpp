// Physical constants of the Sun, the planets and their satellites, and the
// conversion between body numbers and names.
//
// Body numbering (planet, satellite):
//   (0, 0) the Sun;  (0, p) and (p, 0) planet p = 1..12 (1 Mercury .. 9 Pluto,
//   10..12 empty slots);  (p, s) satellite s = 1..16 of planet p.
//
// Quantities (first six characters, A-Z lowered, blank padded), in search
// order, with their index:
//   1 "gm"      km^3/s^2
//   2 "radius"  km, equatorial
//   3 "rotate"  revolutions per day (a satellite turns once per orbit)
//   4 "j2"      0 while J2 is switched off; always 0 for a satellite
//   5 "inflnc"  radius of the sphere of influence, km
//   6 "exist"   1 exists, 0 does not, -1 exists on a retrograde orbit
//   7 "period"  orbital period, s (undefined for the Sun)
//   8 "flat"    flattening; always 0 for a satellite
// Index 9 asks for the name only.
//
// Names are 12 characters: a blank, the name, blank padding; they are not
// NUL-terminated.
#pragma once

#include <string>
#include <string_view>

namespace zelk {

// value <- the quantity of body (sat, planet).
// Notes:
//   1) Applies the constants file first (PLCON).
//   2) "exist" of a body outside 0..12 / 0..16 is 0, not an error.
//   3) Fatal: " PSCONS: bad planet or satellite number", " PSCONS: bad
//      quantity name", " PSCONS: planet doesn't exist", " PSCONS: satellite
//      doesn't exist", " PSCONS: period for Sun is undefined".
void PSCONS(double& value, std::string_view quantity, int sat, int planet);

// name(12) <- the name of body (sat, planet).
// Fatal: " PSNAME: bad body number" out of range; the "doesn't exist"
// messages of PSCONS for a body that does not exist.
void PSNAME(char* name, int sat, int planet);

// (sat, planet) <- the body whose name matches, case-insensitively with an
// upper-case first letter (" Earth"), or (-1, -1) when none does.
// Notes:
//   1) Planets (0..12) are searched before satellites.
//   2) Searches the names as loaded now: it does not apply the constants file.
//   3) A blank name gives (-1, -1), although the empty slots 10..12 have
//      blank names.
void PSNMBR(int& sat, int& planet, std::string_view name);

// The Sun-or-planet answer of PSCONS: name(12) <- plname(planet), value <-
// the quantity of keyword index `index` (1..8; 9 sets only the name).
// `quantity` is the keyword as given; the answer is chosen by `index`.
void PLQUAN(char* name, double& value, std::string_view quantity, int index, int planet);

// The satellite answer of PSCONS for satellite `sat` (1..16) of planet
// `planet` (1..12); conventions as PLQUAN. A satellite that does not exist
// is named " not found".
void SAQUAN(char* name, double& value, std::string_view quantity, int index, int sat, int planet);

// Queries that give an answer instead of stopping the run, for callers that
// only ask (a command checking its arguments, a body list):
//   body_exists(sat, planet)  true when PSCONS would answer "exist" with a
//                             value other than 0; false for body numbers
//                             outside 0..12 / 0..16
//   body_label(sat, planet)   the name PSNAME gives, without its blanks
//                             ("Earth"); "" where PSNAME would stop (no such
//                             body) or the name is blank
// Both apply the constants file first, as PSCONS does, and write no trace;
// a faulty constants file ends the run there (zelk::Fatal, with its
// listing), the only way either of them throws.
bool body_exists(int sat, int planet);
std::string body_label(int sat, int planet);

// Switches the planets' J2 on ("on") or off ("off"); case is ignored, and so
// are trailing blanks. Anything else: fatal " SETJ2: bad value for flag".
void SETJ2(std::string_view flag);

}  // namespace zelk
