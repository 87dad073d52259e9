#include "platform/shortest.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelk {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr u128 pow10_128(int k) {
    u128 p = 1;
    for (int i = 0; i < k; ++i) p *= 10;
    return p;
}

constexpr u128 kPow10[22] = {
    pow10_128(0),  pow10_128(1),  pow10_128(2),  pow10_128(3),  pow10_128(4),  pow10_128(5),
    pow10_128(6),  pow10_128(7),  pow10_128(8),  pow10_128(9),  pow10_128(10), pow10_128(11),
    pow10_128(12), pow10_128(13), pow10_128(14), pow10_128(15), pow10_128(16), pow10_128(17),
    pow10_128(18), pow10_128(19), pow10_128(20), pow10_128(21),
};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr u64 kPow10u64[20] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull,
                               10000000000000000ull,
                               100000000000000000ull,
                               1000000000000000000ull,
                               10000000000000000000ull};

// The sixteen decimal digits of v < 10^16 as ASCII, the first in the
// lowest byte: split into halves of eight, quarters of four, pairs and
// digits, each split done in every lane at once by an exact product and
// shift (v / 10^4 = v 0xd1b71759 / 2^45 below 2^32, v / 100 = v 5243 / 2^19
// below 10^4, v / 10 = v 6554 / 2^16 below 100).
#if defined(__SSE2__)
using Digits16 = __m128i;
inline Digits16 digits16(u64 v) {
    const u64 high = v / 100000000ull;
    const __m128i halves =
        _mm_set_epi64x(static_cast<long long>(v - high * 100000000ull), static_cast<long long>(high));
    const __m128i q4 = _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(static_cast<int>(0xd1b71759u))), 45);
    const __m128i r4 = _mm_sub_epi32(halves, _mm_mul_epu32(q4, _mm_set1_epi32(10000)));
    const __m128i quarters = _mm_or_si128(q4, _mm_slli_epi64(r4, 32));  // four 32-bit lanes below 10^4
    const __m128i q2 = _mm_srli_epi16(_mm_mulhi_epu16(quarters, _mm_set1_epi32(5243)), 3);
    const __m128i r2 = _mm_sub_epi16(quarters, _mm_mullo_epi16(q2, _mm_set1_epi32(100)));
    const __m128i pairs = _mm_or_si128(q2, _mm_slli_epi32(r2, 16));  // eight 16-bit lanes below 100
    const __m128i q1 = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
    const __m128i r1 = _mm_sub_epi16(pairs, _mm_mullo_epi16(q1, _mm_set1_epi16(10)));
    return _mm_or_si128(_mm_or_si128(q1, _mm_slli_epi16(r1, 8)), _mm_set1_epi8('0'));
}
inline void put16(char* p, Digits16 d) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), d); }
// The digits with a point after the first k (0 to 15): 17 bytes at p.
inline void put16_with_point(char* p, Digits16 d, int k) {
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i at = _mm_set1_epi8(static_cast<char>(k));
    const __m128i before = _mm_cmplt_epi8(index, at), point = _mm_cmpeq_epi8(index, at);
    const __m128i after = _mm_andnot_si128(_mm_or_si128(before, point), _mm_slli_si128(d, 1));
    const __m128i moved =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(before, d), _mm_and_si128(point, _mm_set1_epi8('.'))), after);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), moved);
    p[16] = static_cast<char>(_mm_extract_epi16(d, 7) >> 8);
}
#else
struct Digits16 {
    u64 lo, hi;  // digits 1 to 8 and 9 to 16
};
// Eight digits of v < 10^8 in one word, from four pairs.
inline u64 ascii8(u64 v) {
    const std::uint32_t h = static_cast<std::uint32_t>(v / 10000), l = static_cast<std::uint32_t>(v - u64{h} * 10000);
    const std::uint32_t hh = h / 100, lh = l / 100;
    std::uint16_t d[4];
    std::memcpy(&d[0], kDigitPairs + 2 * hh, 2);
    std::memcpy(&d[1], kDigitPairs + 2 * (h - hh * 100), 2);
    std::memcpy(&d[2], kDigitPairs + 2 * lh, 2);
    std::memcpy(&d[3], kDigitPairs + 2 * (l - lh * 100), 2);
    return u64{d[0]} | (u64{d[1]} << 16) | (u64{d[2]} << 32) | (u64{d[3]} << 48);
}
inline Digits16 digits16(u64 v) {
    const u64 high = v / 100000000ull;
    return {ascii8(high), ascii8(v - high * 100000000ull)};
}
inline void put16(char* p, Digits16 d) {
    std::memcpy(p, &d.lo, 8);
    std::memcpy(p + 8, &d.hi, 8);
}
inline void put16_with_point(char* p, Digits16 d, int k) {
    u64 lo = d.lo, hi = d.hi;
    if (k < 8) {
        const u64 below = (u64{1} << (8 * k)) - 1;
        lo = (d.lo & below) | (u64{'.'} << (8 * k)) | ((d.lo & ~below) << 8);
        hi = (d.hi << 8) | (d.lo >> 56);
    } else {
        const u64 below = (u64{1} << (8 * (k - 8))) - 1;
        hi = (d.hi & below) | (u64{'.'} << (8 * (k - 8))) | ((d.hi & ~below) << 8);
    }
    std::memcpy(p, &lo, 8);
    std::memcpy(p + 8, &hi, 8);
    p[16] = static_cast<char>(d.hi >> 56);
}
#endif

char* fallback(char* out, double v) { return std::to_chars(out, out + kShortestMaxChars, v).ptr; }

// v = c 2^q with 2^52 <= c < 2^53 and 2^-10 <= v < 2^53, so -62 <= q <= 0.
// Everything is scaled by 10^K 2^64 with K = 16 - floor(log10 v), so that
// v 10^K has 17 digits: vn = 4c g with g = 10^K 2^(62 + q), an exact
// 128-bit integer whose high word is the integer part of v 10^K. The
// halfway points to the neighbouring doubles are vn +- 2g (vn - g below a
// power of two). The shortest form is then the coarsest decimal scale 10^j
// that has a multiple inside the halfway points (inclusive when c is even:
// the reader rounds halfway cases to even), the multiple nearest v, ties to
// even.
struct Scale {
    u128 g[63][2];  // [q + 62][0: K from the estimate of log10 v, 1: K - 1]
};
constexpr int estimate_log10(int q) { return ((q + 52) * 315653) >> 20; }  // floor(log10 2^(q + 52))
constexpr Scale make_scale() {
    Scale t{};
    for (int q = -62; q <= 0; ++q)
        for (int bump = 0; bump < 2; ++bump) t.g[q + 62][bump] = kPow10[16 - estimate_log10(q) - bump] << (62 + q);
    return t;
}
constexpr Scale kScale = make_scale();
// Powers of ten from 10^-3 to 10^16 as the decimal exponent test: v >= 10^k
// exactly when v >= kPow10Double[k + 3] (each nearest double to 10^-k lies
// above it, so no double falls between).
constexpr double kPow10Double[20] = {1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                     1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

// Writes t 10^(j - K) (t of 16 or 17 digits less j) in the shorter of the
// fixed and the exponent form, as std::to_chars does; the sign from the
// double's bits.
[[gnu::always_inline]] inline char* put_decimal(char* out, u64 sign_bit, u64 t, int j, int K) noexcept {
    // t 10^E with E = j - K; n digits; exponent form x.xxxe+X with X = E + n - 1.
    int n = 17 - j;
    if (t >= kPow10u64[n]) ++n;
    const int E = j - K;
    const int X = E + n - 1;
    const int sci_len = n + (n > 1 ? 1 : 0) + 4;  // |X| < 100 here
    const int fixed_len = E >= 0 ? n + E : X >= 0 ? n + 1 : n + 1 - X;
    // The digits padded with zeros to 17: the first, then the other sixteen
    // as ASCII in a register, stored straight to the output (what lies
    // beyond the end is scratch).
    const u64 padded = t * kPow10u64[17 - n];
    const u64 lead = padded / 10000000000000000ull;
    const Digits16 rest = digits16(padded - lead * 10000000000000000ull);
    const char first = static_cast<char>('0' + lead);
    // The sign without a branch: declinations are negative half the time.
    *out = '-';
    char* p = out + sign_bit;
    if (fixed_len <= sci_len) {
        if (E >= 0) {  // an integer: its trailing zeros are the padding's
            *p = first;
            put16(p + 1, rest);
            p += n + E;
        } else if (X >= 0) {
            *p = first;
            put16_with_point(p + 1, rest, X);
            p += n + 1;
        } else {
            std::memcpy(p, "0.000", 5);
            p += 1 - X;
            *p = first;
            put16(p + 1, rest);
            p += n;
        }
    } else {
        p[0] = first;
        p[1] = '.';
        put16(p + 2, rest);
        p += n > 1 ? n + 1 : 1;
        const int ax = X < 0 ? -X : X;
        p[0] = 'e';
        p[1] = X < 0 ? '-' : '+';
        std::memcpy(p + 2, kDigitPairs + 2 * ax, 2);
        p += 4;
    }
    return p;
}

}  // namespace

char* write_shortest(char* out, double v) noexcept {
    const u64 bits = std::bit_cast<u64>(v);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const int q = biased - 1075;
    if (q < -62 || q > 0) return fallback(out, v);  // also zero, subnormals, inf, nan
    const u64 c = (bits & ((u64{1} << 52) - 1)) | (u64{1} << 52);
    const int e10 = estimate_log10(q);  // the decimal exponent of v, or one below it
    const int bump = std::fabs(v) >= kPow10Double[e10 + 4] ? 1 : 0;
    const int K = 16 - e10 - bump;
    const u128 g = kScale.g[q + 62][bump];
    const u128 vn = u128{4 * c} * g;
    const u128 hin = vn + 2 * g;
    const u128 lon = vn - (c == (u64{1} << 52) ? g : 2 * g);
    const bool inclusive = (c & 1) == 0;

    u64 b = static_cast<u64>(hin >> 64) - ((!inclusive) & (static_cast<u64>(hin) == 0));
    // The ceiling, or past an excluded end.
    u64 a = static_cast<u64>(lon >> 64) + ((static_cast<u64>(lon) != 0) | !inclusive);
    u64 m = static_cast<u64>(vn >> 64);  // v at scale 10^0, truncated
    const u64 rem = static_cast<u64>(vn);

    // Nearly every double stops at 0 or 1 removed digits (the interval is 1
    // to 22 units wide): both are worked out and one is picked without a
    // branch, which the unpredictable choice would otherwise cost. A
    // multiple of 100 inside sends the rest digit by digit.
    constexpr u64 half = u64{1} << 63;
    const u64 a10 = (a + 9) / 10, b10 = b / 10;
    const u64 m10 = m / 10;
    const unsigned d0 = static_cast<unsigned>(m - m10 * 10);
    // Bitwise, not short-circuit: no branch on a random digit.
    const u64 t0 = m + ((rem > half) | ((rem == half) & (m & 1)));
    const u64 t1 = m10 + ((d0 > 5) | ((d0 == 5) & ((rem != 0) | (m10 & 1))));
    const u64 coarser = a10 <= b10;
    // A multiple of 100 inside: the one at or below b is not below a.
    const u64 hundred = (b / 100) * 100 >= a;
    const u64 pick = 0 - coarser;  // all ones when coarser
    int j = static_cast<int>(coarser);
    u64 t = (t1 & pick) | (t0 & ~pick);
    a = (a10 & pick) | (a & ~pick);
    b = (b10 & pick) | (b & ~pick);
    if (coarser & hundred) [[unlikely]] {
        unsigned last = d0;
        bool zeros_below = rem == 0;
        u64 mm = m10;
        for (;;) {
            const u64 an = (a + 9) / 10, bn = b / 10;
            if (an > bn) break;
            a = an;
            b = bn;
            zeros_below = zeros_below && last == 0;
            const u64 mn = mm / 10;
            last = static_cast<unsigned>(mm - mn * 10);
            mm = mn;
            ++j;
        }
        t = mm + (last > 5 || (last == 5 && (!zeros_below || (mm & 1) != 0)) ? 1 : 0);
    }
    t = std::min(std::max(t, a), b);

    return put_decimal(out, bits >> 63, t, j, K);
}

}  // namespace zelk
