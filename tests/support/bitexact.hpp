// Harness for the bit-exact tests: random and edge-case inputs, and a
// comparison of two runs by the bytes of their outputs and their fatal
// messages.
//
// The number of random cases per test is ZELK_BITEXACT_CASES when that is set
// in the environment (for long runs by hand), else the test's default.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "diag/errout.hpp"
#include "include/constants.hpp"

namespace zelk::test {

inline long bitexact_cases(long fallback) {
    const char* s = std::getenv("ZELK_BITEXACT_CASES");
    if (s == nullptr || *s == '\0') return fallback;
    const long n = std::strtol(s, nullptr, 10);
    return n > 0 ? n : fallback;
}

inline double from_bits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

inline std::string hex(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a [%016llx]", x, static_cast<unsigned long long>(b));
    return buf;
}

// The outputs of one run: up to 8 doubles (prefilled with one fixed byte
// pattern, so that outputs a run does not write compare equal too) and the
// fatal message, if the run stopped.
struct Outcome {
    double out[8];
    bool fatal = false;
    std::string message;
};

template <class F>
Outcome run_quietly(F&& f) {
    Outcome o;
    std::memset(o.out, 0xA5, sizeof o.out);
    QuietErrors quiet;
    try {
        f(o.out);
    } catch (const Fatal& e) {
        o.fatal = true;
        o.message = e.what();
    }
    return o;
}

// Equal bits, or both NaN. Which NaN an operation with two NaN operands (or
// an invalid one with a NaN operand) returns depends on the order in which
// the compiler puts commutative operands into the instruction, so the sign
// and payload of a NaN differ even between two compilations of one source:
// that a NaN comes out is part of the result, its bits are not.
inline bool same_double(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool same(const Outcome& a, const Outcome& b) {
    if (a.fatal != b.fatal || a.message != b.message) return false;
    for (int k = 0; k < 8; ++k)
        if (!same_double(a.out[k], b.out[k])) return false;
    return true;
}

inline std::string describe(const Outcome& o, int n) {
    std::string s = o.fatal ? "fatal \"" + o.message + "\"" : "ok";
    for (int k = 0; k < n; ++k) s += "\n    " + hex(o.out[k]);
    return s;
}

// Random inputs with a generous share of the values where floating-point
// code goes wrong: signed zeros, subnormals, huge values, infinities, NaNs
// and the neighbours of the multiples of pi/2.
class Inputs {
public:
    explicit Inputs(std::uint64_t seed) : g_(seed) {}

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g_); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g_); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }
    double sign() { return chance(0.5) ? -1.0 : 1.0; }

    // 10^u with u uniform in [lo, hi].
    double log_uniform(double lo, double hi) { return std::pow(10.0, uniform(lo, hi)); }

    // x moved by a few units in the last place (up or down), or x itself.
    double ulps(double x, int most) {
        const int n = integer(-most, most);
        for (int k = 0; k < n; ++k) x = std::nextafter(x, HUGE_VAL);
        for (int k = 0; k > n; --k) x = std::nextafter(x, -HUGE_VAL);
        return x;
    }

    double special() {
        static const double table[] = {0.0,
                                       -0.0,
                                       1.0,
                                       -1.0,
                                       DBL_MIN,
                                       -DBL_MIN,
                                       std::numeric_limits<double>::denorm_min(),
                                       -std::numeric_limits<double>::denorm_min(),
                                       1e-300,
                                       -1e-300,
                                       1e-160,
                                       1e150,
                                       1e300,
                                       -1e300,
                                       DBL_MAX,
                                       -DBL_MAX,
                                       HUGE_VAL,
                                       -HUGE_VAL,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       -std::numeric_limits<double>::quiet_NaN(),
                                       from_bits(0x7FF80000DEADBEEFull),
                                       PI,
                                       -PI,
                                       TWOPI,
                                       -TWOPI,
                                       HALFPI,
                                       2.0 * TWOPI,
                                       -2.0 * TWOPI};
        return table[integer(0, static_cast<int>(sizeof table / sizeof table[0]) - 1)];
    }

    // An angle in radians: ordinary, near a multiple of pi/2, large, or special.
    double angle() {
        const double u = uniform(0.0, 1.0);
        if (u < 0.45) return uniform(-7.0, 7.0);
        if (u < 0.75) return ulps(integer(-12, 12) * HALFPI, 3);
        if (u < 0.82) return sign() * log_uniform(-20.0, -1.0);
        if (u < 0.9) return sign() * log_uniform(1.0, 7.0);
        if (u < 0.95) return sign() * log_uniform(7.0, 300.0);
        return special();
    }

    // An eccentricity: planetary, near 1 on either side, hyperbolic, or special.
    double eccentricity() {
        const double u = uniform(0.0, 1.0);
        if (u < 0.35) return uniform(0.0, 0.3);
        if (u < 0.5) return uniform(0.0, 1.0);
        if (u < 0.65) return ulps(1.0 - sign() * log_uniform(-16.0, -1.0), 2);
        if (u < 0.8) return uniform(1.0, 10.0);
        if (u < 0.85) return log_uniform(1.0, 300.0);
        if (u < 0.9) return log_uniform(-320.0, -3.0);
        if (u < 0.93) return chance(0.5) ? 0.0 : 1.0;
        return special();
    }

    // A length-like number of any sign and scale, sometimes a (signed) zero.
    double component(double lo_exp, double hi_exp) {
        const double u = uniform(0.0, 1.0);
        if (u < 0.08) return chance(0.5) ? 0.0 : -0.0;
        if (u < 0.12) return special();
        return sign() * log_uniform(lo_exp, hi_exp);
    }

private:
    std::mt19937_64 g_;
};

// Counts the comparisons and stops a test after the first few mismatches.
class Comparisons {
public:
    explicit Comparisons(const char* what) : what_(what) {}
    ~Comparisons() {
        std::printf("[ bitexact ] %s: %ld comparisons (%ld fatal, %ld with a NaN), %ld mismatches\n", what_, count_,
                    fatal_, nan_, failures_);
    }
    // Returns false once the test should give up.
    template <class Describe>
    bool check(const Outcome& want, const Outcome& got, int n, Describe&& inputs) {
        ++count_;
        if (want.fatal) ++fatal_;
        for (int k = 0; k < n; ++k)
            if (std::isnan(want.out[k])) {
                ++nan_;
                break;
            }
        if (same(want, got)) return true;
        ++failures_;
        ADD_FAILURE() << what_ << " differs for " << inputs() << "\n  reference: " << describe(want, n)
                      << "\n  library:   " << describe(got, n);
        return failures_ < 10;
    }
    long count() const { return count_; }

private:
    const char* what_;
    long count_ = 0;
    long failures_ = 0;
    long fatal_ = 0;
    long nan_ = 0;
};

}  // namespace zelk::test
