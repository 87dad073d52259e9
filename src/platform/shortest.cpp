#include "platform/shortest.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// The eight decimal digits of v < 10^8 as ASCII in one word, the first in
// the lowest byte (little-endian stores put it first), from four pairs.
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

// The 17 padded digits at p.
inline void put17(char* p, char first, u64 w1, u64 w2) {
    *p = first;
    std::memcpy(p + 1, &w1, 8);
    std::memcpy(p + 9, &w2, 8);
}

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
    const u64 pick = 0 - coarser;  // all ones when coarser
    int j = static_cast<int>(coarser);
    u64 t = (t1 & pick) | (t0 & ~pick);
    a = (a10 & pick) | (a & ~pick);
    b = (b10 & pick) | (b & ~pick);
    if (coarser & ((a10 + 9) / 10 <= b10 / 10)) [[unlikely]] {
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

    // t 10^E with E = j - K; n digits; exponent form x.xxxe+X with X = E + n - 1.
    int n = 17 - j;
    if (t >= kPow10u64[n]) ++n;
    const int E = j - K;
    const int X = E + n - 1;
    const int sci_len = n + (n > 1 ? 1 : 0) + 4;  // |X| < 100 here
    const int fixed_len = E >= 0 ? n + E : X >= 0 ? n + 1 : n + 1 - X;
    // The digits padded with zeros to 17: the first, then two words of eight
    // ASCII digits, put together in registers and stored straight to the
    // output (what lies beyond the end is scratch).
    const u64 padded = t * kPow10u64[17 - n];
    const u64 top9 = padded / 100000000ull;  // below 10^9
    const u64 w2 = ascii8(padded - top9 * 100000000ull);
    const std::uint32_t lead = static_cast<std::uint32_t>(top9) / 100000000u;
    const u64 w1 = ascii8(top9 - u64{lead} * 100000000ull);
    const char first = static_cast<char>('0' + lead);
    // The sign without a branch: declinations are negative half the time.
    *out = '-';
    char* p = out + (bits >> 63);
    if (fixed_len <= sci_len) {
        if (E >= 0) {  // an integer: its trailing zeros are the padding's
            put17(p, first, w1, w2);
            p += n + E;
        } else if (X >= 0) {
            // The point after the first X + 1 digits, moved in among the words.
            *p = first;
            u64 lo = w1, hi = w2;
            if (X < 8) {
                const u64 below = (u64{1} << (8 * X)) - 1;
                lo = (w1 & below) | (u64{'.'} << (8 * X)) | ((w1 & ~below) << 8);
                hi = (w2 << 8) | (w1 >> 56);
            } else {
                const u64 below = (u64{1} << (8 * (X - 8))) - 1;
                hi = (w2 & below) | (u64{'.'} << (8 * (X - 8))) | ((w2 & ~below) << 8);
            }
            std::memcpy(p + 1, &lo, 8);
            std::memcpy(p + 9, &hi, 8);
            p[17] = static_cast<char>(w2 >> 56);
            p += n + 1;
        } else {
            std::memcpy(p, "0.000", 5);
            p += 1 - X;
            put17(p, first, w1, w2);
            p += n;
        }
    } else {
        p[0] = first;
        p[1] = '.';
        std::memcpy(p + 2, &w1, 8);
        std::memcpy(p + 10, &w2, 8);
        p += n > 1 ? n + 1 : 1;
        const int ax = X < 0 ? -X : X;
        p[0] = 'e';
        p[1] = X < 0 ? '-' : '+';
        std::memcpy(p + 2, kDigitPairs + 2 * ax, 2);
        p += 4;
    }
    return p;
}

}  // namespace zelk
