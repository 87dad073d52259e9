#include "mechanics/kepler.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"

namespace zelk {

namespace {

// Newton's method stops when the step is at most this fraction of the
// iterate: 2e-7 as a single-precision constant, widened.
constexpr double TOL = 2.0000000233721948e-07;
constexpr int MAXIT = 20;
constexpr double THIRD = 0.3333333333333333;

[[gnu::cold, gnu::noinline]] void trace_step(std::string_view name, double value) {
    trace_values(name, value);
}

// The eight conversions take the eccentricity and |e - 1| explicitly; FKEPLR
// computes both once per call.

// Series near periapsis, to the term in x^16, innermost factor first
// (argument x2 = x^2):
//   sin_series   (x - sin x)/(x^3/6)     sinh_series   (sinh x - x)/(x^3/6)
//   cos_series  -(1 - cos x)/(x^2/2)     cosh_series  -(cosh x - 1)/(x^2/2)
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

inline double cos_series(double x2) {
    double c = 1.0 - x2 / 306.0;
    c = 1.0 - x2 / 240.0 * c;
    c = 1.0 - x2 / 182.0 * c;
    c = 1.0 - x2 / 132.0 * c;
    c = 1.0 - x2 / 90.0 * c;
    c = 1.0 - x2 / 56.0 * c;
    c = 1.0 - x2 / 30.0 * c;
    return -(1.0 - x2 / 12.0 * c);
}

inline double cosh_series(double x2) {
    double c = 1.0 + x2 / 306.0;
    c = 1.0 + x2 / 240.0 * c;
    c = 1.0 + x2 / 182.0 * c;
    c = 1.0 + x2 / 132.0 * c;
    c = 1.0 + x2 / 90.0 * c;
    c = 1.0 + x2 / 56.0 * c;
    c = 1.0 + x2 / 30.0 * c;
    return -(1.0 + x2 / 12.0 * c);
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
    if (TRACE.global) [[unlikely]] trace_step("ellem", m);
    return m;
}

// Eccentric anomaly from mean anomaly (-pi <= M <= pi): Kepler's equation.
inline double ELLME(double M, double e, double ome) {
    const double am = std::fabs(M);
    double ek;
    if (am >= 1.0)
        ek = std::copysign(PI, M);
    else if (am >= ome)
        ek = std::copysign(std::pow(6.0 * am, THIRD), M);
    else
        ek = M / ome;
    for (int it = 0; it < MAXIT; ++it) {
        double mfp;  // minus the derivative
        double f;
        if (std::fabs(ek) <= 1.0) {
            const double e2 = ek * ek;
            mfp = e * (e2 / 2.0) * cos_series(e2) - ome;
            f = ek * (ome + e * (e2 / 6.0) * sin_series(e2)) - M;
        } else {
            mfp = e * std::cos(ek) - 1.0;
            f = ek - e * std::sin(ek) - M;
        }
        const double next = ek + f / mfp;
        if (std::fabs(ek - next) <= std::fabs(ek) * TOL) {
            if (TRACE.global) [[unlikely]] trace_step("ellme", next);
            return next;
        }
        ek = next;
    }
    ERROUT(" Fkeplr: too many iterations");
}

// True anomaly from eccentric anomaly.
inline double ELLET(double E, double e) {
    const double nu = 2.0 * std::atan2(std::sqrt((1.0 + e) / (1.0 - e)) * std::sin(E / 2.0), std::cos(E / 2.0));
    if (TRACE.global) [[unlikely]] trace_step("ellet", nu);
    return nu;
}

// Eccentric anomaly from true anomaly.
inline double ELLTE(double nu, double e) {
    const double E = 2.0 * std::atan2(std::sqrt((1.0 - e) / (1.0 + e)) * std::sin(nu / 2.0), std::cos(nu / 2.0));
    if (TRACE.global) [[unlikely]] trace_step("ellte", E);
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
    if (TRACE.global) [[unlikely]] trace_step("hypem", m);
    return m;
}

// Hyperbolic anomaly from hyperbolic mean anomaly.
inline double HYPME(double M, double e, double eme1) {
    const double am = std::fabs(M);
    double fk;
    if (am > 1.0)
        fk = std::copysign(std::log(1.0 + 2.0 * am / e), M);
    else if (am >= eme1)
        fk = std::copysign(std::pow(6.0 * am, THIRD), M);
    else
        fk = M / eme1;
    for (int it = 0; it < MAXIT; ++it) {
        double mfp;  // minus the derivative
        double f;
        if (std::fabs(fk) < 1.0) {
            const double f2 = fk * fk;
            mfp = e * (f2 / 2.0) * cosh_series(f2) - eme1;
            f = fk * (eme1 + e * (f2 / 6.0) * sinh_series(f2)) - M;
        } else {
            mfp = -(e * std::cosh(fk) - 1.0);
            f = e * std::sinh(fk) - fk - M;
        }
        const double next = fk + f / mfp;
        if (std::fabs(fk - next) <= std::fabs(fk) * TOL) {
            if (TRACE.global) [[unlikely]] trace_step("hypme", next);
            return next;
        }
        fk = next;
    }
    ERROUT(" Fkeplr: too many iterations");
}

// True anomaly from hyperbolic anomaly.
inline double HYPET(double F, double e) {
    const double nu = 2.0 * std::atan(std::sqrt((e + 1.0) / (e - 1.0)) * std::tanh(F / 2.0));
    if (TRACE.global) [[unlikely]] trace_step("hypet", nu);
    return nu;
}

// Hyperbolic anomaly from true anomaly (fatal beyond the asymptotes).
inline double HYPTE(double nu, double e) {
    const double F = 2.0 * ATANH(std::sqrt((e - 1.0) / (e + 1.0)) * std::tan(nu / 2.0));
    if (TRACE.global) [[unlikely]] trace_step("hypte", F);
    return F;
}

// Kind code 1 "mean", 2 "ecc", 3 "true", 0 for none; key receives the
// first four characters, A-Z lowered, blank-padded.
inline int kind_code(std::string_view kind, char key[4]) {
    for (std::size_t i = 0; i < 4; ++i) {
        char c = i < kind.size() ? kind[i] : ' ';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        key[i] = c;
    }
    if (std::memcmp(key, "mean", 4) == 0) return 1;
    if (std::memcmp(key, "ecc ", 4) == 0) return 2;
    if (std::memcmp(key, "true", 4) == 0) return 3;
    return 0;
}

[[noreturn, gnu::cold]] void bad_flag(const char* message, const char key[4]) {
    std::string m(message);
    m.append(key, 4);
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
    if (t) [[unlikely]] trace_arguments(outkind, e, x, inkind);

    char okey[4];
    char ikey[4];
    const int ocode = kind_code(outkind, okey);
    if (ocode == 0) bad_flag(" Fkeplr: bad output flag--", okey);
    const int icode = kind_code(inkind, ikey);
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
        double r = std::fmod(x, TWOPI);
        if (std::fabs(r) > PI) r = r - std::copysign(TWOPI, r);
        const double offset = x - r;
        double y;
        switch (k) {
        case 2: y = ELLME(r, e, eme1); break;
        case 3: y = ELLET(ELLME(r, e, eme1), e); break;
        case 4: y = ELLEM(r, e, eme1); break;
        case 6: y = ELLET(r, e); break;
        case 7: y = ELLEM(ELLTE(r, e), e, eme1); break;
        case 8: y = ELLTE(r, e); break;
        default: y = r; break;
        }
        result = y + offset;
    } else {
        switch (k) {
        case 2: result = HYPME(x, e, eme1); break;
        case 3: result = HYPET(HYPME(x, e, eme1), e); break;
        case 4: result = HYPEM(x, e, eme1); break;
        case 6: result = HYPET(x, e); break;
        case 7: result = HYPEM(HYPTE(x, e), e, eme1); break;
        case 8: result = HYPTE(x, e); break;
        default: result = x; break;
        }
    }

    FTRACE(t, "fkeplr");
    if (t) [[unlikely]] trace_step("", result);
    return result;
}

}  // namespace zelk
