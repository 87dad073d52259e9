// The shortest decimal form of a double that reads back as the same double,
// written fast: the bytes std::to_chars(first, last, value) writes (plain
// form or exponent form, whichever is shorter, the plain one on a tie), for
// tables of millions of numbers.
#pragma once

namespace zelk {

// Room that write_shortest may need.
inline constexpr int kShortestMaxChars = 48;

// Writes the shortest round-trip form of v at out (at least
// kShortestMaxChars bytes of room, no terminating zero) and returns the end.
// Notes:
//   1) Byte for byte std::to_chars(out, out + kShortestMaxChars, v):
//      "2453490.5", "0.001", "1e-05", "1e+16", "-0", "nan", "inf".
//   2) Values from 1e-4 to 2^53 in magnitude, those of the CSV tables, take
//      an exact integer path of their own; all others are handed to
//      std::to_chars.
char* write_shortest(char* out, double v) noexcept;

}  // namespace zelk
