// LAMBRT, TTLM and DTDXLM: textbook geometries, identities of the time
// function (the series about the parabola against the closed form in long
// double), the soft failures and the fatal input checks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "diag/errout.hpp"
#include "fatal_and_trace.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "mechanics/lambert.hpp"
#include "mechanics/orbit_fit.hpp"
#include "mechanics/orbit_state.hpp"
#include "platform/format.hpp"

namespace zelk {
namespace {

constexpr double AU = 149597870.7;             // km (IAU 2012)
constexpr double GM_SUN = 132712441933.00783;  // km^3/s^2

void expect_fatal(const char* message, double r1, double r2, double theta, double tf, int nrev, double gm) {
    double res[3];
    try {
        LAMBRT(res, r1, r2, theta, tf, nrev, gm);
        ADD_FAILURE() << "no fatal error, expected " << message;
    } catch (const Fatal& f) {
        EXPECT_STREQ(f.what(), message);
    }
}

// The normalised geometry of a transfer: lambda and T.
struct Normalised {
    double lam, T, s, c;
};
Normalised normalised(double r1, double r2, double theta, double tf, double gm) {
    const double c = std::sqrt(std::fabs(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * std::cos(theta)));
    const double s = (r1 + r2 + c) / 2.0;
    double lam = std::sqrt(1.0 - c / s);
    if (!(theta >= 0.0 && theta <= PI)) lam = -lam;
    return {lam, 2.0 * tf * std::sqrt(2.0 * gm / s) / s, s, c};
}

TEST(Lambrt, QuarterOfTheUnitCircle) {
    // r1 = r2 = 1, theta = pi/2, gm = 1, tf = pi/2: the circular orbit.
    double res[3];
    LAMBRT(res, 1.0, 1.0, HALFPI, HALFPI, 0, 1.0);
    EXPECT_NEAR(res[0], 1.0, 1e-12);
    EXPECT_NEAR(res[1], 0.0, 1e-10);
}

TEST(Lambrt, FastZeroRevolutionTransferIsHyperbolic) {
    // Unit circle geometry flown in a tenth of the circular time: T < Tp.
    const Normalised g = normalised(1.0, 1.0, HALFPI, 0.157, 1.0);
    ASSERT_LT(g.T, (4.0 / 3.0) * (1.0 - g.lam * g.lam * g.lam));
    double res[3];
    LAMBRT(res, 1.0, 1.0, HALFPI, 0.157, 0, 1.0);
    EXPECT_LT(res[0], 0.0);
    EXPECT_GT(res[1], 1.0);
}

LambertGeometry geometry(double r1, double r2, double theta, int nrev = 0) {
    return lambert_geometry(lambert_points(r1, r2, theta), nrev);
}

TEST(Lambrt, LambdaChangesSignBeyondPi) {
    // The same chord on both sides of pi: TTLM(0) = 2 (acos l + l sqrt(1 - l^2))
    // tells the sign of lambda.
    const double r1 = 1.0, r2 = 1.5, d = 0.3;
    for (double theta : {PI - d, PI + d, -(PI - d)}) {
        const Normalised g = normalised(r1, r2, theta, 10.0, 1.0);
        const double expect = 2.0 * (std::acos(g.lam) + g.lam * std::sqrt(1.0 - g.lam * g.lam));
        EXPECT_NEAR(TTLM(geometry(r1, r2, theta), 0.0), expect, 1e-13) << theta;
        EXPECT_EQ(theta == PI - d, g.lam > 0.0);
    }
    // theta = pi exactly is the short way: lambda >= 0, T(0) <= pi.
    EXPECT_LE(TTLM(geometry(r1, r2, PI), 0.0), PI + 1e-15);
}

TEST(Ttlm, DerivativeMatchesDifferenceQuotient) {
    // Ellipse, hyperbola and one revolution, both signs of lambda; the
    // series about the parabola (|1 - x| <= 0.1) and a short chord (lambda
    // next to 1 and to -1).
    struct Case {
        double r2, theta;
        int nrev;
        double x;
    };
    const Case cases[] = {{2.0, 1.0, 0, -0.5},  {2.0, 1.0, 0, 0.3},    {2.0, 1.0, 0, 0.98},  {2.0, 1.0, 0, 1.3},
                          {2.0, 4.0, 0, 0.4},   {2.0, 4.0, 0, 2.5},    {2.0, 2.0, 1, 0.2},   {2.0, 2.0, 1, 0.7},
                          {2.0, 4.5, -1, -0.3}, {2.0, 4.5, 2, 0.5},    {2.0, 1.0, 0, 0.95},  {2.0, 4.0, 0, 1.0},
                          {2.0, 4.0, 0, 1.05},  {1.0, 1e-3, 0, -0.6},  {1.0, 1e-3, 0, 0.5},  {1.0, 1e-3, 0, 1.6},
                          {1.0, 1e-3, 0, 1.02}, {1.0, -1e-3, 0, -0.6}, {1.0, -1e-3, 0, 0.5}, {1.0, -1e-3, 0, 1.6}};
    for (const Case& k : cases) {
        const LambertGeometry g = geometry(1.0, k.r2, k.theta, k.nrev);
        const double h = 1e-6;
        LambertTerms terms;
        const double t = TTLM(g, k.x, terms);
        double dtdx;
        DTDXLM(dtdx, g, k.x, t, terms);
        const double quotient = (TTLM(g, k.x + h) - TTLM(g, k.x - h)) / (2.0 * h);
        EXPECT_NEAR(dtdx, quotient, 1e-6 * std::fabs(dtdx)) << k.theta << " " << k.x;
    }
}

// T(x) from the closed form in long double (a second method for the series
// and the short-chord forms, accurate where its differences do not cancel
// beyond the extra 11 bits).
long double closed_form(long double lam, long double x) {
    const long double E = x * x - 1.0L, z = std::sqrt(std::fabs(E)), y = std::sqrt(1.0L + lam * lam * E);
    const long double f = z * (y - lam * x), g = x * y - lam * E;
    long double d = E >= 0 ? std::log(f + g) : std::atan2(f, g);
    if (d < 0) d += 3.14159265358979323846264338327950288L;
    return 2.0L * (x - lam * y - d / z) / E;
}

TEST(Ttlm, SeriesAboutTheParabola) {
    // At x = 1 the series is the parabolic time (4/3)(1 - lambda^3) with the
    // slope -0.8 (1 - lambda^5); across the series region it agrees with the
    // closed form in long double (where that still holds 16 digits, |1 - x|
    // >= 0.01) to a few units in the last place.
    for (double theta : {0.5, 2.0, 3.0, 4.0, 5.8}) {
        SCOPED_TRACE(theta);
        const LambertGeometry g = geometry(1.0, 3.0, theta);
        LambertTerms terms;
        const double t = TTLM(g, 1.0, terms);
        EXPECT_NEAR(t, (4.0 / 3.0) * (1.0 - g.lam3), 4e-16 * t);
        double dtdx;
        DTDXLM(dtdx, g, 1.0, t, terms);
        EXPECT_NEAR(dtdx, -0.8 * (1.0 - g.lam5), 1e-15);
        for (double x : {0.9, 0.93, 0.97, 0.99, 1.01, 1.03, 1.07, 1.0999}) {
            const double want = static_cast<double>(closed_form(g.lam, x));
            EXPECT_NEAR(TTLM(g, x), want, 8e-16 * want) << x;
        }
        // Just outside, the closed form in double has lost a few tens of
        // units.
        for (double x : {0.8999, 1.1001}) {
            const double want = static_cast<double>(closed_form(g.lam, x));
            EXPECT_NEAR(TTLM(g, x), want, 2e-14 * want) << x;
        }
    }
    // Transfer angle exactly pi: lambda = 0.
    const LambertGeometry g0 = geometry(1.0, 3.0, PI);
    for (double x : {1.0 - 5e-7, 1.0, 1.0 + 5e-7}) {
        LambertTerms terms;
        const double t = TTLM(g0, x, terms);
        double dtdx;
        DTDXLM(dtdx, g0, x, t, terms);
        EXPECT_NEAR(dtdx, -0.8 * x, 1e-6) << x;
    }
}

TEST(Ttlm, ShortChordHasNoCancellation) {
    // r1 = r2 and theta = 1e-4: lambda^2 = 1 - 1e-4. The closed form in
    // double loses some 1e4 units near the parabola and for x > 0; the
    // short-chord forms agree with long double (which has 11 more bits to
    // lose) to 1e-15, and so does the series at the parabola.
    for (double theta : {1e-4, TWOPI - 1e-4}) {
        SCOPED_TRACE(theta);
        const LambertGeometry g = geometry(1.0, 1.0, theta);
        EXPECT_TRUE(g.short_chord);
        // The geometry as the solver holds it: 1 - lambda^2 = c/s exactly.
        const long double lam = std::copysign(std::sqrt(1.0L - g.omlam2), static_cast<long double>(g.lam));
        const long double oml = g.omlam2 / (1.0L + lam);  // 1 - lambda
        const double tp = static_cast<double>((4.0L / 3.0L) * (oml + lam * g.omlam2));
        EXPECT_NEAR(TTLM(g, 1.0), tp, 4e-16 * tp);
        for (double x : {-0.9, -0.5, 0.0, 0.3, 0.7, 0.9, 1.2, 2.0, 5.0}) {
            const double want = static_cast<double>(closed_form(lam, x));
            EXPECT_NEAR(TTLM(g, x), want, 1e-14 * want) << x;
        }
    }
}

TEST(Lambrt, MultiRevolutionReachability) {
    double res[3] = {1, 1, 1};
    // nrev = 1 and T below 2 pi: unreachable, no stop.
    LAMBRT(res, 1.0, 1.0, HALFPI, 5.0, 1, 1.0);
    EXPECT_EQ(res[0], 0.0);
    EXPECT_EQ(res[1], 0.0);
    EXPECT_EQ(res[2], 0.0);
    // Above 2 pi but below the least one-revolution time: found by the
    // secant search, also unreachable.
    const Normalised g = normalised(1.0, 1.0, HALFPI, 7.0, 1.0);
    ASSERT_GT(g.T, TWOPI);
    res[0] = 1.0;
    LAMBRT(res, 1.0, 1.0, HALFPI, 7.0, 1, 1.0);
    EXPECT_EQ(res[0], 0.0);
    // A reachable one-revolution time: the two signs give the two solutions.
    double plus[3], minus[3];
    LAMBRT(plus, 1.0, 1.0, HALFPI, 12.0, 1, 1.0);
    LAMBRT(minus, 1.0, 1.0, HALFPI, 12.0, -1, 1.0);
    EXPECT_GT(plus[0], 0.0);
    EXPECT_GT(minus[0], 0.0);
    EXPECT_GT(std::fabs(plus[0] - minus[0]), 0.05);
    EXPECT_LT(plus[1], 1.0);
    EXPECT_LT(minus[1], 1.0);
}

// Found in review of where the data file's values go: NREV = -2147483648
// (a valid 32-bit value in the file) was negated in 32 bits, which has no
// result; the plain build then took the count as negative and solved a
// zero-revolution transfer. The count is now taken in 64 bits: more
// revolutions than any time of flight holds, so no transfer.
TEST(Lambrt, MostNegativeRevolutionCountIsTooManyRevolutions) {
    double res[3] = {1, 1, 1};
    LAMBRT(res, 1.0, 1.0, HALFPI, 12.0, -2147483647 - 1, 1.0);
    EXPECT_EQ(res[0], 0.0);
    EXPECT_EQ(res[1], 0.0);
    EXPECT_EQ(res[2], 0.0);
    double most[3] = {1, 1, 1};
    LAMBRT(most, 1.0, 1.0, HALFPI, 12.0, 2147483647, 1.0);
    EXPECT_EQ(most[0], 0.0);
}

TEST(Lambrt, FatalInputs) {
    expect_fatal(" Lambrt error: gm=0", 1.0, 1.0, 1.0, 1.0, 0, 0.0);
    expect_fatal(" Lambrt error: gm=0", 0.0, 1.0, 1.0, 0.0, 0, -1.0);  // checked first
    expect_fatal(" Lambrt error: r1 or r2=0", 0.0, 1.0, 1.0, 1.0, 0, 1.0);
    expect_fatal(" Lambrt error: r1 or r2=0", 1.0, -2.0, 1.0, 0.0, 0, 1.0);
    expect_fatal(" Lambrt error: tf<=0", 1.0, 1.0, 1.0, 0.0, 0, 1.0);
    expect_fatal(" Lambrt error: tf<=0", 1.0, 1.0, 1.0, -5.0, 0, 1.0);
}

// --- Near the parabola -----------------------------------------------------

class NearParabola : public ::testing::Test {
protected:
    void SetUp() override {
        CENBOD.gm = GM_SUN;
        CENBOD.radius = 696000.0;
        CENBOD.j2 = 0.0;
        CENBOD.pole[0] = 0.0;
        CENBOD.pole[1] = 0.0;
        CENBOD.pole[2] = 1.0;
        CENBOD.body = 0;
    }
    void TearDown() override { CENBOD.body = -1; }

    // The iteration as stated without the stall rule: true when it converges
    // within 24 evaluations of T.
    static bool converges_unmended(double r1, double r2, double theta, double tf) {
        const Normalised g = normalised(r1, r2, theta, tf, GM_SUN);
        const LambertGeometry w = geometry(r1, r2, theta);
        double x = g.T < (4.0 / 3.0) * (1.0 - g.lam * g.lam * g.lam) ? 1.5 : 0.0;
        double prev = 1.0000000200408773e+20;
        for (int pass = 1; pass <= 25; ++pass) {
            LambertTerms terms;
            const double tx = TTLM(w, x, terms);
            const double rel = std::fabs(tx - g.T) / tx;
            if (rel <= 1e-17 || (rel < 1e-14 && rel >= prev)) return pass < 25;
            prev = rel;
            double d;
            DTDXLM(d, w, x, tx, terms);
            double xn = x - (tx - g.T) / d;
            if (xn <= -1.0) xn = (x - 2.0) / 3.0;
            x = xn;
        }
        return false;
    }

    // Fits the transfer in the ecliptic plane and checks that the orbit
    // passes through the second point after tf.
    static void expect_reaches(double r1, double r2, double theta, double tf) {
        const double p1[3] = {r1, 0.0, 0.0};
        const double p2[3] = {r2 * std::cos(theta), r2 * std::sin(theta), 0.0};
        std::string status = "go   ";
        ORBFIT(p1, p2, tf, 0, status);
        ASSERT_EQ(status, "ok   ");
        double at[3];
        ORBPOS(at, tf);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(at[i], p2[i], 1e-10 * r2) << i;
    }
};

TEST_F(NearParabola, HyperbolaNextToTheParabolaSolves) {
    // Earth to about Saturn's distance in 1059 days, a hyperbola with
    // e ~ 1.002: with the closed form the residual bounced around 1e-14 and
    // neither test passed; the series region holds T to its last units.
    const double r1 = 0.9645 * AU, r2 = 11.20 * AU, theta = 1.2910, tf = 1059.0 * SECDAY;
    double res[3];
    LAMBRT(res, r1, r2, theta, tf, 0, GM_SUN);
    EXPECT_TRUE(converges_unmended(r1, r2, theta, tf));
    EXPECT_LT(res[0], 0.0);
    EXPECT_NEAR(res[1], 1.0, 0.01);
    expect_reaches(r1, r2, theta, tf);
}

TEST_F(NearParabola, RandomHeliocentricGeometries) {
    // Times of flight from 0.05 to 1 percent off the parabolic time, so that
    // x ends about 0.001 to 0.02 from 1, on both sides: every geometry
    // solves and its conic passes through the second point.
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (int k = 0; k < 300; ++k) {
        const double r1 = (0.4 + 1.2 * u01(rng)) * AU;
        const double r2 = (1.0 + 30.0 * u01(rng)) * AU;
        const double theta = 0.2 + 2.8 * u01(rng);
        const Normalised g = normalised(r1, r2, theta, 1.0, GM_SUN);
        const double tp = (4.0 / 3.0) * (1.0 - g.lam * g.lam * g.lam);
        const double offset = 5e-4 * std::pow(20.0, u01(rng)) * (u01(rng) < 0.5 ? -1.0 : 1.0);
        const double tf = tp * (1.0 + offset) / g.T;
        double res[3];
        LAMBRT(res, r1, r2, theta, tf, 0, GM_SUN);
        ASSERT_NE(res[0], 0.0) << k;
        SCOPED_TRACE(k);
        expect_reaches(r1, r2, theta, tf);
    }
}

TEST_F(NearParabola, AtTheParabolicTimeItself) {
    // tf from Euler's equation 6 sqrt(gm) t = (r1 + r2 + c)^1.5 -+ (r1 + r2 -
    // c)^1.5 and one unit either side: the solution is the parabola, whose
    // eccentricity may round to 1; it is held one unit inside the ellipse or
    // the hyperbola, and still passes through the second point.
    const double radii[][2] = {{1.0, 1.524}, {0.723, 1.0}, {1.0, 5.2}, {1.0, 1.0}};
    for (const auto& r : radii) {
        for (double theta : {0.7, 2.0, 2.9, 3.6, 5.5}) {
            const double r1 = r[0] * AU, r2 = r[1] * AU;
            const double c = std::sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * std::cos(theta));
            const double big = std::pow(r1 + r2 + c, 1.5), small = std::pow(r1 + r2 - c, 1.5);
            const double tp = (theta <= PI ? big - small : big + small) / (6.0 * std::sqrt(GM_SUN));
            for (double tf : {std::nextafter(tp, 0.0), tp, std::nextafter(tp, 1e300)}) {
                SCOPED_TRACE(std::to_string(r[1]) + " " + std::to_string(theta));
                double res[3];
                LAMBRT(res, r1, r2, theta, tf, 0, GM_SUN);
                EXPECT_NE(res[1], 1.0);
                EXPECT_NEAR(res[1], 1.0, 1e-9);
                expect_reaches(r1, r2, theta, tf);
            }
        }
    }
}

TEST_F(NearParabola, StartFarFromTheRootTakesMorePasses) {
    // Earth to Mars the long way (295.4 degrees) in 456 days, an ordinary
    // ellipse (a ~ 1.998e8 km, e ~ 0.4164): Newton's first step from x = 0
    // lands next to x = -1 and the climb back needs more than 25 passes.
    // Neighbouring times of flight solve within 25.
    const double r1 = 151658044.43617409, r2 = 246192425.75931472, theta = 5.1561860634428154;
    const double tf = 39398400.0;
    double res[3];
    LAMBRT(res, r1, r2, theta, tf + 4320.0, 0, GM_SUN);
    EXPECT_TRUE(converges_unmended(r1, r2, theta, tf + 4320.0));
    LAMBRT(res, r1, r2, theta, tf, 0, GM_SUN);
    EXPECT_FALSE(converges_unmended(r1, r2, theta, tf));
    EXPECT_NEAR(res[0], 1.998e8, 1e6);
    EXPECT_NEAR(res[1], 0.4164, 1e-3);
    expect_reaches(r1, r2, theta, tf);
}

// --- Trace ----------------------------------------------------------------

bool has_line(const std::vector<std::string>& lines, const std::string& want) {
    for (const std::string& l : lines)
        if (l == want) return true;
    return false;
}

TEST(LambrtTrace, InputsIteratesAndFinalQuantities) {
    std::vector<std::string> lines;
    {
        test::TraceCapture capture("lambrt", 1);
        double res[3];
        LAMBRT(res, 1.0, 1.0, HALFPI, HALFPI, 0, 1.0);
        lines = capture.lines();
    }
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines.front(), " Enter subroutine lambrt");
    EXPECT_EQ(lines[1], fmt::free_record("r1, r2, theta, tf, nrev, gm", 1.0, 1.0, HALFPI, HALFPI, 0, 1.0));
    // The first iterate is the starting value x = 0.
    EXPECT_EQ(lines[2].rfind(fmt::free_record("x", 0.0, "tx"), 0), 0u);
    EXPECT_EQ(lines[3].rfind(" dtdx", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 2].rfind(" e", 0), 0u);
    EXPECT_NE(lines[lines.size() - 2].find("y"), std::string::npos);
    EXPECT_EQ(lines.back(), " Exit subroutine lambrt");
}

TEST(LambrtTrace, SoftFailuresAreTold) {
    std::vector<std::string> lines;
    double res[3] = {1, 1, 1};
    {
        test::TraceCapture capture("lambrt", 1);
        LAMBRT(res, 1.0, 1.0, HALFPI, 5.0, 1, 1.0);
        lines = capture.lines();
    }
    EXPECT_EQ(res[0], 0.0);
    EXPECT_TRUE(has_line(lines, " too many revs"));
    EXPECT_EQ(lines.back(), " Exit subroutine lambrt");
    // Transfer angle 0 with different radii: the solution is the radial
    // (rectilinear) motion, which no conic with p > 0 describes.
    res[0] = 1.0;
    {
        test::TraceCapture capture("lambrt", 1);
        LAMBRT(res, 1.0, 3.0, 0.0, 5.0, 0, 1.0);
        lines = capture.lines();
    }
    EXPECT_EQ(res[0], 0.0);
    EXPECT_TRUE(has_line(lines, " parabolic"));
    EXPECT_EQ(lines.back(), " Exit subroutine lambrt");
}

TEST(Lambrt, NoiseNextToTheParabolaNoLongerFails) {
    // A transfer 1.6e-5 off the parabolic time, where the closed form's
    // rounding noise (about 1e-10) kept the residual above every tolerance
    // and the solve failed.
    double res[3];
    LAMBRT(res, 77082748.618545651, 3693009163.534883, 1.6918703884373514, 295309466.1559127, 0, GM_SUN);
    EXPECT_LT(res[0], 0.0);
    EXPECT_NEAR(res[1], 1.0, 1e-4);
}

TEST(LambrtTrace, SilentWhenOff) {
    testing::internal::CaptureStderr();
    double res[3];
    LAMBRT(res, 1.0, 1.0, HALFPI, 5.0, 1, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zelk
