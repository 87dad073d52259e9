// LAMBRT, TTLM and DTDXLM: textbook geometries, identities of the time
// function, the soft failures and the fatal input checks.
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

TEST(Lambrt, LambdaChangesSignBeyondPi) {
    // The same chord on both sides of pi: TTLM(0) = 2 (acos l + l sqrt(1 - l^2))
    // tells the sign of lambda.
    const double r1 = 1.0, r2 = 1.5, d = 0.3;
    double res[3];
    for (double theta : {PI - d, PI + d, -(PI - d)}) {
        const Normalised g = normalised(r1, r2, theta, 10.0, 1.0);
        LAMBRT(res, r1, r2, theta, 10.0, 0, 1.0);
        const double expect = 2.0 * (std::acos(g.lam) + g.lam * std::sqrt(1.0 - g.lam * g.lam));
        EXPECT_NEAR(TTLM(0.0), expect, 1e-13) << theta;
        EXPECT_EQ(theta == PI - d, g.lam > 0.0);
    }
    // theta = pi exactly is the short way: lambda >= 0, T(0) <= pi.
    LAMBRT(res, r1, r2, PI, 10.0, 0, 1.0);
    EXPECT_LE(TTLM(0.0), PI + 1e-15);
}

TEST(Ttlm, DerivativeMatchesDifferenceQuotient) {
    // Ellipse, hyperbola and one revolution, both signs of lambda.
    struct Case {
        double theta;
        int nrev;
        double x;
    };
    const Case cases[] = {{1.0, 0, -0.5}, {1.0, 0, 0.3}, {1.0, 0, 0.98}, {1.0, 0, 1.3},   {4.0, 0, 0.4},
                          {4.0, 0, 2.5},  {2.0, 1, 0.2}, {2.0, 1, 0.7},  {4.5, -1, -0.3}, {4.5, 2, 0.5}};
    for (const Case& k : cases) {
        double res[3];
        LAMBRT(res, 1.0, 2.0, k.theta, 100.0, k.nrev, 1.0);
        const double h = 1e-6;
        const double tp = TTLM(k.x + h), tm = TTLM(k.x - h);
        const double t = TTLM(k.x);
        double dtdx;
        DTDXLM(dtdx, k.x, t);
        EXPECT_NEAR(dtdx, (tp - tm) / (2.0 * h), 1e-6 * std::fabs(dtdx)) << k.theta << " " << k.x;
    }
}

TEST(Ttlm, SeriesAtTheParabola) {
    // Within 1e-6 of x = 1 the series gives the parabolic time
    // (4/3)(1 - lambda^3) to the single-precision coefficients, and at x = 1
    // the slope is the limit -0.8 (1 - lambda^5).
    double res[3];
    LAMBRT(res, 1.0, 3.0, 2.0, 5.0, 0, 1.0);
    const Normalised g = normalised(1.0, 3.0, 2.0, 5.0, 1.0);
    const double l3 = g.lam * g.lam * g.lam;
    const double t = TTLM(1.0);
    EXPECT_NEAR(t, (4.0 / 3.0) * (1.0 - l3), 1e-7);
    double dtdx;
    DTDXLM(dtdx, 1.0, t);
    EXPECT_DOUBLE_EQ(dtdx, -0.8 * (1.0 - l3 * g.lam * g.lam));
    // Transfer angle exactly pi: lambda = 0 and the lambda^5 term of the
    // series slope vanishes (its quotient alone would be 0/0).
    LAMBRT(res, 1.0, 3.0, PI, 5.0, 0, 1.0);
    for (double x : {1.0 - 5e-7, 1.0, 1.0 + 5e-7}) {
        DTDXLM(dtdx, x, TTLM(x));
        EXPECT_NEAR(dtdx, -0.8 * x, 0.2) << x;
    }
    LAMBRT(res, 1.0, 3.0, 2.0, 5.0, 0, 1.0);
    // Across the switch to the closed form at |1 - x| = 1e-6 the time jumps
    // only by the rounding of the single-precision coefficients.
    for (double side : {1.0, -1.0}) {
        const double inside = TTLM(1.0 + side * 0.999e-6), outside = TTLM(1.0 + side * 1.001e-6);
        EXPECT_NEAR(inside, outside, 1e-7) << side;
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
    // within 24 evaluations of T. Uses the working state of the last LAMBRT.
    static bool converges_unmended(double r1, double r2, double theta, double tf) {
        const Normalised g = normalised(r1, r2, theta, tf, GM_SUN);
        double x = g.T < (4.0 / 3.0) * (1.0 - g.lam * g.lam * g.lam) ? 1.5 : 0.0;
        double prev = 1.0000000200408773e+20;
        for (int pass = 1; pass <= 25; ++pass) {
            const double tx = TTLM(x);
            const double rel = std::fabs(tx - g.T) / tx;
            if (rel <= 1e-17 || (rel < 1e-14 && rel >= prev)) return pass < 25;
            prev = rel;
            double d;
            DTDXLM(d, x, tx);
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
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(at[i], p2[i], 1e-8 * r2) << i;
    }
};

TEST_F(NearParabola, StalledResidualStillSolves) {
    // Earth to about Saturn's distance in 1059 days, a hyperbola with
    // e ~ 1.002: the residual bounces around 1e-14 and neither test passes.
    const double r1 = 0.9645 * AU, r2 = 11.20 * AU, theta = 1.2910, tf = 1059.0 * SECDAY;
    double res[3];
    LAMBRT(res, r1, r2, theta, tf, 0, GM_SUN);
    EXPECT_FALSE(converges_unmended(r1, r2, theta, tf));
    EXPECT_LT(res[0], 0.0);
    EXPECT_NEAR(res[1], 1.0, 0.01);
    expect_reaches(r1, r2, theta, tf);
}

TEST_F(NearParabola, RandomHeliocentricGeometries) {
    // Times of flight from 0.05 to 1 percent off the parabolic time, so that
    // x ends about 0.001 to 0.02 from 1, on both sides. Every geometry must
    // solve; many of them are ones where the plain iteration stalls.
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    int stalled = 0;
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
        if (!converges_unmended(r1, r2, theta, tf)) {
            ++stalled;
            SCOPED_TRACE(k);
            expect_reaches(r1, r2, theta, tf);
        }
    }
    EXPECT_GE(stalled, 30);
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
    // A transfer 1.6e-5 off the parabolic time, where the rounding noise of
    // T (about 1e-10) keeps the residual above every tolerance.
    {
        test::TraceCapture capture("lambrt", 1);
        LAMBRT(res, 77082748.618545651, 3693009163.534883, 1.6918703884373514, 295309466.1559127, 0, GM_SUN);
        lines = capture.lines();
    }
    EXPECT_EQ(res[0], 0.0);
    EXPECT_TRUE(has_line(lines, " failed to converge"));
}

TEST(LambrtTrace, SilentWhenOff) {
    testing::internal::CaptureStderr();
    double res[3];
    LAMBRT(res, 1.0, 1.0, HALFPI, 5.0, 1, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zelk
