// The conic about the current central body through two positions in a given
// time of flight, made the current orbit CURORB with its epoch at the first
// position.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zelk {

// ORBFIT, ORBFND: fit the transfer conic and make it the current orbit.
//   Given:    r1, r2   positions (km, standard coordinates)
//             tf       time of flight (s); its sign picks the side (below)
//             nrev     complete revolutions, passed to LAMBRT unchanged
//                      (its sign picks one of the two solutions)
//             status   option: a first character "s" or "S" makes a failed
//                      fit fatal, and such a status is never overwritten
//   Returned: CURORB   P, W (reference orientation, J2 drift removed), tau =
//                      M1/n, e, h, p, a, n
//             status   "ok" or "error", blank-padded (or cut) to its length
// Orbit plane, with W = unit(r1 x r2):
//   ORBFND   W, reversed when tf < 0;
//   ORBFIT   as ORBFND, then reversed when tf (W . pole) < 0, so that
//            W . pole >= 0 for tf > 0 (prograde) and <= 0 for tf < 0.
//   The transfer angle from r1 to r2 about W is taken in 0..2pi; above pi is
//   the long way round.
// Notes:
//   1) Collinear r1 and r2: W = unit(r1 x z), or unit(r1 x y) when r1 lies
//      along z; the sign rules are not applied.
//   2) Fatal: "0orbfit error: no previous call to cplann" when no central
//      body is selected; "0orbfit error:  too many revs requested" when the
//      fit fails and status asks for it. Otherwise a failed fit sets status
//      "error" and leaves CURORB with the new W and its other fields as they
//      were. LAMBRT's fatal errors apply.
void ORBFIT(const double r1[3], const double r2[3], double tf, std::int32_t nrev, std::string& status);
void ORBFND(const double r1[3], const double r2[3], double tf, std::int32_t nrev, std::string& status);

// The same with the status in a caller's character buffer (no allocation).
void ORBFIT(const double r1[3], const double r2[3], double tf, std::int32_t nrev, std::span<char> status);
void ORBFND(const double r1[3], const double r2[3], double tf, std::int32_t nrev, std::span<char> status);

}  // namespace zelk
