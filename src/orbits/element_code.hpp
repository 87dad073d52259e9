// The element type code of the orbit element conversions: its sign and its
// seven decimal digits.
//
// Digits are counted from the right: units (element set), tens (frame),
// hundreds, thousands, ten-thousands, hundred-thousands and millions
// (variants). Whatever of |itype| lies above the millions place stays in the
// millions digit.
#pragma once

#include <cstdint>

#include "mechanics/vector/vector.hpp"

namespace zelk::orbit_code {

struct TypeCode {
    int sign;  // -1 when itype < 0, else +1
    // d[0] millions ... d[6] units, as DCOMP lays them out (most significant
    // first).
    std::int32_t d[7];
    std::int32_t& millions() { return d[0]; }
    std::int32_t millions() const { return d[0]; }
    std::int32_t& hundred_thousands() { return d[1]; }
    std::int32_t hundred_thousands() const { return d[1]; }
    std::int32_t& ten_thousands() { return d[2]; }
    std::int32_t ten_thousands() const { return d[2]; }
    std::int32_t& thousands() { return d[3]; }
    std::int32_t thousands() const { return d[3]; }
    std::int32_t& hundreds() { return d[4]; }
    std::int32_t hundreds() const { return d[4]; }
    std::int32_t& frame() { return d[5]; }
    std::int32_t frame() const { return d[5]; }
    std::int32_t& set() { return d[6]; }
    std::int32_t set() const { return d[6]; }
};

// Splits itype into its sign and its base-10 digits (DCOMP with base 10).
inline TypeCode split(std::int32_t itype) {
    TypeCode c{};
    c.sign = itype < 0 ? -1 : 1;
    static constexpr std::int32_t ten[1] = {10};
    if (itype == INT32_MIN) {
        // |itype| is one beyond the 32-bit range: split 2147483647 and add
        // the one to its units digit (7 + 1 needs no carry).
        DCOMP(c.d, 7, ten, 1, INT32_MAX);
        c.d[6] += 1;
    } else {
        DCOMP(c.d, 7, ten, 1, itype < 0 ? -itype : itype);
    }
    return c;
}

// The coordinate code of the element frame in Cartesian form: 10 + frame
// digit, with 13 (the body's equator and prime meridian of epoch) standing
// in for the rotating frame 4, carrying the sign of the type code.
inline int frame_code(TypeCode& c) {
    const int f = c.frame() == 4 ? 3 : c.frame();
    return (10 + f) * c.sign;
}

// Whether the body rotation of the rotating frame 4 is reversed: a negative
// type code with Venus, Uranus or Pluto (body number modulo 100 of 2, 7, 9).
inline bool reversed_rotation(const TypeCode& c, std::int32_t body) {
    const std::int32_t b = body % 100;
    return c.sign < 0 && (b == 2 || b == 7 || b == 9);
}

}  // namespace zelk::orbit_code
