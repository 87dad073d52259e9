// Fortran-style input conversion of one fixed-width field: the reading side
// of the record formatter, used for numbers typed at the console.
//
// read_I converts a field as Iw input editing does, read_G as Gw.0 (the same
// as Fw.0) input editing does, both with blanks ignored (BN editing):
//   - blanks anywhere in the field are dropped ("1 2" reads as 12);
//   - an all-blank field reads as zero;
//   - integers: an optional sign and at least one digit;
//   - reals: an optional sign, digits with an optional decimal point and at
//     least one digit ("5.", ".5", "15"), then an optional exponent written
//     as E, e, D or d with an optional signed integer, or as a sign and an
//     integer with no letter ("1.5+3" is 1500);
//   - anything else (letters, a second point, a lone sign, a missing
//     exponent) is an error.
// Notes:
//   1) An integer outside the 32-bit range is an error, not a wrapped value.
//   2) A real too large for a double is an error; one too small to be
//      represented reads as zero of its sign.
//   3) A real is rounded once, correctly, from its decimal digits.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelk::fmt {

// VALUE <- the integer in FIELD (Iw input). Returns false, leaving VALUE
// unchanged, when the field cannot be read.
bool read_I(std::int32_t& value, std::string_view field);

// VALUE <- the real in FIELD (Gw.0 input). Returns false, leaving VALUE
// unchanged, when the field cannot be read.
bool read_G(double& value, std::string_view field);

}  // namespace zelk::fmt
