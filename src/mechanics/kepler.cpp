#include "mechanics/kepler.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "platform/text.hpp"

namespace zelk {

namespace {

// Newton's method stops when the step is at most this fraction of the
// iterate: 2e-7 as a single-precision constant, widened.
constexpr double kTolerance = 2.0000000233721948e-07;
constexpr int kMaxIterations = 20;
constexpr double kThird = 0.3333333333333333;

// The library's own sine and cosine of +-pi, worked out once at start-up
// (through a volatile so that the compiler cannot fold them differently).
// The elliptic starter for |M| >= 1 is +-pi, so its first Newton step needs
// no trigonometry.
double runtime_sin(double x) {
    volatile double v = x;
    return std::sin(v);
}
double runtime_cos(double x) {
    volatile double v = x;
    return std::cos(v);
}
const double kSinPi = runtime_sin(PI);
const double kSinMinusPi = runtime_sin(-PI);
const double kCosPi = runtime_cos(PI);
const double kCosMinusPi = runtime_cos(-PI);

[[gnu::cold, gnu::noinline]] void trace_step(std::string_view name, double value) { trace_values(name, value); }

// The eight conversions take the eccentricity and |e - 1| explicitly; FKEPLR
// computes both once per call.

// Series near periapsis, to the term in x^16, innermost factor first
// (argument x2 = x^2):
//   sin_series   (x - sin x)/(x^3/6)     sinh_series   (sinh x - x)/(x^3/6)
// and, for the derivative in the Newton steps (see trig_series below),
//   -(1 - cos x)/(x^2/2) = -(1 - (x2/12)(1 - (x2/30)(... (1 - x2/306))))
//   -(cosh x - 1)/(x^2/2) with every inner minus a plus.
inline double sin_series(double x2) {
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
    double s = 1.0 + x2 / 342.0;
    s = 1.0 + x2 / 272.0 * s;
    s = 1.0 + x2 / 210.0 * s;
    s = 1.0 + x2 / 156.0 * s;
    s = 1.0 + x2 / 110.0 * s;
    s = 1.0 + x2 / 72.0 * s;
    s = 1.0 + x2 / 42.0 * s;
    return 1.0 + x2 / 20.0 * s;
}

// A Newton step near periapsis needs the sine and cosine series at the same
// argument. They run side by side, one in each lane of a two-double vector;
// IEEE arithmetic is lane by lane, so each lane gives exactly the scalar
// nesting (lane 0 is sin_series), and the divisions issue in pairs.
typedef double Lanes __attribute__((vector_size(16)));

// s = sin_series(x2), c = -(1 - cos x)/(x^2/2).
inline void trig_series(double x2, double& s, double& c) {
    const Lanes x = {x2, x2};
    const Lanes one = {1.0, 1.0};
    Lanes v = one - x / Lanes{342.0, 306.0};
    v = one - x / Lanes{272.0, 240.0} * v;
    v = one - x / Lanes{210.0, 182.0} * v;
    v = one - x / Lanes{156.0, 132.0} * v;
    v = one - x / Lanes{110.0, 90.0} * v;
    v = one - x / Lanes{72.0, 56.0} * v;
    v = one - x / Lanes{42.0, 30.0} * v;
    v = one - x / Lanes{20.0, 12.0} * v;
    s = v[0];
    c = -v[1];
}

// s = sinh_series(x2), c = -(cosh x - 1)/(x^2/2).
inline void hyp_series(double x2, double& s, double& c) {
    const Lanes x = {x2, x2};
    const Lanes one = {1.0, 1.0};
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

// Mean anomaly from eccentric anomaly, M = E - e sin E; written as
// (1 - e) E + e (E - sin E) near periapsis.
inline double ELLEM(double E, double e, double ome) {
    double m;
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

// Eccentric anomaly from mean anomaly (-pi <= M <= pi): Kepler's equation.
inline double ELLME(double M, double e, double ome) {
    const double am = std::fabs(M);
    double ek;
    if (am >= 1.0) ek = std::copysign(PI, M);
    else if (am >= ome) ek = std::copysign(std::pow(6.0 * am, kThird), M);
    else ek = M / ome;
    for (int it = 0; it < kMaxIterations; ++it) {
        double mfp;  // minus the derivative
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
            if (ek == PI) {
                sine = kSinPi;
                cosine = kCosPi;
            } else if (ek == -PI) {
                sine = kSinMinusPi;
                cosine = kCosMinusPi;
            } else {
                sine = std::sin(ek);
                cosine = std::cos(ek);
            }
            mfp = e * cosine - 1.0;
            f = ek - e * sine - M;
        }
        const double next = ek + f / mfp;
        if (std::fabs(ek - next) <= std::fabs(ek) * kTolerance) {
            if (TRACE.global) [[unlikely]]
                trace_step("ellme", next);
            return next;
        }
        ek = next;
    }
    ERROUT(" Fkeplr: too many iterations");
}

// True anomaly from eccentric anomaly.
inline double ELLET(double E, double e) {
    const double nu = 2.0 * std::atan2(std::sqrt((1.0 + e) / (1.0 - e)) * std::sin(E / 2.0), std::cos(E / 2.0));
    if (TRACE.global) [[unlikely]]
        trace_step("ellet", nu);
    return nu;
}

// Eccentric anomaly from true anomaly.
inline double ELLTE(double nu, double e) {
    const double E = 2.0 * std::atan2(std::sqrt((1.0 - e) / (1.0 + e)) * std::sin(nu / 2.0), std::cos(nu / 2.0));
    if (TRACE.global) [[unlikely]]
        trace_step("ellte", E);
    return E;
}

// Hyperbolic mean anomaly from hyperbolic anomaly, M = e sinh F - F;
// written as (e - 1) F + e (sinh F - F) near periapsis.
inline double HYPEM(double F, double e, double eme1) {
    double m;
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

// Hyperbolic anomaly from hyperbolic mean anomaly.
inline double HYPME(double M, double e, double eme1) {
    const double am = std::fabs(M);
    double fk;
    if (am > 1.0) fk = std::copysign(std::log(1.0 + 2.0 * am / e), M);
    else if (am >= eme1) fk = std::copysign(std::pow(6.0 * am, kThird), M);
    else fk = M / eme1;
    for (int it = 0; it < kMaxIterations; ++it) {
        double mfp;  // minus the derivative
        double f;
        if (std::fabs(fk) < 1.0) {
            const double f2 = fk * fk;
            double ss;
            double cs;
            hyp_series(f2, ss, cs);
            mfp = e * (f2 / 2.0) * cs - eme1;
            f = fk * (eme1 + e * (f2 / 6.0) * ss) - M;
        } else {
            mfp = -(e * std::cosh(fk) - 1.0);
            f = e * std::sinh(fk) - fk - M;
        }
        const double next = fk + f / mfp;
        if (std::fabs(fk - next) <= std::fabs(fk) * kTolerance) {
            if (TRACE.global) [[unlikely]]
                trace_step("hypme", next);
            return next;
        }
        fk = next;
    }
    ERROUT(" Fkeplr: too many iterations");
}

// True anomaly from hyperbolic anomaly.
inline double HYPET(double F, double e) {
    const double nu = 2.0 * std::atan(std::sqrt((e + 1.0) / (e - 1.0)) * std::tanh(F / 2.0));
    if (TRACE.global) [[unlikely]]
        trace_step("hypet", nu);
    return nu;
}

// Hyperbolic anomaly from true anomaly (fatal beyond the asymptotes).
inline double HYPTE(double nu, double e) {
    const double F = 2.0 * ATANH(std::sqrt((e - 1.0) / (e + 1.0)) * std::tan(nu / 2.0));
    if (TRACE.global) [[unlikely]]
        trace_step("hypte", F);
    return F;
}

// fmod(x, 2pi), the remainder of truncated division (exact, with the sign
// of x), without the library call on the first two revolutions: below 2pi
// fmod returns x, and from 2pi to 4pi the quotient is 1 and |x| - 2pi is
// exact (the operands are within a factor of two of each other).
inline double reduce_2pi(double x) {
    const double ax = std::fabs(x);
    if (ax < TWOPI) return x;
    if (ax < 2.0 * TWOPI) return std::copysign(ax - TWOPI, x);
    return std::fmod(x, TWOPI);
}

// The first four characters of a kind, A-Z lowered, blank-padded, packed
// into one word (first character lowest) so that they compare in a register.
constexpr std::uint32_t pack4(const char* k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(k[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(k[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(k[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(k[3])) << 24;
}

inline std::uint32_t kind_key(std::string_view kind) {
    char k[4];
    lower_keyword(k, 4, kind);
    return pack4(k);
}

// Kind code 1 "mean", 2 "ecc", 3 "true", 0 for none.
inline int kind_code(std::uint32_t key) {
    if (key == pack4("mean")) return 1;
    if (key == pack4("ecc ")) return 2;
    if (key == pack4("true")) return 3;
    return 0;
}

[[noreturn, gnu::cold]] void bad_flag(const char* message, std::uint32_t key) {
    std::string m(message);
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<char>((key >> (8 * i)) & 0xFFu));
    ERROUT(m);
}

[[gnu::cold, gnu::noinline]] void trace_arguments(std::string_view outkind, double e, double x,
                                                  std::string_view inkind) {
    trace_values(outkind, e, x, inkind);
}

}  // namespace

double ATANH(double x) {
    if (std::fabs(x) >= 1.0) ERROUT(" ATANH: abs(arg)>1");
    return 0.5 * std::log((1.0 + x) / (1.0 - x));
}

double FKEPLR(std::string_view outkind, double e, double x, std::string_view inkind) {
    bool t;
    BTRACE(t, "fkeplr");
    if (t) [[unlikely]]
        trace_arguments(outkind, e, x, inkind);

    const std::uint32_t okey = kind_key(outkind);
    const int ocode = kind_code(okey);
    if (ocode == 0) bad_flag(" Fkeplr: bad output flag--", okey);
    const std::uint32_t ikey = kind_key(inkind);
    const int icode = kind_code(ikey);
    if (icode == 0) bad_flag(" Fkeplr: bad input flag--", ikey);
    // 1 mean->mean, 2 mean->ecc, 3 mean->true, 4 ecc->mean, ... 9 true->true.
    const int k = 3 * (icode - 1) + ocode;

    if (e < 0.0) ERROUT(" Fkeplr: eccentricity < 0");
    if (e == 1.0) ERROUT(" Fkeplr: eccentricity = 1");
    const double eme1 = std::fabs(e - 1.0);

    double result;
    if (e == 0.0) {
        result = x;
    } else if (e < 1.0) {
        // Reduce to -pi..pi and keep the whole revolutions aside.
        double r = reduce_2pi(x);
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

}  // namespace zelk
