// The grid Lambert solver: published cases of both ways and both
// multi-revolution branches, the "no solution" answers, random arcs flown by
// an independent propagator, agreement with LAMBRT through the fit, and the
// join of Battin's series with Lancaster's form near the parabola.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <string>

#include "diag/errout.hpp"
#include "include/cenbod.hpp"
#include "mechanics/lambert_grid.hpp"
#include "mechanics/orbit_fit.hpp"
#include "mechanics/orbit_state.hpp"
#include "orbits/central_body.hpp"
#include "support/propagate.hpp"

namespace zelk {
namespace {

constexpr double MU_EARTH = 398600.4418;  // km^3/s^2

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double distance(const Vec3& a, const Vec3& b) { return norm({a[0] - b[0], a[1] - b[1], a[2] - b[2]}); }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Semi-major axis of the conic through r with velocity v.
double semi_major_axis(const Vec3& r, const Vec3& v, double mu) {
    return 1.0 / (2.0 / norm(r) - (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / mu);
}
// Periapsis radius of that conic.
double periapsis(const Vec3& r, const Vec3& v, double mu) {
    const double a = semi_major_axis(r, v, mu);
    const Vec3 h = cross(r, v);
    const double p = (h[0] * h[0] + h[1] * h[1] + h[2] * h[2]) / mu;
    const double e = std::sqrt(std::max(0.0, 1.0 - p / a));
    return p / (1.0 + e);
}

// Published solutions, each checked by propagation: H. Curtis, Orbital
// Mechanics for Engineering Students, Ex. 5.2; G. Der's cases I, II
// (Molniya) and the 0.32 degree case (The Superior Lambert Algorithm, AMOS
// 2011), a GMAT hyperbola, a 328 degree long way, a canonical retrograde
// circle and a constructed 179.9 degree ellipse; the multi-revolution
// branches named by their semi-major axis.
TEST(LambertGrid, PublishedCasesBothWaysAndBothBranches) {
    const Vec3 G1a = {2249.171260, 1898.007100, 5639.599193}, G1b = {1744.495443, -4601.556054, 4043.864391};
    const Vec3 G2a = {22592.145603, -1599.915239, -19783.950506}, G2b = {1922.067697, 4054.157051, -8925.727465};
    const Vec3 G3a = {7231.58074563487, 218.02523761425, 11.79251215952},
               G3b = {7357.06485698842, 253.55724281562, 38.81222241557};
    struct Case {
        const char* name;
        Vec3 r1, r2;
        double tof, mu;
        int revs, branch;
        bool prograde;
        double a;  // km, 0 when not published
        Vec3 v1, v2;
        double rtol;
    } cases[] = {
        {"Curtis 5.2",
         {5000, 10000, 2100},
         {-14600, 2500, 7000},
         3600,
         MU_EARTH,
         0,
         0,
         true,
         0,
         {-5.992495, 1.925367, 3.245638},
         {-3.312459, -4.196619, -0.385289},
         2e-6},
        {"Der I prograde",
         G1a,
         G1b,
         1618.50,
         MU_EARTH,
         0,
         0,
         true,
         4917.363,
         {-2.09572809, 3.92602196, -4.94516810},
         {2.46309613, 0.84490197, 6.10890863},
         1e-7},
        {"Der I retrograde",
         G1a,
         G1b,
         1618.50,
         MU_EARTH,
         0,
         0,
         false,
         4865.313,
         {1.94312182, -4.35300015, 4.54630439},
         {-2.38885563, -1.42519647, -5.95772225},
         1e-7},
        {"long way 328 deg",
         {10000, 0, 0},
         {8000, -5000, 0},
         7200,
         MU_EARTH,
         0,
         0,
         true,
         0,
         {0.36591277, 5.8228806, 0},
         {3.99397599, 4.78236576, 0},
         1e-6},
        {"its short way",
         {10000, 0, 0},
         {8000, -5000, 0},
         7200,
         MU_EARTH,
         0,
         0,
         false,
         0,
         {5.8548815, -1.7445769, 0},
         {-6.2545196, 1.7283536, 0},
         1e-6},
        {"Der II M0",
         G2a,
         G2b,
         36000,
         MU_EARTH,
         0,
         0,
         true,
         26148.766,
         {2.000652697, 0.387688615, -2.666947760},
         {-3.79246619, -1.77707641, 6.856814395},
         1e-7},
        {"Der II M1 pro a-",
         G2a,
         G2b,
         36000,
         MU_EARTH,
         1,
         1,
         true,
         17032.401,
         {0.50335770, 0.61869408, -1.57176904},
         {-4.18334626, -1.13262727, 6.13307091},
         1e-7},
        // This published v2 is good to about 1e-7 only.
        {"Der II M1 pro a+",
         G2a,
         G2b,
         36000,
         MU_EARTH,
         1,
         2,
         true,
         21072.808,
         {-2.45759553, 1.16945801, 0.43161258},
         {-5.53841370, 0.01822220, 5.49641054},
         1e-6},
        {"Der II M1 retro a-",
         G2a,
         G2b,
         36000,
         MU_EARTH,
         1,
         1,
         false,
         16793.250,
         {1.33645655, -0.94654565, 0.30211211},
         {4.93628678, 0.39863416, -5.61593092},
         1e-7},
        {"Der II M1 retro a+",
         G2a,
         G2b,
         36000,
         MU_EARTH,
         1,
         2,
         false,
         20487.791,
         {-1.38861608, -0.47836611, 2.21280154},
         {3.92901545, 1.50871943, -6.52926969},
         1e-7},
        {"Der 0.32 deg M0",
         G3a,
         G3b,
         12300,
         MU_EARTH,
         0,
         0,
         true,
         12152.140,
         {8.79257809, 0.27867677, 0.02581527},
         {-8.68383320, -0.28592643, -0.03453010},
         1e-6},
        {"Der 0.32 deg M1 a-",
         G3a,
         G3b,
         12300,
         MU_EARTH,
         1,
         1,
         true,
         7686.573,
         {7.63353091, 0.24582764, 0.02569470},
         {-7.50840227, -0.24335652, -0.02658981},
         1e-6},
        {"Der 0.32 deg M1 a+",
         G3a,
         G3b,
         12300,
         MU_EARTH,
         1,
         2,
         true,
         11507.108,
         {8.19519089, 2.30595215, 1.75229388},
         {8.07984345, 2.30222567, 1.75189559},
         1e-6},
        {"Der 0.32 deg M2 a-",
         G3a,
         G3b,
         12300,
         MU_EARTH,
         2,
         1,
         true,
         5892.482,
         {6.51890385, 0.21496104, 0.02618989},
         {-6.37230007, -0.20150975, -0.01832295},
         1e-6},
        {"Der 0.32 deg M2 a+",
         G3a,
         G3b,
         12300,
         MU_EARTH,
         2,
         2,
         true,
         7247.976,
         {7.00660748, 1.96687296, 1.49423471},
         {6.87133644, 1.96250281, 1.49376762},
         1e-6},
        {"GMAT hyperbola",
         {7100, 200, 1300},
         {-47332.7499, -54840.2027, -37100.17067},
         12000,
         MU_EARTH,
         0,
         0,
         false,
         -14779.868,
         {0.0, -10.35, -5.5},
         {-4.3016, -3.4314, -2.5467},
         2e-5},
        {"canonical 270 deg",
         {1, 0, 0},
         {0, 1, 0},
         1.5 * 3.141592653589793,
         1.0,
         0,
         0,
         false,
         1.0,
         {0, -1, 0},
         {1, 0, 0},
         1e-12},
        {"canonical 179.9 deg",
         {1, 0, 0},
         {-1.9999954307433425, 0.0034906540735122, 0},
         5.7654282409171325,
         1.0,
         0,
         0,
         true,
         1.5,
         {0, 1.1547005383792515, 0},
         {-0.0015114987028135, -0.5773489501578408, 0},
         1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LambertSolution s = lambert(c.r1, c.r2, c.tof, c.mu, c.revs, c.branch, c.prograde);
        ASSERT_TRUE(s.ok);
        EXPECT_GT(s.iterations, 0);
        const double scale = std::max(norm(c.v1), norm(c.v2));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(s.v1[k], c.v1[k], c.rtol * scale) << k;
            EXPECT_NEAR(s.v2[k], c.v2[k], c.rtol * scale) << k;
        }
        if (c.a != 0.0) {
            EXPECT_NEAR(semi_major_axis(c.r1, s.v1, c.mu), c.a, 1e-6 * std::fabs(c.a) + 1e-3);
        }
        // Flown for tof, the arc reaches r2.
        EXPECT_LT(distance(test::propagate(c.r1, s.v1, c.tof, c.mu), c.r2), 1e-10 * norm(c.r2));
    }
}

TEST(LambertGrid, NoSolutionIsAClearResult) {
    const Vec3 G2a = {22592.145603, -1599.915239, -19783.950506}, G2b = {1922.067697, 4054.157051, -8925.727465};
    const Vec3 X = {1, 0, 0}, Y = {0, 1, 0};
    const double NaN = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* why;
        Vec3 r1, r2;
        double tof, mu;
        int revs, branch;
    } cases[] = {
        // Below the least time of the revolutions (28755 s prograde for one
        // revolution, 49322 s for two, from Lagrange's time equation).
        {"one revolution in 18000 s", G2a, G2b, 18000, MU_EARTH, 1, 1},
        {"the other branch", G2a, G2b, 18000, MU_EARTH, 1, 2},
        {"two revolutions in 36000 s", G2a, G2b, 36000, MU_EARTH, 2, 1},
        {"canonical quarter circle, one revolution in 1", X, Y, 1.0, 1.0, 1, 2},
        {"zero time", X, Y, 0.0, 1.0, 0, 0},
        {"negative time", X, Y, -1.0, 1.0, 0, 0},
        {"infinite time", X, Y, inf, 1.0, 0, 0},
        {"zero mu", X, Y, 1.0, 0.0, 0, 0},
        {"NaN mu", X, Y, 1.0, NaN, 0, 0},
        {"r1 at the centre", {0, 0, 0}, Y, 1.0, 1.0, 0, 0},
        {"NaN position", {NaN, 0, 0}, Y, 1.0, 1.0, 0, 0},
        {"parallel positions", X, {2, 0, 0}, 1.0, 1.0, 0, 0},
        {"opposite positions", X, {-2, 0, 0}, 1.0, 1.0, 0, 0},
        {"negative revolutions", X, Y, 20.0, 1.0, -1, 1},
        {"branch 0 with a revolution", X, Y, 20.0, 1.0, 1, 0},
        {"branch 3", X, Y, 20.0, 1.0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (bool prograde : {true, false}) {
            const LambertSolution s = lambert(c.r1, c.r2, c.tof, c.mu, c.revs, c.branch, prograde);
            EXPECT_FALSE(s.ok);
            EXPECT_EQ(s.iterations, 0);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(s.v1[k], 0.0);
                EXPECT_EQ(s.v2[k], 0.0);
            }
        }
    }
    // The same geometry with enough time has both solutions.
    EXPECT_TRUE(lambert(X, Y, 20.0, 1.0, 1, 1, true).ok);
    EXPECT_TRUE(lambert(X, Y, 20.0, 1.0, 1, 2, true).ok);
}

// A time below the least time of the revolutions says so, and then every
// larger revolution count has no solution either: the least times of the
// G2 case above (28755 s for one revolution, 49322 s for two, prograde) on
// both sides, and random geometries over a range of times.
TEST(LambertGrid, BelowTheLeastTimeHoldsForEveryLargerRevolutionCount) {
    const Vec3 G2a = {22592.145603, -1599.915239, -19783.950506}, G2b = {1922.067697, 4054.157051, -8925.727465};
    const double least[] = {28755.0, 49322.0};
    for (int revs : {1, 2}) {
        const double t = least[revs - 1];
        for (int branch : {1, 2}) {
            const LambertSolution below = lambert(G2a, G2b, t * (1 - 1e-4), MU_EARTH, revs, branch, true);
            EXPECT_FALSE(below.ok);
            EXPECT_TRUE(below.below_least_time) << revs;
            const LambertSolution above = lambert(G2a, G2b, t * (1 + 1e-4), MU_EARTH, revs, branch, true);
            EXPECT_TRUE(above.ok) << revs;
            EXPECT_FALSE(above.below_least_time);
        }
    }
    // Other failures are not a time below the least time.
    EXPECT_FALSE(lambert({1, 0, 0}, {2, 0, 0}, 100.0, 1.0, 1, 1, true).below_least_time);
    EXPECT_FALSE(lambert({1, 0, 0}, {0, 1, 0}, 20.0, 1.0, 1, 3, true).below_least_time);
    std::mt19937_64 rng(30);
    std::uniform_real_distribution<double> u(-1.0, 1.0), t(0.5, 80.0);
    int below = 0, solved = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const Vec3 r1 = {1.0 + 0.5 * u(rng), 0.5 * u(rng), 0.2 * u(rng)};
        const Vec3 r2 = {2.0 * u(rng), 2.0 * u(rng), 0.3 * u(rng)};
        const double tof = t(rng);
        const bool prograde = u(rng) > 0.0;
        bool none_below = false;
        for (int revs = 1; revs <= 8; ++revs)
            for (int branch : {1, 2}) {
                const LambertSolution s = lambert(r1, r2, tof, 1.0, revs, branch, prograde);
                if (none_below) {
                    ASSERT_FALSE(s.ok) << trial << " revs " << revs;
                    ASSERT_TRUE(s.below_least_time) << trial << " revs " << revs;
                }
                if (s.below_least_time) {
                    EXPECT_FALSE(s.ok);
                    none_below = true;
                    ++below;
                }
                solved += s.ok;
            }
    }
    EXPECT_GT(below, 1000);
    EXPECT_GT(solved, 1000);
}

// Random geometries (canonical units), zero to three revolutions, both
// branches, both ways, and times near the parabolic one: every arc flown
// from (r1, v1) reaches r2, and flown back from (r2, -v2) reaches r1, to
// 1e-10 of the radius. Arcs that graze the centre are left out: there a
// change of 1e-16 in v1 moves the end by more than the tolerance.
TEST(LambertGrid, RandomArcsReachTheSecondPosition) {
    std::mt19937_64 rng(20150101);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    auto direction = [&] {
        const double z = 2.0 * U(rng) - 1.0, phi = 6.283185307179586 * U(rng), s = std::sqrt(1.0 - z * z);
        return Vec3{s * std::cos(phi), s * std::sin(phi), z};
    };
    int flown[4] = {0, 0, 0, 0}, near_parabola = 0;
    double worst = 0.0;
    for (int n = 0; n < 20000; ++n) {
        const Vec3 u1 = direction(), u2 = direction();
        const double R1 = 0.4 + 4.0 * U(rng), R2 = 0.4 + 4.0 * U(rng);
        const Vec3 r1 = {R1 * u1[0], R1 * u1[1], R1 * u1[2]}, r2 = {R2 * u2[0], R2 * u2[1], R2 * u2[2]};
        const bool prograde = n % 2 == 0;
        int revs = n / 2 % 4;
        const double period = 6.283185307179586 * std::pow(0.5 * (R1 + R2), 1.5);
        double tof = revs == 0 ? period * (0.02 + 1.5 * U(rng)) : period * revs * (0.5 + 2.0 * U(rng));
        if (n % 10 == 9) {
            // Within 1e-9 to 1e-1 of the parabolic time T1 = 2/3 (1 - lambda^3).
            revs = 0;
            const double hz = r1[0] * r2[1] - r1[1] * r2[0];
            const LambertShape sh =
                lambert_shape(r1, r2, 1.0, 1.0, (hz >= 0.0) == prograde ? LambertWay::Short : LambertWay::Long);
            ASSERT_TRUE(sh.ok);
            const double T1 = 2.0 / 3.0 * (1.0 - sh.lambda * sh.lambda * sh.lambda);
            const double eps = std::pow(10.0, -1.0 - 8.0 * U(rng)) * (U(rng) < 0.5 ? -1.0 : 1.0);
            tof = T1 * (1.0 + eps) / sh.T;
            ++near_parabola;
        }
        double a[3] = {0.0, 0.0, 0.0};
        for (int branch = 1; branch <= (revs == 0 ? 1 : 2); ++branch) {
            const LambertSolution s = lambert(r1, r2, tof, 1.0, revs, branch, prograde);
            if (!s.ok) {
                ASSERT_GT(revs, 0) << "no zero-revolution solution, case " << n;
                continue;
            }
            a[branch] = semi_major_axis(r1, s.v1, 1.0);
            // The transfer turns the asked way about z.
            EXPECT_EQ(cross(r1, s.v1)[2] >= 0.0, prograde) << n;
            if (periapsis(r1, s.v1, 1.0) < 0.1 * std::min(R1, R2)) continue;
            const Vec3 back = {-s.v2[0], -s.v2[1], -s.v2[2]};
            const double e = std::max(distance(test::propagate(r1, s.v1, tof, 1.0), r2) / R2,
                                      distance(test::propagate(r2, back, tof, 1.0), r1) / R1);
            worst = std::max(worst, e);
            EXPECT_LT(e, 1e-10) << "case " << n << ", revs " << revs << ", branch " << branch;
            ++flown[revs];
        }
        if (a[1] != 0.0 && a[2] != 0.0) {
            EXPECT_LT(a[1], a[2]) << "branch 1 has the smaller a, case " << n;
        }
    }
    for (int revs = 0; revs < 4; ++revs) EXPECT_GT(flown[revs], 1000) << revs;
    EXPECT_GT(near_parabola, 1000);
    std::cout << "largest miss of r2 (relative): " << worst << "\n";
}

// Heliocentric transfers against LAMBRT through the fit (ORBFND, then
// ORBVEL at both ends): the same velocities from two methods. For multiple
// revolutions one of the two branches is the conic LAMBRT found. Transfer
// angles within 2 degrees of 0 or 180 and near-parabolic times, where LAMBRT
// is being reworked, are left out.
TEST(LambertGrid, AgreesWithLambrtThroughTheFit) {
    CPLANN(2451545.0, 0);
    const double mu = CENBOD.gm, AU = 149597870.7;
    std::mt19937_64 rng(1990);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    int compared[4] = {0, 0, 0, 0};
    double worst = 0.0;
    QuietErrors quiet;
    for (int n = 0; n < 4000; ++n) {
        const double l1 = 6.283185307179586 * U(rng), l2 = 6.283185307179586 * U(rng);
        const double b1 = 0.1 * (U(rng) - 0.5), b2 = 0.1 * (U(rng) - 0.5);
        const double R1 = AU * (0.4 + 5.0 * U(rng)), R2 = AU * (0.4 + 5.0 * U(rng));
        const Vec3 r1 = {R1 * std::cos(l1) * std::cos(b1), R1 * std::sin(l1) * std::cos(b1), R1 * std::sin(b1)};
        const Vec3 r2 = {R2 * std::cos(l2) * std::cos(b2), R2 * std::sin(l2) * std::cos(b2), R2 * std::sin(b2)};
        const double cosine = (r1[0] * r2[0] + r1[1] * r2[1] + r1[2] * r2[2]) / (R1 * R2);
        if (std::fabs(cosine) > std::cos(2.0 * 3.141592653589793 / 180.0)) continue;
        const int revs = n % 4;
        const int nrev = n / 4 % 2 == 0 ? revs : -revs;
        const bool long_way = n / 8 % 2 == 1;
        const double period = 6.283185307179586 * std::sqrt(std::pow(0.5 * (R1 + R2), 3) / mu);
        const double tof = revs == 0 ? period * (0.1 + 0.6 * U(rng)) : period * revs * (0.7 + 1.5 * U(rng));
        std::string status = "check";
        ORBFND(r1.data(), r2.data(), long_way ? -tof : tof, nrev, status);
        if (status.rfind("ok", 0) != 0) continue;
        Vec3 v1, v2;
        ORBVEL(v1.data(), 0.0);
        ORBVEL(v2.data(), tof);
        double best = 1e300;
        for (int branch = 1; branch <= (revs == 0 ? 1 : 2); ++branch) {
            const LambertSolution s =
                lambert_way(r1, r2, tof, mu, revs, branch, long_way ? LambertWay::Long : LambertWay::Short);
            ASSERT_TRUE(s.ok) << "LAMBRT found a conic, case " << n;
            const double scale = std::max(norm(v1), norm(v2));
            best = std::min(best, std::max(distance(s.v1, v1), distance(s.v2, v2)) / scale);
        }
        EXPECT_LT(best, 1e-9) << "case " << n;
        worst = std::max(worst, best);
        ++compared[revs];
    }
    for (int revs = 0; revs < 4; ++revs) EXPECT_GT(compared[revs], 300) << revs;
    std::cout << "largest difference from LAMBRT (relative): " << worst << "\n";
}

// Battin's series near x = 1 and Lancaster's form beyond it describe the
// same function: dT/dx either side of the join agrees, and at x = 1 the
// series gives the parabolic limit dT/dx = -2/5 (1 - lambda^5).
TEST(LambertGrid, BattinSeriesJoinsLancasterNearTheParabola) {
    for (double lambda : {-0.99, -0.6, -0.1, 0.0, 0.3, 0.7, 0.97}) {
        SCOPED_TRACE("lambda " + std::to_string(lambda));
        for (double side : {-1.0, 1.0}) {
            const double inside = lambert_time_slope(1.0 + side * 0.0099999, lambda, 0);
            const double outside = lambert_time_slope(1.0 + side * 0.0100001, lambda, 0);
            EXPECT_NEAR(inside, outside, 1e-5 * std::fabs(outside));
        }
        const double l5 = lambda * lambda * lambda * lambda * lambda;
        EXPECT_NEAR(lambert_time_slope(1.0, lambda, 0), -0.4 * (1.0 - l5), 1e-14);
    }
}

}  // namespace
}  // namespace zelk
