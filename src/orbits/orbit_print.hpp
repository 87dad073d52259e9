// Printout of an element array as a labelled block: the element set, the
// central body and coordinate system, and six lines of name, value and unit.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelk {

// Prints the element array orb (6 values) under the names that the element
// type code itype selects (the codes of ORBIN/ORBOUT), with the units deg,
// km, sec, km/s (and km2/s2 for C3).
//
// The block, written on the output unit of ORBUNT (initially 6, the console):
//   " "                                            one blank
//   "    " + set title (36)
//   "   " + body name (12) + coordinate phrase (48) + tag (6)
//   six lines " " + quantity name (18) + G21.15 value + " " + unit (6)
// Notes:
//   1) The body name is CENBOD's, or "planet" while no central body has been
//      selected.
//   2) The tag is " (IAU)" for a negative code with frame digit 2, 3, 4 or 7;
//      a negative code with frame digit 7 names the equator and equator
//      crossing of epoch instead of the orbit and equinox of epoch.
//   3) In set 3 a ten-thousands digit of 3 names E1 "B dot T" and E2
//      "B dot R" whatever the thousands digit; the title ends in "incoming"
//      or "outgoing" by the hundred-thousands digit.
//   4) Variant digits without a name in the tables print "undefined" with
//      no unit; a set digit other than 1 to 4 prints the title "undefined"
//      and six "undefined" lines, so the values are still shown.
//   5) Fatal "0orbprt: illegal coordinate system specified" for frame
//      digit 9.
//   6) Applies the constants file first (PLCON). Unit 6 is connected on
//      every call; another unit chosen with ORBUNT is written as it is.
void ORBPRT(const double orb[6], std::int32_t itype);

// As ORBPRT with the caller's unit names for angle, length, time and
// velocity (each cut or blank-padded to 6 characters); C3 keeps "km2/s2".
void URBPRT(const double orb[6], std::int32_t itype, const std::string_view units[4]);

// Sets the output unit of later printouts (the caller connects it).
void ORBUNT(int unit);

// The quantity names and default unit names ("deg", "km", "sec", "km/s",
// "km2/s2", or empty) that ORBPRT prints for the six elements of a type code.
void element_labels(std::string_view names[6], std::string_view units[6], std::int32_t itype);

}  // namespace zelk
