// The shared constants of the library, one read-only record.
#pragma once

#include <bit>
#include <cstdint>

namespace zelk {

inline constexpr double PI = 3.141592653589793;
inline constexpr double TWOPI = 6.283185307179586;
inline constexpr double HALFPI = 1.5707963267948966;
// Degrees to radians and back, as the library has always held them (the
// first is the literal 0.0174532925199433, one unit in the last place above
// pi/180; the second is 180/pi).
inline constexpr double DEGRAD = 0.0174532925199433;
inline constexpr double RADDEG = 57.29577951308232;
inline constexpr double SECDAY = 86400.0;

// The Julian date of the epoch J2000.0, 2000 January 1, 12h.
inline constexpr double kJ2000 = 2451545.0;

// The value an objective function returns to mark an inadmissible point:
// the double whose bit pattern is 7F7FFFFF7F7FFFFF (about 1.40444742545675e306).
inline constexpr double EXCLUDED = std::bit_cast<double>(std::uint64_t{0x7F7FFFFF7F7FFFFFULL});

// True when x is the excluded-point value, compared by its bit pattern.
inline bool is_excluded(double x) { return std::bit_cast<std::uint64_t>(x) == 0x7F7FFFFF7F7FFFFFULL; }

}  // namespace zelk
