// Kepler's equation and anomaly conversions: FKEPLR and ATANH.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fatal_and_trace.hpp"
#include "include/constants.hpp"
#include "mechanics/kepler.hpp"

namespace zelk {
namespace {

using test::fatal_of;

constexpr double DEG = PI / 180.0;

// Mean anomaly in extended precision as (1 - e) E + e (E - sin E), the
// difference summed from its power series term by term (hyperbola:
// (e - 1) F + e (sinh F - F)), so that the check does not share the
// cancellation the solver is built to avoid.
long double mean_ref(double x, double e) {
    const bool hyp = e > 1.0;
    const long double X = x;
    if (std::fabs(x) > 3.0) return hyp ? e * std::sinh(X) - X : X - e * std::sin(X);
    long double term = X * X * X / 6.0L;
    long double diff = 0.0L;
    for (int k = 1; k < 40; ++k) {
        diff += term;
        term *= (hyp ? 1.0L : -1.0L) * X * X / ((2.0L * k + 2.0L) * (2.0L * k + 3.0L));
    }
    const long double lin = hyp ? static_cast<long double>(e) - 1.0L : 1.0L - static_cast<long double>(e);
    return lin * X + e * diff;
}

// Error of an anomaly x solving Kepler's equation for mean anomaly m: one
// Newton correction in extended precision.
double anomaly_error(double x, double e, double m) {
    const long double X = x;
    const long double slope = e > 1.0 ? e * std::cosh(X) - 1.0L : 1.0L - e * std::cos(X);
    return static_cast<double>((mean_ref(x, e) - m) / slope);
}

// ---------------------------------------------------------------------------
// Independent published cases.

struct Published {
    const char* source;
    const char* out;
    double e;
    double x;
    double expected;
    double tol;
};

TEST(FkeplrPublished, MatchesTextbookAndLibraryValues) {
    const Published cases[] = {
        // Vallado, Fundamentals of Astrodynamics, Example 2-1: M = 235.4 deg.
        {"Vallado Ex. 2-1", "ecc", 0.4, 235.4 * DEG, 220.512074767522 * DEG, 1e-12},
        // Orekit KeplerianAnomalyUtilityTest (elliptic).
        {"Orekit", "ecc", 0.065, 4.586, 4.522172385101093, 1e-12},
        {"Orekit", "ecc", 0.403, 0.121, 0.20175794699115656, 1e-12},
        {"Orekit", "ecc", 0.999, 0.028, 0.5511071508829587, 1e-12},
        {"Orekit", "true", 0.231, 2.045, 2.4004986679372027, 1e-12},
        // Vallado Example 2-3, hyperbola (published to ten digits).
        {"Vallado Ex. 2-3", "ecc", 2.4, 4.108505059, 1.601376144, 1e-9},
        // Orekit KeplerianAnomalyUtilityTest (hyperbolic, M = e sinh F - F).
        {"Orekit", "ecc", 1.127, -3.624, -2.3736718687722265, 1e-12},
        {"Orekit", "ecc", 1.338, -0.290, -0.6621795141831807, 1e-12},
        {"Orekit", "ecc", 2.052, 4.329, 1.816886788278918, 1e-12},
        {"Orekit", "ecc", 1.251844925917281, 54.70111712786907, 4.550432282228856, 1e-12},
        {"Orekit", "true", 1.027, 1.293, 2.8254185280004855, 1e-12},
    };
    for (const Published& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " e=" + std::to_string(c.e) + " x=" + std::to_string(c.x));
        EXPECT_NEAR(FKEPLR(c.out, c.e, c.x, "mean"), c.expected, c.tol);
    }
}

// ---------------------------------------------------------------------------
// Kepler's equation is satisfied over the whole range, starters included.

// Newton stops once a step is at most 2e-7 of the iterate, so the result
// carries a relative error of the order of (2e-7)^2.
TEST(FkeplrSolve, EllipseSatisfiesKeplersEquation) {
    const double es[] = {1e-9, 0.001, 0.0068, 0.0934, 0.25, 0.5, 0.9, 0.99, 0.999, 0.999999};
    // Covers the three starters: |M| >= 1, |1-e| <= |M| < 1, |M| < |1-e|.
    const double ms[] = {-PI,  -3.0, -1.0,    -0.999, -0.01, -1e-5, 1e-12,   1e-6, 0.001,
                         0.01, 0.3,  0.99999, 1.0,    2.0,   3.0,   3.14159, PI};
    for (double e : es) {
        for (double m : ms) {
            SCOPED_TRACE("e=" + std::to_string(e) + " M=" + std::to_string(m));
            const double E = FKEPLR("ecc", e, m, "mean");
            EXPECT_LE(std::fabs(anomaly_error(E, e, m)), 2e-13 * std::fmax(1e-3, std::fabs(E)));
            EXPECT_LE(std::fabs(E), PI);
        }
    }
}

TEST(FkeplrSolve, HyperbolaSatisfiesKeplersEquation) {
    const double es[] = {1.000001, 1.001, 1.1, 1.5, 2.0, 10.0, 1000.0};
    const double ms[] = {-1e4, -100.0, -1.0, -0.3,   -1e-7, 1e-12,  1e-4, 0.01,
                         0.5,  0.9999, 1.0,  1.0001, 7.0,   1000.0, 1e6};
    for (double e : es) {
        for (double m : ms) {
            SCOPED_TRACE("e=" + std::to_string(e) + " M=" + std::to_string(m));
            const double F = FKEPLR("ecc", e, m, "mean");
            EXPECT_LE(std::fabs(anomaly_error(F, e, m)), 2e-13 * std::fmax(1e-3, std::fabs(F)));
        }
    }
}

TEST(FkeplrSolve, StarterCornersConverge) {
    // Cube-root starter region near the parabola.
    EXPECT_LE(std::fabs(anomaly_error(FKEPLR("ecc", 0.999, 0.01, "mean"), 0.999, 0.01)), 1e-14);
    // Starter at +-pi.
    EXPECT_LE(std::fabs(anomaly_error(FKEPLR("ecc", 0.9, 3.0, "mean"), 0.9, 3.0)), 1e-14);
    EXPECT_LE(std::fabs(anomaly_error(FKEPLR("ecc", 0.9, -3.0, "mean"), 0.9, -3.0)), 1e-14);
    // Logarithmic starter ln(1 + 2000/1.5).
    const double F = FKEPLR("ecc", 1.5, 1000.0, "mean");
    EXPECT_LE(std::fabs(anomaly_error(F, 1.5, 1000.0)), 1e-13);
    EXPECT_NEAR(F, std::asinh(1000.0 / 1.5), 0.01);  // e sinh F ~ M + F
}

// ---------------------------------------------------------------------------
// Mean from eccentric anomaly: the series keeps full precision where
// E - e sin E cancels, and joins the direct form at |E| = 1.

TEST(FkeplrSeries, MeanFromEccentricKeepsPrecisionNearParabola) {
    const double es[] = {0.5, 0.99, 0.999999, 1.000001, 1.01, 3.0};
    const double xs[] = {1e-6, 1e-3, 0.1, 0.5, 0.999999, 1.0, 1.000001, 2.5};
    for (double e : es) {
        for (double x : xs) {
            for (double sx : {x, -x}) {
                SCOPED_TRACE("e=" + std::to_string(e) + " x=" + std::to_string(sx));
                const double m = FKEPLR("mean", e, sx, "ecc");
                const long double ref = mean_ref(sx, e);
                EXPECT_LE(std::fabs(static_cast<double>((m - ref) / ref)), 2e-15);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// True and eccentric anomaly.

TEST(FkeplrTrue, HalfAngleRelations) {
    // tan(nu/2) = sqrt((1+e)/(1-e)) tan(E/2) for an ellipse, and
    // tan(nu/2) = sqrt((e+1)/(e-1)) tanh(F/2) for a hyperbola.
    for (double e : {0.1, 0.7, 0.99}) {
        for (double E : {-2.5, -0.4, 0.2, 1.0, 3.0}) {
            const double nu = FKEPLR("true", e, E, "ecc");
            EXPECT_NEAR(std::tan(nu / 2.0), std::sqrt((1.0 + e) / (1.0 - e)) * std::tan(E / 2.0),
                        1e-13 * std::fabs(std::tan(nu / 2.0)) + 1e-15);
            EXPECT_NEAR(FKEPLR("ecc", e, nu, "true"), E, 1e-14);
        }
    }
    for (double e : {1.2, 3.0}) {
        for (double F : {-3.0, -0.5, 0.1, 2.0}) {
            const double nu = FKEPLR("true", e, F, "ecc");
            EXPECT_NEAR(std::tan(nu / 2.0), std::sqrt((e + 1.0) / (e - 1.0)) * std::tanh(F / 2.0), 1e-13);
            EXPECT_NEAR(FKEPLR("ecc", e, nu, "true"), F, 1e-13);
        }
    }
}

TEST(FkeplrTrue, PerihelionAndAphelion) {
    EXPECT_EQ(FKEPLR("true", 0.3, PI, "ecc"), PI);
    EXPECT_EQ(FKEPLR("ecc", 0.3, PI, "true"), PI);
    EXPECT_NEAR(FKEPLR("true", 0.3, PI, "mean"), PI, 1e-15);
    EXPECT_NEAR(FKEPLR("true", 0.3, -PI, "mean"), -PI, 1e-15);
}

// Round trips mean -> true -> mean.
TEST(FkeplrRoundTrip, MeanTrueMean) {
    const double ellipse_m[] = {-3.1, -2.0, -0.7, -0.01, 1e-5, 0.001, 0.3, 1.0, 2.5, 3.14};
    for (double e : {0.001, 0.0068, 0.25, 0.5, 0.9, 0.99, 0.999}) {
        for (double m : ellipse_m) {
            SCOPED_TRACE("e=" + std::to_string(e) + " M=" + std::to_string(m));
            const double nu = FKEPLR("true", e, m, "mean");
            EXPECT_NEAR(FKEPLR("mean", e, nu, "true"), m, 2e-13 * std::fmax(1.0, std::fabs(m)));
        }
    }
    const double hyperbola_m[] = {-60.0, -5.0, -1.0, -0.01, 1e-5, 0.001, 0.3, 1.0, 8.0, 60.0};
    for (double e : {1.001, 1.1, 2.0, 10.0}) {
        for (double m : hyperbola_m) {
            SCOPED_TRACE("e=" + std::to_string(e) + " M=" + std::to_string(m));
            const double nu = FKEPLR("true", e, m, "mean");
            EXPECT_LT(std::fabs(nu), std::acos(-1.0 / e));  // inside the asymptotes
            EXPECT_NEAR(FKEPLR("mean", e, nu, "true"), m, 1e-11 * std::fmax(1.0, std::fabs(m)));
        }
    }
}

// ---------------------------------------------------------------------------
// Whole revolutions pass through for ellipses.

TEST(FkeplrRevolutions, OffsetIsKept) {
    // x = 4: r = 4 - 2pi and the offset 2pi, both exact.
    EXPECT_EQ(FKEPLR("true", 0.3, 4.0, "ecc"), FKEPLR("true", 0.3, 4.0 - TWOPI, "ecc") + TWOPI);
    EXPECT_EQ(FKEPLR("true", 0.3, 7.0, "ecc"), FKEPLR("true", 0.3, 7.0 - TWOPI, "ecc") + TWOPI);
    EXPECT_EQ(FKEPLR("true", 0.3, -4.0, "ecc"), FKEPLR("true", 0.3, -4.0 + TWOPI, "ecc") - TWOPI);
    for (const char* out : {"mean", "ecc", "true"}) {
        for (const char* in : {"mean", "ecc", "true"}) {
            for (double x : {-2.9, -0.4, 0.2, 1.5, 3.0}) {
                for (int k : {-3, -1, 1, 2, 10}) {
                    SCOPED_TRACE(std::string(out) + "<-" + in + " x=" + std::to_string(x) + " k=" + std::to_string(k));
                    const double base = FKEPLR(out, 0.6, x, in);
                    EXPECT_NEAR(FKEPLR(out, 0.6, x + k * TWOPI, in), base + k * TWOPI, 1e-13 * std::abs(k) + 1e-14);
                }
            }
        }
    }
    // The reduced value is -pi..pi, so a mean anomaly just past pi comes back
    // as the next revolution's value.
    EXPECT_NEAR(FKEPLR("ecc", 0.5, PI + 0.1, "mean"), FKEPLR("ecc", 0.5, PI + 0.1 - TWOPI, "mean") + TWOPI, 1e-15);
}

TEST(FkeplrRevolutions, HyperbolaIsNotReduced) {
    // A hyperbolic mean anomaly of 7 is not 7 - 2pi.
    const double F = FKEPLR("ecc", 2.0, 7.0, "mean");
    EXPECT_NEAR(2.0 * std::sinh(F) - F, 7.0, 1e-14);
    EXPECT_EQ(FKEPLR("mean", 2.0, 7.5, "mean"), 7.5);
}

// ---------------------------------------------------------------------------
// Special values.

TEST(FkeplrSpecial, CircleReturnsInputUnchanged) {
    for (const char* out : {"mean", "ecc", "true"})
        for (const char* in : {"mean", "ecc", "true"})
            for (double x : {7.5, -100.25, 0.0, 1e300}) EXPECT_EQ(FKEPLR(out, 0.0, x, in), x);
}

TEST(FkeplrSpecial, ZeroAnomalyGivesZero) {
    for (double e : {0.5, 2.0})
        for (const char* out : {"mean", "ecc", "true"})
            for (const char* in : {"mean", "ecc", "true"}) EXPECT_EQ(FKEPLR(out, e, 0.0, in), 0.0);
}

TEST(FkeplrSpecial, IdentityPairs) {
    for (const char* k : {"mean", "ecc", "true"}) {
        EXPECT_EQ(FKEPLR(k, 0.5, 1.25, k), 1.25);
        EXPECT_EQ(FKEPLR(k, 1.5, 42.0, k), 42.0);
    }
}

// ---------------------------------------------------------------------------
// Keywords.

TEST(FkeplrKeywords, CaseAndTrailingTextAccepted) {
    const double ref = FKEPLR("true", 0.3, 1.0, "mean");
    EXPECT_EQ(FKEPLR("TRUE", 0.3, 1.0, "MEAN"), ref);
    EXPECT_EQ(FKEPLR("True anomaly", 0.3, 1.0, "Mean anomaly"), ref);
    EXPECT_EQ(FKEPLR("truex", 0.3, 1.0, "meanxyz"), ref);
    EXPECT_EQ(FKEPLR("ECC", 0.3, 1.0, "mean"), FKEPLR("ecc", 0.3, 1.0, "mean"));
    EXPECT_EQ(FKEPLR("ecc anomaly", 0.3, 1.0, "Ecc"), 1.0);
}

TEST(FkeplrKeywords, BadKeywordsAndCheckOrder) {
    struct Case {
        const char* out;
        double e;
        const char* in;
        const char* message;
    };
    const Case cases[] = {
        {"eccentric", 0.3, "mean", " Fkeplr: bad output flag--ecce"},
        {"mean", 0.3, "Eccentric", " Fkeplr: bad input flag--ecce"},
        {"", 0.3, "mean", " Fkeplr: bad output flag--    "},
        {"tru", 0.3, "mean", " Fkeplr: bad output flag--tru "},
        {"true", 0.3, "ME", " Fkeplr: bad input flag--me  "},
        {"TRUX", 0.3, "mean", " Fkeplr: bad output flag--trux"},
        // Output kind first, then input kind, then eccentricity.
        {"xxxx", -1.0, "yyyy", " Fkeplr: bad output flag--xxxx"},
        {"true", 1.0, "yyyy", " Fkeplr: bad input flag--yyyy"},
        {"true", -0.1, "mean", " Fkeplr: eccentricity < 0"},
        {"true", 1.0, "mean", " Fkeplr: eccentricity = 1"},
        {"mean", 1.0, "mean", " Fkeplr: eccentricity = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " / " + c.in);
        EXPECT_EQ(fatal_of([&] { FKEPLR(c.out, c.e, 0.5, c.in); }), c.message);
    }
}

TEST(FkeplrErrors, NoConvergence) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(fatal_of([&] { FKEPLR("ecc", 0.5, nan, "mean"); }), " Fkeplr: too many iterations");
    EXPECT_EQ(fatal_of([&] { FKEPLR("true", 1.5, nan, "mean"); }), " Fkeplr: too many iterations");
}

TEST(FkeplrErrors, TrueAnomalyBeyondAsymptote) {
    // e = 2: the asymptotes are at +-120 degrees.
    EXPECT_EQ(fatal_of([] { FKEPLR("mean", 2.0, 2.5, "true"); }), " ATANH: abs(arg)>1");
    EXPECT_EQ(fatal_of([] { FKEPLR("ecc", 2.0, -2.5, "true"); }), " ATANH: abs(arg)>1");
}

// ---------------------------------------------------------------------------

TEST(Atanh, ValuesAndRange) {
    EXPECT_DOUBLE_EQ(ATANH(0.5), 0.5493061443340548);
    EXPECT_EQ(ATANH(0.0), 0.0);
    EXPECT_DOUBLE_EQ(ATANH(-0.9), -std::atanh(0.9));
    EXPECT_EQ(fatal_of([] { ATANH(1.0); }), " ATANH: abs(arg)>1");
    EXPECT_EQ(fatal_of([] { ATANH(-1.0); }), " ATANH: abs(arg)>1");
    EXPECT_EQ(fatal_of([] { ATANH(3.0); }), " ATANH: abs(arg)>1");
}

// ---------------------------------------------------------------------------

TEST(FkeplrTrace, ArgumentsStepsAndResult) {
    double nu;
    std::vector<std::string> lines;
    {
        test::TraceCapture capture("fkeplr", 2);
        nu = FKEPLR("true", 0.5, 1.0, "mean");
        lines = capture.lines();
    }
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], " Enter subroutine fkeplr");
    EXPECT_EQ(lines[1], fmt::free_record("true", 0.5, 1.0, "mean"));
    EXPECT_EQ(lines[2], fmt::free_record("ellme", FKEPLR("ecc", 0.5, 1.0, "mean")));
    EXPECT_EQ(lines[3], fmt::free_record("ellet", nu));
    EXPECT_EQ(lines[4], " Exit subroutine fkeplr");
    EXPECT_EQ(lines[5], fmt::free_record(nu));
}

TEST(FkeplrTrace, OneLevelShowsNoSteps) {
    test::TraceCapture capture("fkeplr", 1);
    FKEPLR("mean", 1.5, 0.7, "true");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " Enter subroutine fkeplr");
    EXPECT_EQ(lines[2], " Exit subroutine fkeplr");
}

TEST(FkeplrTrace, SilentWhenOff) {
    testing::internal::CaptureStderr();
    FKEPLR("true", 0.5, 1.0, "mean");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zelk
