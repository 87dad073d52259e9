// Frozen copies of the conic, Kepler and vector routines as they were before
// they were tuned for speed. The bit-exact tests run these side by side with
// the library and require identical bits, trace lines and fatal messages, so
// that every later change to the fast versions is held to the old results.
//
// Do not "fix" or speed up anything in this file: it is the reference.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "mechanics/vector/vector.hpp"  // only for the trace writers

namespace zelk::ref {

// ---------------------------------------------------------------------------
// Vector helpers (untraced arithmetic).

inline double absv(const double* x, int n) {
    // Every element is divided by the largest magnitude before squaring, so very large or very
    // small inputs do not overflow or vanish in the sum. For {3, 4, 0}, big is 4, sum is 0.5625 +
    // 1 = 1.5625, and the result is 4 * 1.25 = 5. An all-zero vector skips the division and gives
    // 0.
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

inline void vcross(double* c, const double* a, const double* b) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a[i]) > s) s = std::fabs(a[i]);
    // A zero first operand leaves nothing to scale by, so the product is set to zero here instead
    // of dividing by s below.
    if (!(s > 0.0)) {
        c[0] = c[1] = c[2] = 0.0;
        return;
    }
    const double r = 1.0 / s;
    const double t0 = a[0] * r, t1 = a[1] * r, t2 = a[2] * r;
    // Both operands are now held in locals, so c may be the same array as a or b. Only a was
    // scaled, so one multiplication by s at the end restores the size.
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
    // A zero vector has no direction: xmag becomes 0 and u is left unwritten, so callers must test
    // the magnitude before using u. The length is taken before u is written, which lets u and x be
    // the same array.
    if (m > 0.0)
        for (int i = 0; i < n; ++i) u[i] = x[i] / m;
}

inline void ucrosm(double& cmag, double* c, const double* a, const double* b) {
    vcross(c, a, b);
    // Normalised in place. When a and b are parallel, c keeps the zeros from vcross and cmag is 0.
    vunitm(cmag, c, c, 3);
}

inline double atan3(double y, double x, double dflt) {
    if (x == 0.0 && y == 0.0) return dflt;
    // Catches y equal to negative zero, for which std::atan2 would return -PI; the negative x axis
    // therefore gives +PI for either sign of zero.
    if (y == 0.0 && x < 0.0) return PI;
    return std::atan2(y, x);
}

inline double units_factor(double angle, std::string_view units) {
    // Only the first letter counts: anything starting with D or d converts radians to degrees, and
    // any other text, or none, leaves the angle in radians.
    if (!units.empty() && (units.front() == 'D' || units.front() == 'd')) return angle * RADDEG;
    return angle;
}

inline void rotate_about_unit(double* vout, const double* vin, const double* p, double angle) {
    double w[3];
    double wmag;
    // p must have unit length. Then w is the unit vector along p x vin, wmag is the length of the
    // part of vin perpendicular to p, and u below points along that part. The perpendicular part
    // is turned in the u-w plane while the part along p is added back unchanged. With p = z, vin =
    // x and a quarter turn, w = y, u = x, d = 0, and the result is y.
    ucrosm(wmag, w, p, vin);
    // A vin that is zero or parallel to p does not move under the rotation, and w would give no
    // usable direction.
    if (wmag <= 0.0) {
        vout[0] = vin[0];
        vout[1] = vin[1];
        vout[2] = vin[2];
        return;
    }
    double u[3];
    vcross(u, w, p);
    const double d = dot(p, vin, 3);
    const double cs = std::cos(angle) * wmag;
    const double sn = std::sin(angle) * wmag;
    // vin is no longer needed after d is formed, and p is copied here, so vout may overlay either
    // of them. TAXYZ depends on this when it rotates vectors in place.
    const double p0 = p[0], p1 = p[1], p2 = p[2];
    vout[0] = (u[0] * cs + w[0] * sn) + p0 * d;
    vout[1] = (u[1] * cs + w[1] * sn) + p1 * d;
    vout[2] = (u[2] * cs + w[2] * sn) + p2 * d;
}

inline double angvr_raw(const double* a, const double* b, const double* ref) {
    double w[3];
    vcross(w, a, b);
    // The sine term is the length of a x b, given the sign of its component along ref, so the
    // angle from a to b counts as positive when turning about ref. Sine and cosine terms both
    // carry the factor |a||b|, so the inputs need not be unit vectors.
    const double sine = std::copysign(absv(w, 3), dot(w, ref, 3));
    const double angle = std::atan2(sine, dot(a, b, 3));
    // Folds -PI onto PI so that opposite vectors have a single answer; the range is above -PI up
    // to and including PI.
    return angle == -PI ? PI : angle;
}

// ---------------------------------------------------------------------------
// Traced vector operations used by the conic routines.

inline double ABSV(const double* x, int n) {
    const double r = absv(x, n);
    // Tracing happens after the value is final and does not alter it; the other traced wrappers
    // follow the same pattern.
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_scalar("absv", r);
    return r;
}

inline void VCROSS(double* c, const double* a, const double* b) {
    vcross(c, a, b);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vcross", c, 3);
}

inline void UCROSM(double& cmag, double* c, const double* a, const double* b) {
    ucrosm(cmag, c, a, b);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("ucrosm", c, 3);
}

inline void VUNITM(double& xmag, double* u, const double* x, int n) {
    const double m = absv(x, n);
    // The length gets its own "absv" trace line ahead of the "vunitm" line, so one call writes two
    // lines in this order.
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_scalar("absv", m);
    xmag = m;
    if (m > 0.0)
        for (int i = 0; i < n; ++i) u[i] = x[i] / m;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vunitm", u, n);
}

inline void VUNIT(double* u, const double* x, int n) {
    double xmag;
    vunitm(xmag, u, x, n);
    // vunitm has not written u when the length is zero, so this test must come before u is traced
    // or used.
    if (xmag == 0.0) ERROUT("0vunit: input is zero");
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vunit", u, n);
}

inline void VCOMB(double* c, const double* a, double sa, const double* b, double sb, int n) {
    for (int i = 0; i < n; ++i) c[i] = a[i] * sa + b[i] * sb;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vcomb", c, n);
}

inline void VLOAD3(double* v, double x, double y, double z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vload3", v, 3);
}

inline void VROTAX(double* vout, const double* vin, int iaxis, double angle) {
    double p[3] = {0.0, 0.0, 0.0};
    // iaxis counts from 1 for x to 3 for z; other values would index outside p.
    p[iaxis - 1] = 1.0;
    rotate_about_unit(vout, vin, p, angle);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vrotax", vout, 3);
}

inline void VROTAT(double* vout, const double* vin, const double* pole, double angle) {
    double p[3];
    double pmag;
    // The pole may have any nonzero length, because it is normalised here to meet the unit-vector
    // condition of rotate_about_unit.
    vunitm(pmag, p, pole, 3);
    if (pmag <= 0.0) ERROUT("0vrotat: zero pole vector");
    rotate_about_unit(vout, vin, p, angle);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vrotat", vout, 3);
}

inline double ANGVR(const double* a, const double* b, std::string_view units, const double* ref) {
    // Units are applied before tracing, so the trace line shows the same number that the caller
    // receives.
    const double angle = units_factor(angvr_raw(a, b, ref), units);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_scalar("angvr", angle);
    return angle;
}

inline double ATAN3(double y, double x, double dflt) {
    const double r = atan3(y, x, dflt);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_scalar("atan3", r);
    return r;
}

// ---------------------------------------------------------------------------
// Kepler's equation.

namespace kepler_detail {

// Relative tolerance: iteration stops when a step is no larger than this fraction of the current
// value.
constexpr double TOL = 2.0000000233721948e-07;
constexpr int MAXIT = 20;
constexpr double THIRD = 0.3333333333333333;

inline double runtime_sin(double x) {
    // The volatile read keeps the compiler from folding the call into a constant, so the value
    // comes from the run-time math library, like the other sine calls in the solver.
    volatile double v = x;
    return std::sin(v);
}
inline double runtime_cos(double x) {
    volatile double v = x;
    return std::cos(v);
}
inline const double SIN_PI = runtime_sin(PI);
inline const double SIN_MINUS_PI = runtime_sin(-PI);
inline const double COS_PI = runtime_cos(PI);
inline const double COS_MINUS_PI = runtime_cos(-PI);

// Kept out of line and marked cold so that the rarely used trace code does not weigh on the
// numeric routines.
[[gnu::cold, gnu::noinline]] inline void trace_step(std::string_view name, double value) { trace_values(name, value); }

inline double sin_series(double x2) {
    // Nested evaluation, innermost term first, of 6(x - sin x)/x^3 with x2 = x^2. The divisors are
    // products of neighbouring integers, from 18*19 = 342 down to 4*5 = 20. At x2 = 0 the result
    // is 1.
    double s = 1.0 - x2 / 342.0;
    s = 1.0 - x2 / 272.0 * s;
    s = 1.0 - x2 / 210.0 * s;
    s = 1.0 - x2 / 156.0 * s;
    s = 1.0 - x2 / 110.0 * s;
    s = 1.0 - x2 / 72.0 * s;
    s = 1.0 - x2 / 42.0 * s;
    return 1.0 - x2 / 20.0 * s;
}

inline double sinh_series(double x2) {
    // Same divisors as sin_series with plus signs, giving 6(sinh x - x)/x^3.
    double s = 1.0 + x2 / 342.0;
    s = 1.0 + x2 / 272.0 * s;
    s = 1.0 + x2 / 210.0 * s;
    s = 1.0 + x2 / 156.0 * s;
    s = 1.0 + x2 / 110.0 * s;
    s = 1.0 + x2 / 72.0 * s;
    s = 1.0 + x2 / 42.0 * s;
    return 1.0 + x2 / 20.0 * s;
}

typedef double Lanes __attribute__((vector_size(16)));

inline void trig_series(double x2, double& s, double& c) {
    const Lanes x = {x2, x2};
    const Lanes one = {1.0, 1.0};
    // Lane 0 repeats the sin_series steps, while lane 1 uses the divisors 17*18 = 306 down to 3*4
    // = 12 for 2(1 - cos x)/x^2. One vector division thus serves both series.
    Lanes v = one - x / Lanes{342.0, 306.0};
    v = one - x / Lanes{272.0, 240.0} * v;
    v = one - x / Lanes{210.0, 182.0} * v;
    v = one - x / Lanes{156.0, 132.0} * v;
    v = one - x / Lanes{110.0, 90.0} * v;
    v = one - x / Lanes{72.0, 56.0} * v;
    v = one - x / Lanes{42.0, 30.0} * v;
    v = one - x / Lanes{20.0, 12.0} * v;
    s = v[0];
    // The cosine series is handed back negated, because ELLME builds the negative of the
    // derivative from it.
    c = -v[1];
}

inline void hyp_series(double x2, double& s, double& c) {
    const Lanes x = {x2, x2};
    const Lanes one = {1.0, 1.0};
    // Hyperbolic counterpart of trig_series: s is 6(sinh x - x)/x^3 and c is the negative of
    // 2(cosh x - 1)/x^2.
    Lanes v = one + x / Lanes{342.0, 306.0};
    v = one + x / Lanes{272.0, 240.0} * v;
    v = one + x / Lanes{210.0, 182.0} * v;
    v = one + x / Lanes{156.0, 132.0} * v;
    v = one + x / Lanes{110.0, 90.0} * v;
    v = one + x / Lanes{72.0, 56.0} * v;
    v = one + x / Lanes{42.0, 30.0} * v;
    v = one + x / Lanes{20.0, 12.0} * v;
    s = v[0];
    c = -v[1];
}

inline double ELLEM(double E, double e, double ome) {
    double m;
    // For small E with e near 1, E and e*sin(E) nearly cancel. The series form computes E*(1 - e)
    // + e*(E - sin E) without that subtraction; ome is 1 - e. With E = 0.5 and e = 0.5 it gives
    // 0.5 * (0.5 + 0.020574) = 0.260287, the same as E - e*sin(E).
    if (std::fabs(E) <= 1.0) {
        const double e2 = E * E;
        m = E * (ome + e * (e2 / 6.0) * sin_series(e2));
    } else {
        m = E - e * std::sin(E);
    }
    if (TRACE.global) [[unlikely]]
        trace_step("ellem", m);
    return m;
}

inline double ELLME(double M, double e, double ome) {
    const double am = std::fabs(M);
    double ek;
    // The starting value depends on the size of M. From 1 upwards it is PI with the sign of M;
    // between ome and 1 it inverts M = E^3/6; below ome it uses the linear term. With e = 0.9, ome
    // is 0.1, so M = 0.05 starts at 0.5 and M = 0.2 starts at the cube root of 1.2, about 1.063.
    if (am >= 1.0) ek = std::copysign(PI, M);
    else if (am >= ome) ek = std::copysign(std::pow(6.0 * am, THIRD), M);
    else ek = M / ome;
    for (int it = 0; it < MAXIT; ++it) {
        double mfp;
        double f;
        if (std::fabs(ek) <= 1.0) {
            const double e2 = ek * ek;
            double ss;
            double cs;
            trig_series(e2, ss, cs);
            mfp = e * (e2 / 2.0) * cs - ome;
            f = ek * (ome + e * (e2 / 6.0) * ss) - M;
        } else {
            double sine;
            double cosine;
            // The first guess is often exactly PI or -PI, so the sine and cosine for those two
            // values are taken from the stored results.
            if (ek == PI) {
                sine = SIN_PI;
                cosine = COS_PI;
            } else if (ek == -PI) {
                sine = SIN_MINUS_PI;
                cosine = COS_MINUS_PI;
            } else {
                sine = std::sin(ek);
                cosine = std::cos(ek);
            }
            mfp = e * cosine - 1.0;
            f = ek - e * sine - M;
        }
        // mfp holds the negative of the derivative, e*cos(E) - 1, which is why the Newton
        // correction is added.
        const double next = ek + f / mfp;
        // The comparison includes equality so that M = 0 converges: ek and next are both 0 and the
        // allowed step is 0 as well.
        if (std::fabs(ek - next) <= std::fabs(ek) * TOL) {
            if (TRACE.global) [[unlikely]]
                trace_step("ellme", next);
            return next;
        }
        ek = next;
    }
    ERROUT(" Fkeplr: too many iterations");
}

inline double ELLET(double E, double e) {
    // Half-angle relation, valid for e below 1. Passing sine and cosine separately to atan2 avoids
    // the pole that a tangent has at E = PI. With e = 0.6 the factor is sqrt(1.6/0.4) = 2, so E =
    // PI/2 gives 2*atan(2), about 2.214.
    const double nu = 2.0 * std::atan2(std::sqrt((1.0 + e) / (1.0 - e)) * std::sin(E / 2.0), std::cos(E / 2.0));
    if (TRACE.global) [[unlikely]]
        trace_step("ellet", nu);
    return nu;
}

inline double ELLTE(double nu, double e) {
    // Inverse of ELLET, with the reciprocal factor under the root.
    const double E = 2.0 * std::atan2(std::sqrt((1.0 - e) / (1.0 + e)) * std::sin(nu / 2.0), std::cos(nu / 2.0));
    if (TRACE.global) [[unlikely]]
        trace_step("ellte", E);
    return E;
}

inline double HYPEM(double F, double e, double eme1) {
    double m;
    // Here the series stops short of 1, whereas ELLEM includes it; the two forms can differ in the
    // last bits at exactly 1. eme1 is e - 1.
    if (std::fabs(F) < 1.0) {
        const double f2 = F * F;
        m = F * (eme1 + e * (f2 / 6.0) * sinh_series(f2));
    } else {
        m = e * std::sinh(F) - F;
    }
    if (TRACE.global) [[unlikely]]
        trace_step("hypem", m);
    return m;
}

inline double HYPME(double M, double e, double eme1) {
    const double am = std::fabs(M);
    double fk;
    // Large M starts from a logarithm, since sinh grows exponentially; the other two starts match
    // ELLME. With e = 2, M = 3 starts at log(4), about 1.386, and M = 0.5 starts at 0.5 / 1 = 0.5.
    if (am > 1.0) fk = std::copysign(std::log(1.0 + 2.0 * am / e), M);
    else if (am >= eme1) fk = std::copysign(std::pow(6.0 * am, THIRD), M);
    else fk = M / eme1;
    for (int it = 0; it < MAXIT; ++it) {
        double mfp;
        double f;
        if (std::fabs(fk) < 1.0) {
            const double f2 = fk * fk;
            double ss;
            double cs;
            hyp_series(f2, ss, cs);
            mfp = e * (f2 / 2.0) * cs - eme1;
            f = fk * (eme1 + e * (f2 / 6.0) * ss) - M;
        } else {
            // Negative derivative again, so the update below adds f / mfp as in ELLME.
            mfp = -(e * std::cosh(fk) - 1.0);
            f = e * std::sinh(fk) - fk - M;
        }
        const double next = fk + f / mfp;
        if (std::fabs(fk - next) <= std::fabs(fk) * TOL) {
            if (TRACE.global) [[unlikely]]
                trace_step("hypme", next);
            return next;
        }
        fk = next;
    }
    ERROUT(" Fkeplr: too many iterations");
}

inline double ATANH(double x) {
    // The logarithm has no finite value at -1 or 1, so the limits themselves are fatal too.
    if (std::fabs(x) >= 1.0) ERROUT(" ATANH: abs(arg)>1");
    return 0.5 * std::log((1.0 + x) / (1.0 - x));
}

inline double HYPET(double F, double e) {
    const double nu = 2.0 * std::atan(std::sqrt((e + 1.0) / (e - 1.0)) * std::tanh(F / 2.0));
    if (TRACE.global) [[unlikely]]
        trace_step("hypet", nu);
    return nu;
}

inline double HYPTE(double nu, double e) {
    // The ATANH argument reaches 1 when nu lies on the asymptote, so a true anomaly there ends in
    // the ATANH error. With e = 1.25 the root is 1/3, so tan(nu/2) must stay below 3 in size,
    // which is nu below about 2.498.
    const double F = 2.0 * ATANH(std::sqrt((e - 1.0) / (e + 1.0)) * std::tan(nu / 2.0));
    if (TRACE.global) [[unlikely]]
        trace_step("hypte", F);
    return F;
}

constexpr std::uint32_t pack4(const char* k) {
    // The first character goes into the lowest byte, the same layout as kind_key; the two must
    // agree for the comparisons in kind_code to work. k must supply four characters.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(k[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(k[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(k[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(k[3])) << 24;
}

inline std::uint32_t kind_key(std::string_view kind) {
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Short names are padded with blanks, longer ones are cut to four characters, and capitals
        // are folded. "ECC" therefore matches "ecc ", and "Mean anomaly" matches "mean", but
        // "eccentric" becomes "ecce" and is rejected.
        unsigned char c = i < kind.size() ? static_cast<unsigned char>(kind[i]) : ' ';
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        key |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    return key;
}

inline int kind_code(std::uint32_t key) {
    if (key == pack4("mean")) return 1;
    if (key == pack4("ecc ")) return 2;
    if (key == pack4("true")) return 3;
    return 0;
}

[[noreturn, gnu::cold]] inline void bad_flag(const char* message, std::uint32_t key) {
    std::string m(message);
    // The text is unpacked from the key, so the message shows the folded, padded four characters
    // and not the caller's full string.
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<char>((key >> (8 * i)) & 0xFFu));
    ERROUT(m);
}

}  // namespace kepler_detail

using kepler_detail::ATANH;

inline double FKEPLR(std::string_view outkind, double e, double x, std::string_view inkind) {
    using namespace kepler_detail;
    bool t;
    BTRACE(t, "fkeplr");
    if (t) [[unlikely]]
        trace_values(outkind, e, x, inkind);

    const std::uint32_t okey = kind_key(outkind);
    const int ocode = kind_code(okey);
    // The output flag is checked first, so when both flags are bad the message names the output
    // one.
    if (ocode == 0) bad_flag(" Fkeplr: bad output flag--", okey);
    const std::uint32_t ikey = kind_key(inkind);
    const int icode = kind_code(ikey);
    if (icode == 0) bad_flag(" Fkeplr: bad input flag--", ikey);
    // Numbers the nine conversions with the output kind varying fastest: mean to ecc is 2, mean to
    // true 3, ecc to mean 4, ecc to true 6, true to mean 7, true to ecc 8. Cases 1, 5 and 9 have
    // equal kinds and fall to the default branches.
    const int k = 3 * (icode - 1) + ocode;

    if (e < 0.0) ERROUT(" Fkeplr: eccentricity < 0");
    if (e == 1.0) ERROUT(" Fkeplr: eccentricity = 1");
    // One value serves both orbit types: 1 - e for an ellipse and e - 1 for a hyperbola.
    const double eme1 = std::fabs(e - 1.0);

    double result;
    // On a circle the three anomalies are equal, so x is returned as given, without any reduction.
    if (e == 0.0) {
        result = x;
    } else if (e < 1.0) {
        // The solvers work within -PI to PI. Whole turns are removed here, kept in offset, and
        // added back so that the result stays in the same revolution as x. For x = 4, r is about
        // -2.283 and offset about 6.283.
        double r = std::fabs(x) < TWOPI ? x : std::fmod(x, TWOPI);
        if (std::fabs(r) > PI) r = r - std::copysign(TWOPI, r);
        const double offset = x - r;
        double y;
        switch (k) {
            case 2:
                y = ELLME(r, e, eme1);
                break;
            case 3:
                y = ELLET(ELLME(r, e, eme1), e);
                break;
            case 4:
                y = ELLEM(r, e, eme1);
                break;
            case 6:
                y = ELLET(r, e);
                break;
            case 7:
                y = ELLEM(ELLTE(r, e), e, eme1);
                break;
            case 8:
                y = ELLTE(r, e);
                break;
            default:
                y = r;
                break;
        }
        result = y + offset;
    } else {
        // Hyperbolic anomalies have no period, so x goes to the solvers unreduced.
        switch (k) {
            case 2:
                result = HYPME(x, e, eme1);
                break;
            case 3:
                result = HYPET(HYPME(x, e, eme1), e);
                break;
            case 4:
                result = HYPEM(x, e, eme1);
                break;
            case 6:
                result = HYPET(x, e);
                break;
            case 7:
                result = HYPEM(HYPTE(x, e), e, eme1);
                break;
            case 8:
                result = HYPTE(x, e);
                break;
            default:
                result = x;
                break;
        }
    }

    FTRACE(t, "fkeplr");
    if (t) [[unlikely]]
        trace_step("", result);
    return result;
}

// ---------------------------------------------------------------------------
// Conics.

inline double KEPLER(std::string_view outkind, double e, double x, std::string_view inkind) {
    bool t;
    BTRACE(t, "kepler");
    if (t) [[unlikely]]
        trace_values(outkind, e, x, inkind);
    // Adds only its own trace level: the fkeplr lines appear between the kepler start and finish
    // lines.
    const double result = FKEPLR(outkind, e, x, inkind);
    FTRACE(t, "kepler");
    if (t) [[unlikely]]
        trace_values(result);
    return result;
}

inline void CONIC(double& a, double& e, double& i, double& node, double& argp, double& M, double gm,
                  const double state[6]) {
    constexpr double CIRCULAR = 0.0000000000000001;
    bool t;
    BTRACE(t, "conic");
    if (t) [[unlikely]]
        trace_values(gm, std::span<const double>(state, 6));

    double R[3] = {state[0], state[1], state[2]};
    double V[3] = {state[3], state[4], state[5]};

    if (gm <= 0.0) ERROUT(" CONIC: GM is zero");
    // P points to periapsis, W along the orbit normal, and Q completes the set. The default P
    // remains in use when the orbit is both circular and in the reference plane.
    double P[3] = {1.0, 0.0, 0.0};
    double Q[3] = {0.0, 1.0, 0.0};
    double W[3] = {0.0, 0.0, 1.0};

    const double r = ABSV(R, 3);
    const double v = ABSV(V, 3);
    if (r <= 0.0) ERROUT(" CONIC: Radius is zero");

    // alpha is the reciprocal of the semi-major axis, from the energy. With gm = 1 and r = 1, v*v
    // = 1 gives 1 (ellipse), 2 gives 0 (parabola) and 3 gives -1 (hyperbola). A parabola is
    // reported with a = 0.
    const double alpha = 2.0 / r - v * v / gm;
    const double sma = alpha == 0.0 ? 0.0 : 1.0 / alpha;

    double h;
    // h receives the angular momentum size and W its direction; h is 0 when the motion is purely
    // radial, and W is then zero.
    UCROSM(h, W, R, V);
    const double p = h * h / gm;

    double ecc;
    double inc;
    double om;
    double w;
    double mean;
    if (h > 0.0) {
        inc = std::acos(W[2]);

        double vxw[3];
        VCROSS(vxw, V, W);
        double ev[3];
        // Eccentricity vector, V x H / gm - R / r: its length is the eccentricity and it points to
        // periapsis.
        VCOMB(ev, vxw, h / gm, R, -1.0 / r, 3);
        ecc = ABSV(ev, 3);

        if (ecc > CIRCULAR) {
            VUNIT(P, ev, 3);
        } else if (std::fabs(W[2]) < 1.0) {
            const double z[3] = {0.0, 0.0, 1.0};
            // A circular orbit has no periapsis, so the ascending node direction z x W takes its
            // place. It is not of unit length, but Q then has the same length and the atan2 ratios
            // below are unaffected.
            VCROSS(P, z, W);
        }
        VCROSS(Q, W, P);

        if (std::fabs(W[2]) < 1.0) {
            om = ATAN3(W[0], -W[1], 0.0);
            if (om < 0.0) om += TWOPI;
        } else {
            om = 0.0;
        }

        if (ecc <= 0.0) {
            w = 0.0;
        } else if ((P[2] == 0.0 && Q[2] == 0.0) || std::fabs(W[2]) >= 1.0) {
            // Without a usable node crossing, periapsis is measured as an angle in the x-y plane.
            w = ATAN3(P[1], P[0], 0.0) - om;
        } else {
            // P[2] and Q[2] equal sin(i)*sin(w) and sin(i)*cos(w), so their common factor drops
            // out.
            w = std::atan2(P[2], Q[2]);
        }
        if (w < 0.0) w += TWOPI;

        double nu = ANGVR(P, R, "radian", W);
        if (nu < 0.0) nu += TWOPI;

        // The sign of sma, not ecc, chooses the orbit type. An ellipse gives a mean anomaly folded
        // to one positive turn; for the other types the tangent is negative before periapsis, and
        // so is the mean value.
        if (sma > 0.0) {
            double E = 2.0 * std::atan(std::sqrt((1.0 - ecc) / (1.0 + ecc)) * std::tan(nu / 2.0));
            if (E < 0.0) E += TWOPI;
            mean = E - ecc * std::sin(E);
        } else if (sma == 0.0) {
            // Parabolic form (Barker's equation), where M is a cubic in D instead of an angle.
            const double D = std::sqrt(p) * std::tan(nu / 2.0);
            mean = (3.0 * p * D + D * D * D) / 6.0;
        } else {
            const double F = 2.0 * ATANH(std::sqrt((ecc - 1.0) / (1.0 + ecc)) * std::tan(nu / 2.0));
            mean = ecc * std::sinh(F) - F;
        }
    } else {
        // Radial motion defines no orbit plane, so node and inclination are taken from the
        // direction of R, and ecc is set to 1. Passing these elements to CARTES ends in the Fkeplr
        // error for e = 1.
        om = ATAN3(R[1], R[0], 0.0);
        if (om < 0.0) om += TWOPI;
        inc = std::asin(R[2] / r);
        if (inc < 0.0) inc += PI;
        ecc = 1.0;
        w = 0.0;
        mean = 0.0;
    }

    // Outputs are stored only after all input has been read, and none are written if a check above
    // fails.
    a = sma;
    e = ecc;
    i = inc;
    node = om;
    argp = w;
    M = mean;

    FTRACE(t, "conic");
    if (t) [[unlikely]]
        trace_values(a, e, i, node, argp, M);
}

inline void TAXYZ(double state[6], double gm, double a, double e, double i, double node, double argp, double nu) {
    bool t;
    BTRACE(t, "taxyz");
    if (t) [[unlikely]]
        trace_values(gm, a, e, i, node, argp, nu);

    // With e = 1, p would be 0 and gm / p below would divide by it. A hyperbola needs a negative a
    // to keep p positive: e = 2 and a = -1 give p = 3.
    if (e == 1.0) ERROUT("0taxyz: e=1");
    const double p = (1.0 - e * e) * a;
    const double cn = std::cos(nu);
    const double sn = std::sin(nu);
    const double r = p / (1.0 + e * cn);
    const double k = std::sqrt(gm / p);

    double pos[3];
    double vel[3];
    // Position and velocity start in the orbit plane with x toward periapsis.
    VLOAD3(pos, r * cn, r * sn, 0.0);
    VLOAD3(vel, -k * sn, k * (e + cn), 0.0);
    // Rotations do not commute: argp about z must come first, then i about x, then node about z,
    // and both vectors need the same sequence.
    VROTAX(pos, pos, 3, argp);
    VROTAX(pos, pos, 1, i);
    VROTAX(pos, pos, 3, node);
    VROTAX(vel, vel, 3, argp);
    VROTAX(vel, vel, 1, i);
    VROTAX(vel, vel, 3, node);

    state[0] = pos[0];
    state[1] = pos[1];
    state[2] = pos[2];
    state[3] = vel[0];
    state[4] = vel[1];
    state[5] = vel[2];

    FTRACE(t, "taxyz");
    if (t) [[unlikely]]
        trace_values(std::span<const double>(state, 6));
}

inline void CARTES(double state[6], double gm, double a, double e, double i, double node, double argp, double M) {
    bool t;
    BTRACE(t, "cartes");
    if (t) [[unlikely]]
        trace_values(gm, a, e, i, node, argp, M);
    // An e of exactly 1 is stopped inside this call, so the Fkeplr message appears and not the one
    // from TAXYZ.
    const double nu = KEPLER("true", e, M, "mean");
    TAXYZ(state, gm, a, e, i, node, argp, nu);
    FTRACE(t, "cartes");
    if (t) [[unlikely]]
        trace_values(std::span<const double>(state, 6));
}

}  // namespace zelk::ref
