// Vector and matrix library: small operations on double-precision vectors
// (and a few on 32-bit integer arrays) used in every inner loop.
//
// Conventions
//   - Outputs first, then operands, then the length n. With n <= 0 nothing
//     is touched and a reduction yields 0.
//   - An output may be the same array as an input in every element-wise
//     operation; VCROSS reads all operands before it writes. Scalars are read
//     once, before any element is written (they may be elements of the
//     output), except in VAXIAL, which clears v before it reads s.
//   - Angles are radians unless the units text starts with "D" or "d".
//   - The arithmetic order is part of the behaviour: ABSV and VCROSS scale
//     their operands, VROTAT combines its terms in a fixed order.
//   - Tracing: when the global trace flag is on, each operation (VCOPY
//     excepted) writes its name and result on the trace unit. VCROSS,
//     UCROSS, UCROSM, VUNIT, ANGV, ANGVR, ANGVR3, VROTAT and VROTAX show
//     only their own line, not those of the operations they are built from.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "diag/trace.hpp"
#include "include/constants.hpp"

namespace zelk {

namespace vec_detail {

// Trace writers (out of line: only reached with tracing on).
void trace_scalar(std::string_view name, double value);
void trace_vector(std::string_view name, const double* v, int n);
void trace_ivector(std::string_view name, const std::int32_t* v, int n);

inline double absv(const double* x, int n) {
    if (n <= 0) return 0.0;
    double big = std::fabs(x[0]);
    for (int i = 1; i < n; ++i)
        if (std::fabs(x[i]) > big) big = std::fabs(x[i]);
    double result = 0.0;
    if (big > 0.0) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double q = x[i] / big;
            sum += q * q;
        }
        result = big * std::sqrt(sum);
    }
    return result;
}

inline double dot(const double* a, const double* b, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// c = a x b with the first factor scaled by its largest component.
inline void vcross(double* c, const double* a, const double* b) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a[i]) > s) s = std::fabs(a[i]);
    if (!(s > 0.0)) {
        c[0] = c[1] = c[2] = 0.0;
        return;
    }
    const double r = 1.0 / s;
    const double t0 = a[0] * r, t1 = a[1] * r, t2 = a[2] * r;
    const double b0 = b[0], b1 = b[1], b2 = b[2];
    const double w0 = -(t2 * b1) + t1 * b2;
    const double w1 = -(t0 * b2) + t2 * b0;
    const double w2 = -(t1 * b0) + t0 * b1;
    c[0] = w0 * s;
    c[1] = w1 * s;
    c[2] = w2 * s;
}

inline void vunitm(double& xmag, double* u, const double* x, int n) {
    const double m = absv(x, n);
    xmag = m;
    if (m > 0.0)
        for (int i = 0; i < n; ++i) u[i] = x[i] / m;
}

inline void ucrosm(double& cmag, double* c, const double* a, const double* b) {
    vcross(c, a, b);
    vunitm(cmag, c, c, 3);
}

inline double atan3(double y, double x, double dflt) {
    if (x == 0.0 && y == 0.0) return dflt;
    if (y == 0.0 && x < 0.0) return PI;
    return std::atan2(y, x);
}

inline double units_factor(double angle, std::string_view units) {
    if (!units.empty() && (units.front() == 'D' || units.front() == 'd')) return angle * RADDEG;
    return angle;
}

[[noreturn]] void fatal_vrotat();

// vout = vin rotated about the unit vector p by the angle whose cosine and
// sine are given (std::cos and std::sin of the angle: callers that turn
// several vectors by one angle evaluate them once).
inline void rotate_about_unit(double* vout, const double* vin, const double* p, double cosine, double sine) {
    double w[3];
    double wmag;
    ucrosm(wmag, w, p, vin);
    if (wmag <= 0.0) {
        vout[0] = vin[0];
        vout[1] = vin[1];
        vout[2] = vin[2];
        return;
    }
    double u[3];
    vcross(u, w, p);
    const double d = dot(p, vin, 3);
    const double cs = cosine * wmag;
    const double sn = sine * wmag;
    const double p0 = p[0], p1 = p[1], p2 = p[2];
    vout[0] = (u[0] * cs + w[0] * sn) + p0 * d;
    vout[1] = (u[1] * cs + w[1] * sn) + p1 * d;
    vout[2] = (u[2] * cs + w[2] * sn) + p2 * d;
}

// rotate_about_unit about coordinate axis k (0 x, 1 y, 2 z), out of line:
// the rare inputs that rotate_about_axis does not take.
[[gnu::cold]] void rotate_about_axis_general(double* vout, const double* vin, int k, double cosine, double sine);

// rotate_about_unit for p the unit vector of coordinate axis K (0 x, 1 y,
// 2 z), with the same result to the bit, signed zeros included.
//
// With p an axis the scaled cross product p x vin is exact: its K component
// is a signed zero and the other two are components of vin, -vin[J] and
// vin[I] (I, J the axes after K), formed as vcross forms them. For a finite
// vin that allows two shortcuts in the unit vector w of p x vin, and nothing
// else is changed:
//   - ABSV's sum of squares: the signed zero adds +0, which changes no sum
//     of squares, and the component of largest magnitude divided by that
//     magnitude is +-1 exactly, so the sum is 1 + q^2 with q the other
//     component over the largest (one quotient instead of three);
//   - the signed zero divided by the positive, finite length is itself.
// A vin with an infinite or NaN component, or a length that overflows, takes
// the general path.
template <int K>
inline void rotate_about_axis(double* vout, const double* vin, double cosine, double sine) {
    constexpr int I = (K + 1) % 3;
    constexpr int J = (K + 2) % 3;
    constexpr int LO = I < J ? I : J;
    constexpr int HI = I < J ? J : I;
    constexpr double p[3] = {K == 0 ? 1.0 : 0.0, K == 1 ? 1.0 : 0.0, K == 2 ? 1.0 : 0.0};
    constexpr double big_finite = 1.7976931348623157e308;

    const double b[3] = {vin[0], vin[1], vin[2]};
    if (!(std::fabs(b[0]) <= big_finite && std::fabs(b[1]) <= big_finite && std::fabs(b[2]) <= big_finite))
        [[unlikely]] {
        rotate_about_axis_general(vout, vin, K, cosine, sine);
        return;
    }

    // p x vin (vcross with the first factor p, whose scale is 1).
    double c[3];
    c[K] = -(0.0 * b[I]) + 0.0 * b[J];
    c[I] = -b[J] + 0.0 * b[K];
    c[J] = -(0.0 * b[K]) + b[I];

    // Its length as ABSV finds it: the largest magnitude, then the sum.
    const double alo = std::fabs(c[LO]);
    const double ahi = std::fabs(c[HI]);
    const bool hi_largest = ahi > alo;
    const double big = hi_largest ? ahi : alo;
    if (!(big > 0.0)) {  // vin is zero or along the axis
        vout[0] = b[0];
        vout[1] = b[1];
        vout[2] = b[2];
        return;
    }
    const double q = (hi_largest ? c[LO] : c[HI]) / big;
    const double wmag = big * std::sqrt(1.0 + q * q);
    if (!(wmag <= big_finite)) [[unlikely]] {
        rotate_about_axis_general(vout, vin, K, cosine, sine);
        return;
    }
    double w[3];
    w[K] = c[K];
    w[I] = c[I] / wmag;
    w[J] = c[J] / wmag;

    // From here on the arithmetic of rotate_about_unit, with p constant.
    double u[3];
    vcross(u, w, p);
    const double d = dot(p, b, 3);
    const double cs = cosine * wmag;
    const double sn = sine * wmag;
    vout[0] = (u[0] * cs + w[0] * sn) + p[0] * d;
    vout[1] = (u[1] * cs + w[1] * sn) + p[1] * d;
    vout[2] = (u[2] * cs + w[2] * sn) + p[2] * d;
}

// Two doubles handled lane by lane: IEEE arithmetic is element-wise, so
// each lane gets exactly the scalar result of the same operations.
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));

inline Pair pair_fabs(Pair x) { return (Pair)((PairMask)x & (PairMask){0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL}); }

// a > b ? a : b and a < b ? a : b, lane by lane (one instruction each).
inline Pair pair_max(Pair a, Pair b) { return a > b ? a : b; }
inline Pair pair_min(Pair a, Pair b) { return a < b ? a : b; }

inline Pair pair_sqrt(Pair x) {
#if defined(__SSE2__)
    return (Pair)_mm_sqrt_pd((__m128d)x);  // correctly rounded, as std::sqrt
#else
    return (Pair){std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

// x * P for the constant P, 0 or 1, as the scalar code forms it (the
// product with 1 is x itself, the product with 0 a signed zero).
template <int P>
inline Pair times_axis(Pair x) {
    if constexpr (P == 1) return x;
    else return (Pair){0.0, 0.0} * x;
}

// rotate_about_axis<K> for two vectors turned by the same angle, a and b in
// place, one in each lane: the same bits as two calls with a shorter chain
// of dependent operations. Where rotate_about_axis picks its larger
// component with a branch this takes the maximum (the same value) and the
// smaller magnitude instead of the signed component (q is only squared).
// When either vector needs more than the fast path, both go through
// rotate_about_axis one at a time.
template <int K>
inline void rotate_pair_about_axis(double* a, double* b, double cosine, double sine) {
    constexpr int I = (K + 1) % 3;
    constexpr int J = (K + 2) % 3;
    constexpr int LO = I < J ? I : J;
    constexpr int HI = I < J ? J : I;
    constexpr int P0 = K == 0, P1 = K == 1, P2 = K == 2;
    constexpr double big_finite = 1.7976931348623157e308;
    const Pair zero = {0.0, 0.0};
    const Pair one = {1.0, 1.0};
    const Pair top = {big_finite, big_finite};

    const Pair v[3] = {{a[0], b[0]}, {a[1], b[1]}, {a[2], b[2]}};
    Pair c[3];
    c[K] = -(zero * v[I]) + zero * v[J];
    c[I] = -v[J] + zero * v[K];
    c[J] = -(zero * v[K]) + v[I];
    const Pair alo = pair_fabs(c[LO]);
    const Pair ahi = pair_fabs(c[HI]);
    const Pair big = pair_max(ahi, alo);
    const Pair q = pair_min(ahi, alo) / big;
    const Pair wmag = big * pair_sqrt(one + q * q);
    const PairMask fast =
        (pair_fabs(v[0]) <= top) & (pair_fabs(v[1]) <= top) & (pair_fabs(v[2]) <= top) & (big > zero) & (wmag <= top);
    if (!(fast[0] && fast[1])) [[unlikely]] {
        rotate_about_axis<K>(a, a, cosine, sine);
        rotate_about_axis<K>(b, b, cosine, sine);
        return;
    }
    Pair w[3];
    w[K] = c[K];
    w[I] = c[I] / wmag;
    w[J] = c[J] / wmag;

    // u = w x p as vcross forms it (w scaled by its largest magnitude,
    // which is at least 1/sqrt(2) here).
    Pair su = zero;
    for (int m = 0; m < 3; ++m) su = pair_max(pair_fabs(w[m]), su);
    const Pair r = one / su;
    const Pair t[3] = {w[0] * r, w[1] * r, w[2] * r};
    const Pair u[3] = {(-times_axis<P1>(t[2]) + times_axis<P2>(t[1])) * su,
                       (-times_axis<P2>(t[0]) + times_axis<P0>(t[2])) * su,
                       (-times_axis<P0>(t[1]) + times_axis<P1>(t[0])) * su};

    const Pair d = ((zero + times_axis<P0>(v[0])) + times_axis<P1>(v[1])) + times_axis<P2>(v[2]);
    const Pair cs = (Pair){cosine, cosine} * wmag;
    const Pair sn = (Pair){sine, sine} * wmag;
    const Pair out0 = (u[0] * cs + w[0] * sn) + times_axis<P0>(d);
    const Pair out1 = (u[1] * cs + w[1] * sn) + times_axis<P1>(d);
    const Pair out2 = (u[2] * cs + w[2] * sn) + times_axis<P2>(d);
    a[0] = out0[0];
    a[1] = out1[0];
    a[2] = out2[0];
    b[0] = out0[1];
    b[1] = out1[1];
    b[2] = out2[1];
}

inline double angvr_raw(const double* a, const double* b, const double* ref) {
    double w[3];
    vcross(w, a, b);
    const double sine = std::copysign(absv(w, 3), dot(w, ref, 3));
    const double angle = std::atan2(sine, dot(a, b, 3));
    // Exactly opposite vectors give pi, never -pi: the range is (-pi, pi].
    return angle == -PI ? PI : angle;
}

}  // namespace vec_detail

// Euclidean length of x with scaling; 0 for a zero vector or n <= 0.
inline double ABSV(const double* x, int n) {
    const double r = vec_detail::absv(x, n);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_scalar("absv", r);
    return r;
}

// Sum of a(i) b(i), accumulated from 0 in ascending order.
inline double DOT(const double* a, const double* b, int n) {
    const double r = vec_detail::dot(a, b, n);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_scalar("dot", r);
    return r;
}

// c = a x b (right-handed), with scaling; c = 0 when a = 0. c may be a or b.
inline void VCROSS(double* c, const double* a, const double* b) {
    vec_detail::vcross(c, a, b);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vcross", c, 3);
}

// c = unit(a x b), cmag = |a x b|; a zero product gives c = 0, cmag = 0.
inline void UCROSM(double& cmag, double* c, const double* a, const double* b) {
    vec_detail::ucrosm(cmag, c, a, b);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("ucrosm", c, 3);
}

// c = unit(a x b). Fatal "0ucross error: cross product is zero" when a x b = 0.
void UCROSS(double* c, const double* a, const double* b);

// xmag = |x|; u = x / xmag when xmag > 0, else u is left unchanged.
inline void VUNITM(double& xmag, double* u, const double* x, int n) {
    const double m = vec_detail::absv(x, n);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_scalar("absv", m);
    xmag = m;
    if (m > 0.0)
        for (int i = 0; i < n; ++i) u[i] = x[i] / m;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vunitm", u, n);
}

// u = x / |x|. Fatal "0vunit: input is zero" when x = 0.
void VUNIT(double* u, const double* x, int n);

inline void VSCALE(double* y, const double* x, double s, int n) {
    for (int i = 0; i < n; ++i) y[i] = x[i] * s;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vscale", y, n);
}

// y = x * (1/s); the reciprocal is formed once; s = 0 is not guarded.
inline void VDIV(double* y, const double* x, double s, int n) {
    const double r = 1.0 / s;
    for (int i = 0; i < n; ++i) y[i] = x[i] * r;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vdiv", y, n);
}

inline void VCOMB(double* c, const double* a, double sa, const double* b, double sb, int n) {
    for (int i = 0; i < n; ++i) c[i] = a[i] * sa + b[i] * sb;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vcomb", c, n);
}

inline void VCOMB3(double* d, const double* a, double sa, const double* b, double sb, const double* c, double sc,
                   int n) {
    for (int i = 0; i < n; ++i) d[i] = (a[i] * sa + b[i] * sb) + c[i] * sc;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vcomb3", d, n);
}

inline void VSUM(double* c, const double* a, const double* b, int n) {
    for (int i = 0; i < n; ++i) c[i] = a[i] + b[i];
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vsum", c, n);
}

inline void VDIF(double* c, const double* a, const double* b, int n) {
    for (int i = 0; i < n; ++i) c[i] = a[i] - b[i];
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vdif", c, n);
}

// c = a + b * s.
inline void VINCR(double* c, const double* a, const double* b, double s, int n) {
    for (int i = 0; i < n; ++i) c[i] = a[i] + b[i] * s;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vincr", c, n);
}

inline void VNEG(double* b, const double* a, int n) {
    for (int i = 0; i < n; ++i) b[i] = -a[i];
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vneg", b, n);
}

// y(i) = x(1 + (i-1) inc), ascending; inc = 0 broadcasts x(1). Not traced.
inline void VCOPY(double* y, const double* x, int n, int inc) {
    for (int i = 0; i < n; ++i) y[i] = x[static_cast<long>(i) * inc];
}

inline void VZERO(double* x, int n) {
    const double zero = 0.0;
    VCOPY(x, &zero, n, 0);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vzero", x, n);
}

inline void VFILL(double* x, double v, int n) {
    VCOPY(x, &v, n, 0);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vfill", x, n);
}

inline void IFILL(std::int32_t* ix, std::int32_t iv, int n) {
    for (int i = 0; i < n; ++i) ix[i] = iv;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_ivector("ifill", ix, n);
}

// a = b (n doubles, ascending).
inline void VEQUAL(double* a, const double* b, int n) {
    VCOPY(a, b, n, 1);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vequal", a, n);
}

// ia = ib (n 32-bit integers, ascending).
inline void IEQUAL(std::int32_t* ia, const std::int32_t* ib, int n) {
    for (int i = 0; i < n; ++i) ia[i] = ib[i];
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_ivector("iequal", ia, n);
}

inline void VLOAD3(double* v, double x, double y, double z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vload3", v, 3);
}

// v = 0, then v(iaxis) = s (iaxis 1..n, not validated). v is cleared before
// s is read, so an s that is an element of v reads as 0.
inline void VAXIAL(double* v, const double& s, int iaxis, int n) {
    const double zero = 0.0;
    VCOPY(v, &zero, n, 0);
    v[iaxis - 1] = s;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vaxial", v, n);
}

// vout = vin rotated by angle (radians) about pole, active and right-handed.
// Fatal "0vrotat: zero pole vector" for a zero pole. vout may be vin.
void VROTAT(double* vout, const double* vin, const double* pole, double angle);

// As VROTAT about coordinate axis iaxis (1 x, 2 y, 3 z; not validated).
void VROTAX(double* vout, const double* vin, int iaxis, double angle);

// Unsigned angle between a and b, 0..pi (degrees when units starts with D/d).
// A zero a or b has no angle; ANGV and ANGVR then give 0, the arctangent of
// two zeros (callers that may meet one use ANGVR3, which says so).
double ANGV(const double* a, const double* b, std::string_view units);

// Signed angle from a to b about ref, -pi < angle <= pi; pi for exactly
// opposite vectors.
double ANGVR(const double* a, const double* b, std::string_view units, const double* ref);

// As ANGVR through ATAN3 with default 0, so a zero vector gives 0.
double ANGVR3(const double* a, const double* b, std::string_view units, const double* ref);

// atan2(y, x) in (-pi, pi]; pi for y = 0 and x < 0 whatever the sign of the
// zero; dflt when x = 0 and y = 0.
inline double ATAN3(double y, double x, double dflt) {
    const double r = vec_detail::atan3(y, x, dflt);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_scalar("atan3", r);
    return r;
}

// Mixed-radix decomposition of number into n digits: id(1) the most
// significant (unbounded), id(k) the remainder for base ibase(min(k-1, m)).
// Truncation toward zero: a negative number gives digits <= 0.
void DCOMP(std::int32_t* id, int n, const std::int32_t* ibase, int m, std::int32_t number);

// Ordinal of the first scanned element strictly greater than ival (scan
// forward for inc > 0, backward for inc < 0, stride |inc|), 0 if none; also
// stored in ifound. Fatal "0igfind: increment must not be zero" for inc = 0.
std::int32_t IGFIND(std::int32_t& ifound, std::int32_t ival, const std::int32_t* iarray, int n, int inc);

}  // namespace zelk
