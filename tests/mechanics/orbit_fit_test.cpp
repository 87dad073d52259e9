// ORBFIT and ORBFND: published Lambert solutions, the plane and sign rules,
// the collinear case and the status text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "diag/errout.hpp"
#include "fatal_and_trace.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "mechanics/orbit_fit.hpp"
#include "mechanics/orbit_state.hpp"
#include "platform/format.hpp"
#include "support/expect.hpp"

namespace zelk {
namespace {

using test::expect_vec;

// Fits an orbit through two position vectors (km) and a time of flight (s), then propagates it and
// compares the result with published or hand-derived values. The fixture loads the central body
// into the global CENBOD. ORBFIT or ORBFND then leaves the orbit in the global CURORB and its
// outcome in the status text. ORBPOS and ORBVEL take no orbit argument and count time from the
// first point, so a fit has to come before them and a later fit replaces what they see.
constexpr double GM_EARTH = 398600.4418;  // km^3/s^2

// Pure two-body Earth: j2 = 0, pole along z.
class TwoBody : public ::testing::Test {
protected:
    // Both globals are rebuilt before each test, so an orbit or body left by an earlier test
    // cannot make a check pass.
    void SetUp() override {
        // The whole-struct assignment has to come first; placed later it would wipe the fields set
        // below.
        CENBOD = Cenbod{};
        CENBOD.gm = GM_EARTH;
        CENBOD.radius = 6378.137;
        CENBOD.j2 = 0.0;
        CENBOD.pole[2] = 1.0;
        // Must differ from -1, the value at which the fits stop with a fatal error (see
        // NoCentralBody).
        CENBOD.body = 3;
        CURORB = Orbit{};
    }
    // Puts back the "no body" mark, so a later test that forgets its own setup stops instead of
    // fitting with the Earth's constants.
    void TearDown() override { CENBOD.body = -1; }
};

// Length of a three-element vector. It turns the relative tolerances into absolute ones and checks
// that P and W are unit vectors.
double norm(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// --- Published solutions --------------------------------------------------
//
// Source: Lambert cases of H. Curtis, Orbital Mechanics for Engineering
// Students, Ex. 5.2; D. Vallado, Fundamentals of Astrodynamics, Ex. 7-5; the
// test suites of the lamberthub and poliastro projects (Der's cases, a
// long-way case). "Prograde" means angular momentum along +z. Published
// values hold to the digits shown (relative 1e-5 or better; the nearly
// rectilinear case relative 1e-6).
//
// Mapping onto the fit: ORBFIT with +tof is the prograde transfer, with -tof
// the retrograde one; the velocity at r2 is ORBVEL at +tof either way. For
// M revolutions nrev = +M gives the solution with the larger semi-major axis
// (the iteration starts at x = 1/(2M+1)), nrev = -M the smaller one (from
// x = 0).
struct Published {
    const char* name;
    // Positions in km and time in seconds. tof is positive in all rows; the test negates it for a
    // retrograde row.
    double r1[3], r2[3], tof;
    bool prograde;
    // The size is the number of full revolutions and the sign picks one of the two solutions; with
    // 0 there is no choice to make.
    int nrev;
    double a;  // 0 when not published
    double v1[3], v2[3];
    double rel;  // tolerance relative to |v|
};

// Rows are filled by position, so their order must follow the fields of Published. Several rows
// share one geometry and differ only in direction or nrev: the six Molniya rows have the same r1,
// r2 and tof, so taking the wrong branch shows up as wrong velocities.
const Published PUBLISHED[] = {
    {"Curtis 5.2",
     {5000, 10000, 2100},
     {-14600, 2500, 7000},
     3600,
     true,
     0,
     0,
     {-5.992495, 1.925367, 3.245638},
     {-3.312459, -4.196619, -0.385289},
     1e-5},
    {"Vallado 7-5",
     {15945.34, 0, 0},
     {12214.83899, 10249.46731, 0},
     76 * 60,
     true,
     0,
     0,
     {2.058913, 2.915965, 0},
     {-3.451565, 0.910315, 0},
     1e-5},
    {"Der I prograde",
     {2249.171260, 1898.007100, 5639.599193},
     {1744.495443, -4601.556054, 4043.864391},
     1618.50,
     true,
     0,
     0,
     {-2.09572809, 3.92602196, -4.94516810},
     {2.46309613, 0.84490197, 6.10890863},
     1e-6},
    {"Der I retrograde",
     {2249.171260, 1898.007100, 5639.599193},
     {1744.495443, -4601.556054, 4043.864391},
     1618.50,
     false,
     0,
     0,
     {1.94312182, -4.35300015, 4.54630439},
     {-2.38885563, -1.42519647, -5.95772225},
     1e-6},
    {"long way",
     {10000, 0, 0},
     {8000, -5000, 0},
     7200,
     true,
     0,
     0,
     {0.36591277, 5.8228806, 0},
     {3.99397599, 4.78236576, 0},
     1e-6},
    {"short way",
     {10000, 0, 0},
     {8000, -5000, 0},
     7200,
     false,
     0,
     0,
     {5.8548815, -1.7445769, 0},
     {-6.2545196, 1.7283536, 0},
     1e-6},
    // Der, Molniya-like orbit.
    {"Molniya M=0 prograde",
     {22592.145603, -1599.915239, -19783.950506},
     {1922.067697, 4054.157051, -8925.727465},
     36000,
     true,
     0,
     0,
     {2.000652697, 0.387688615, -2.666947760},
     {-3.79246619, -1.77707641, 6.856814395},
     1e-6},
    {"Molniya M=0 retrograde",
     {22592.145603, -1599.915239, -19783.950506},
     {1922.067697, 4054.157051, -8925.727465},
     36000,
     false,
     0,
     0,
     {2.96616042, -1.27577231, -0.75545632},
     {5.8437545, -0.20047673, -5.48615883},
     1e-6},
    {"Molniya M=1 prograde a=21073",
     {22592.145603, -1599.915239, -19783.950506},
     {1922.067697, 4054.157051, -8925.727465},
     36000,
     true,
     1,
     21073,
     {-2.45759553, 1.16945801, 0.43161258},
     {-5.53841370, 0.01822220, 5.49641054},
     1e-6},
    {"Molniya M=1 prograde a=17032",
     {22592.145603, -1599.915239, -19783.950506},
     {1922.067697, 4054.157051, -8925.727465},
     36000,
     true,
     -1,
     17032,
     {0.50335770, 0.61869408, -1.57176904},
     {-4.18334626, -1.13262727, 6.13307091},
     1e-6},
    {"Molniya M=1 retrograde a=20488",
     {22592.145603, -1599.915239, -19783.950506},
     {1922.067697, 4054.157051, -8925.727465},
     36000,
     false,
     1,
     20488,
     {-1.38861608, -0.47836611, 2.21280154},
     {3.92901545, 1.50871943, -6.52926969},
     1e-6},
    {"Molniya M=1 retrograde a=16793",
     {22592.145603, -1599.915239, -19783.950506},
     {1922.067697, 4054.157051, -8925.727465},
     36000,
     false,
     -1,
     16793,
     {1.33645655, -0.94654565, 0.30211211},
     {4.93628678, 0.39863416, -5.61593092},
     1e-6},
    // Der, low orbit, prograde.
    {"low orbit M=0 (nearly rectilinear)",
     {7231.58074563487, 218.02523761425, 11.79251215952},
     {7357.06485698842, 253.55724281562, 38.81222241557},
     12300,
     true,
     0,
     0,
     {8.79257809, 0.27867677, 0.02581527},
     {-8.68383320, -0.28592643, -0.03453010},
     1e-6},
    {"low orbit M=1 a=7687",
     {7231.58074563487, 218.02523761425, 11.79251215952},
     {7357.06485698842, 253.55724281562, 38.81222241557},
     12300,
     true,
     -1,
     7687,
     {7.63353091, 0.24582764, 0.02569470},
     {-7.50840227, -0.24335652, -0.02658981},
     1e-6},
    {"low orbit M=1 a=11507",
     {7231.58074563487, 218.02523761425, 11.79251215952},
     {7357.06485698842, 253.55724281562, 38.81222241557},
     12300,
     true,
     1,
     11507,
     {8.19519089, 2.30595215, 1.75229388},
     {8.07984345, 2.30222567, 1.75189559},
     1e-6},
    {"low orbit M=2 a=5892",
     {7231.58074563487, 218.02523761425, 11.79251215952},
     {7357.06485698842, 253.55724281562, 38.81222241557},
     12300,
     true,
     -2,
     5892,
     {6.51890385, 0.21496104, 0.02618989},
     {-6.37230007, -0.20150975, -0.01832295},
     1e-6},
    {"low orbit M=2 a=7248",
     {7231.58074563487, 218.02523761425, 11.79251215952},
     {7357.06485698842, 253.55724281562, 38.81222241557},
     12300,
     true,
     2,
     7248,
     {7.00660748, 1.96687296, 1.49423471},
     {6.87133644, 1.96250281, 1.49376762},
     1e-6},
};

TEST_F(TwoBody, PublishedSolutions) {
    for (const Published& k : PUBLISHED) {
        SCOPED_TRACE(k.name);
        std::string status = "go";
        ORBFIT(k.r1, k.r2, k.prograde ? k.tof : -k.tof, k.nrev, status);
        // A failed fit leaves old elements in CURORB, so the test ends here instead of comparing a
        // stale orbit.
        ASSERT_EQ(status, "ok");
        EXPECT_EQ(CURORB.W[2] > 0.0, k.prograde);
        if (k.a != 0.0) {
            // The semi-major axes are published to the whole kilometre, hence half a kilometre of
            // tolerance.
            EXPECT_NEAR(CURORB.a, k.a, 0.5);
        }
        double v[3], r[3];
        ORBVEL(v, 0.0);
        // For Curtis 5.2 |v1| is about 7.08 km/s, so rel = 1e-5 allows about 7.1e-5 km/s per
        // component.
        expect_vec(v, k.v1, k.rel * norm(k.v1), "v1");
        ORBVEL(v, k.tof);
        expect_vec(v, k.v2, k.rel * norm(k.v2), "v2");
        ORBPOS(r, 0.0);
        expect_vec(r, k.r1, 1e-9 * norm(k.r1), "r1");
        ORBPOS(r, k.tof);
        // Ten times looser than at r1, because this point is reached by propagating over the whole
        // flight. For Curtis 5.2 |r2| is about 16383 km, which allows about 1.6e-4 km.
        expect_vec(r, k.r2, 1e-8 * norm(k.r2), "r2");
    }
}

TEST_F(TwoBody, OrbfndTakesTheSideFromTheSignOfTf) {
    // r1 x r2 points along -z for the long-way case: ORBFND with +tof is the
    // retrograde short way, with -tof the prograde long way (same source).
    const double r1[3] = {10000, 0, 0}, r2[3] = {8000, -5000, 0};
    const double short_v1[3] = {5.8548815, -1.7445769, 0}, long_v1[3] = {0.36591277, 5.8228806, 0};
    std::string status = "go";
    double v[3];
    ORBFND(r1, r2, 7200, 0, status);
    // Exact comparison is possible because both points lie in the xy plane: r1 x r2 = (0, 0,
    // -5e7), which normalises to -1 without rounding.
    EXPECT_EQ(CURORB.W[2], -1.0);
    ORBVEL(v, 0.0);
    expect_vec(v, short_v1, 1e-5, "short way");
    // The status returned by the first call is passed straight back in. The same two points with
    // the opposite sign turn W over, so the motion takes the other side of the chord.
    ORBFND(r1, r2, -7200, 0, status);
    EXPECT_EQ(CURORB.W[2], 1.0);
    ORBVEL(v, 0.0);
    expect_vec(v, long_v1, 1e-5, "long way");
}

TEST_F(TwoBody, MoreRevolutionsThanTheTimeAllows) {
    // Molniya-like geometry in 5 h has no one-revolution solution (Der).
    const double r1[3] = {22592.145603, -1599.915239, -19783.950506};
    const double r2[3] = {1922.067697, 4054.157051, -8925.727465};
    for (int nrev : {1, -1}) {
        // Any text not starting with s or S asks for a soft failure; seven characters leave room
        // for "error" and two blanks.
        std::string status = "x      ";
        ORBFIT(r1, r2, 18000, nrev, status);
        EXPECT_EQ(status, "error  ");
        try {
            // The same unreachable request with a text starting with s becomes a fatal error. A
            // fresh string is needed because the first one now holds "error".
            std::string stop = "stop";
            ORBFIT(r1, r2, 18000, nrev, stop);
            ADD_FAILURE() << "no fatal error";
        } catch (const Fatal& f) {
            EXPECT_STREQ(f.what(), "0orbfit error:  too many revs requested");
        }
    }
}

// --- Plane and sign rules -------------------------------------------------

struct PlaneCase {
    const char* name;
    // True calls ORBFIT, false ORBFND.
    bool orbfit;
    double r2[3];
    double tf;
    // Expected unit normal of the orbit plane, the axis about which theta is measured.
    double W[3];
    double theta;  // expected transfer angle, radians
};

// ORBFIT puts W on the +z side for tf > 0 and on the -z side for tf < 0. ORBFND puts W along r1 x
// r2 for tf > 0 and against it for tf < 0. Example "orbfit -y": r1 x r2 points along -z but W
// stays +z, so the motion from +x to -y sweeps 3 pi/2, not pi/2.
TEST_F(TwoBody, PlaneAndTransferAngle) {
    const double r1[3] = {7000, 0, 0};
    // A circular orbit of radius 7000 km takes about 5830 s, so 1500 s and 4500 s are close to a
    // quarter and three quarters of a turn and the fitted orbits stay near circular.
    const PlaneCase cases[] = {
        {"orbfit +y", true, {0, 7000, 0}, 1500, {0, 0, 1}, HALFPI},
        {"orbfnd +y", false, {0, 7000, 0}, 1500, {0, 0, 1}, HALFPI},
        {"orbfnd -y", false, {0, -7000, 0}, 1500, {0, 0, -1}, HALFPI},
        {"orbfit -y", true, {0, -7000, 0}, 4500, {0, 0, 1}, 3 * HALFPI},
        {"orbfnd +y, tf < 0", false, {0, 7000, 0}, -4500, {0, 0, -1}, 3 * HALFPI},
        {"orbfit +y, tf < 0", true, {0, 7000, 0}, -4500, {0, 0, -1}, 3 * HALFPI},
        {"orbfit -y, tf < 0", true, {0, -7000, 0}, -1500, {0, 0, -1}, HALFPI},
        // Collinear: the plane through r1 and z, W = unit(r1 x z), whatever
        // the sign of tf.
        {"collinear", true, {-9000, 0, 0}, 3000, {0, -1, 0}, PI},
        {"collinear, tf < 0", false, {-9000, 0, 0}, -3000, {0, -1, 0}, PI},
    };
    for (const PlaneCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::string status = "go";
        if (k.orbfit) {
            ORBFIT(r1, k.r2, k.tf, 0, status);
        } else {
            ORBFND(r1, k.r2, k.tf, 0, status);
        }
        ASSERT_EQ(status, "ok");
        expect_vec(CURORB.W, k.W, 1e-15, "W");
        // The angle swept from r1 to r2 about W, read back from the orbit:
        // the true anomaly at +|tf| minus the one at 0 (tau gives M1).
        double r[3], p0[3];
        ORBPOS(p0, 0.0);
        // The second point lies at +|tf| even for a negative tf, whose sign chose the plane and
        // not the direction of time.
        ORBPOS(r, std::fabs(k.tf));
        expect_vec(r, k.r2, 1e-6, "r2");
        // p0 x r; its component along W is proportional to the signed sine of the swept angle, and
        // p0 . r to the cosine.
        double c[3] = {p0[1] * r[2] - p0[2] * r[1], p0[2] * r[0] - p0[0] * r[2], p0[0] * r[1] - p0[1] * r[0]};
        double swept =
            std::atan2(c[0] * k.W[0] + c[1] * k.W[1] + c[2] * k.W[2], p0[0] * r[0] + p0[1] * r[1] + p0[2] * r[2]);
        // atan2 returns -pi to pi, so a sweep of 3 pi/2 comes out as -pi/2 and needs a full turn
        // added. The same step mends a collinear case where rounding gives a value just above -pi.
        // The small margin keeps a rounded zero from becoming 2 pi.
        if (swept < -1e-9) swept += TWOPI;
        EXPECT_NEAR(swept, k.theta, 1e-9);
    }
}

TEST_F(TwoBody, CollinearAlongZUsesTheYAxis) {
    // r1 along z: r1 x z = 0, so W = unit(r1 x y) = (-1, 0, 0).
    const double r1[3] = {0, 0, 7000}, r2[3] = {0, 0, -8000};
    std::string status = "go";
    ORBFIT(r1, r2, 3000, 0, status);
    const double W[3] = {-1, 0, 0};
    // Zero tolerance: the axes are exact, so normalising leaves no rounding.
    expect_vec(CURORB.W, W, 0.0, "W");
    double r[3];
    ORBPOS(r, 3000);
    expect_vec(r, r2, 1e-6, "r2");
}

// Checks that the stored elements agree with one another, since code reading CURORB may use p, h,
// n or a without recomputing them.
TEST_F(TwoBody, OrbitFieldsAreConsistent) {
    const double r1[3] = {5000, 10000, 2100}, r2[3] = {-14600, 2500, 7000};
    std::string status = "go";
    ORBFND(r1, r2, 3600, 0, status);
    const Orbit& o = CURORB;
    EXPECT_NEAR(o.p, o.a * (1.0 - o.e * o.e), 1e-9 * o.p);
    // EXPECT_DOUBLE_EQ allows four units in the last place, so h has to follow from the stored p,
    // and n below from the stored a, almost to the bit.
    EXPECT_DOUBLE_EQ(o.h, std::sqrt(GM_EARTH * o.p));
    // This is sqrt(gm / |a|^3). The absolute values keep it defined for a hyperbola, where a is
    // negative.
    EXPECT_DOUBLE_EQ(o.n, std::sqrt(GM_EARTH / std::fabs(o.a)) / std::fabs(o.a));
    EXPECT_NEAR(norm(o.P), 1.0, 1e-15);
    EXPECT_NEAR(norm(o.W), 1.0, 1e-15);
    EXPECT_NEAR(o.P[0] * o.W[0] + o.P[1] * o.W[1] + o.P[2] * o.W[2], 0.0, 1e-15);
    // Periapsis at -tau: the position there is p/(1+e) along P.
    double r[3];
    // Time 0 is the first point and tau is the time since periapsis there, so going back by tau
    // lands on periapsis, where the conic equation gives r = p / (1 + e).
    ORBPOS(r, -o.tau);
    const double rp = o.p / (1.0 + o.e);
    const double want[3] = {rp * o.P[0], rp * o.P[1], rp * o.P[2]};
    expect_vec(r, want, 1e-6, "periapsis");
}

// --- Status text -----------------------------------------------------------

TEST_F(TwoBody, StatusText) {
    const double r1[3] = {7000, 0, 0}, r2[3] = {0, 7000, 0};
    struct Case {
        std::string in, out;
    };
    // The result overwrites the text without changing its length: "ok" is padded with blanks or
    // cut, so "x" becomes "o". A text starting with s or S is left as it was after a success.
    const Case ok_cases[] = {{"go", "ok"}, {"go      ", "ok      "}, {"stop", "stop"}, {"Stop", "Stop"}, {"x", "o"},
                             {"", ""}};
    for (const Case& k : ok_cases) {
        std::string s = k.in;
        ORBFIT(r1, r2, 1500, 0, s);
        EXPECT_EQ(s, k.out) << "'" << k.in << "'";
    }
    // Unreachable: nrev = 1 in a fraction of a period.
    const Case error_cases[] = {{"x      ", "error  "}, {"go", "er"}, {"ok", "er"}};
    // "ok" as input shows that a success text from an earlier call does not survive a failure: it
    // becomes "er", the first two letters of "error".
    for (const Case& k : error_cases) {
        std::string s = k.in;
        ORBFIT(r1, r2, 1500, 1, s);
        EXPECT_EQ(s, k.out) << "'" << k.in << "'";
    }
    // The first letter alone decides, in either case, so "S" stops just as "stop" does.
    for (const char* sticky : {"stop", "S"}) {
        std::string s = sticky;
        try {
            ORBFIT(r1, r2, 1500, 1, s);
            ADD_FAILURE() << "no fatal error for " << sticky;
        } catch (const Fatal& f) {
            EXPECT_STREQ(f.what(), "0orbfit error:  too many revs requested");
        }
    }
}

// W is stored before the transfer is solved, the other elements only once it succeeds. After a
// soft failure CURORB therefore mixes two fits, and a caller has to look at the status before
// propagating it.
TEST_F(TwoBody, FailedFitKeepsTheOldOrbitButTheNewPlane) {
    const double r1[3] = {7000, 0, 0}, r2[3] = {0, 7000, 0};
    std::string s = "go";
    ORBFIT(r1, r2, 1500, 0, s);
    // A copy, not a reference, because the next fit writes to the same global.
    const Orbit before = CURORB;
    const double r2b[3] = {0, 0, 7000};
    s = "go   ";
    // One revolution does not fit into 1500 s, so the solve fails, but the new plane is already
    // known: r1 x r2b = (0, -4.9e7, 0) gives W = (0, -1, 0) in place of +z.
    ORBFND(r1, r2b, 1500, 1, s);
    EXPECT_EQ(s, "error");
    const double W[3] = {0, -1, 0};  // unit(x cross z)
    expect_vec(CURORB.W, W, 0.0, "W");
    EXPECT_EQ(CURORB.a, before.a);
    EXPECT_EQ(CURORB.tau, before.tau);
    EXPECT_EQ(CURORB.P[0], before.P[0]);
}

TEST_F(TwoBody, NoCentralBody) {
    // Undoes the fixture's body. The error is fatal although the status is "go", and both routines
    // report it under the name orbfit.
    CENBOD.body = -1;
    const double r1[3] = {7000, 0, 0}, r2[3] = {0, 7000, 0};
    std::string s = "go";
    try {
        ORBFIT(r1, r2, 1500, 0, s);
        ADD_FAILURE() << "no fatal error";
    } catch (const Fatal& f) {
        EXPECT_STREQ(f.what(), "0orbfit error: no previous call to cplann");
    }
    try {
        ORBFND(r1, r2, 1500, 0, s);
        ADD_FAILURE() << "no fatal error";
    } catch (const Fatal& f) {
        EXPECT_STREQ(f.what(), "0orbfit error: no previous call to cplann");
    }
}

TEST_F(TwoBody, LambertErrorsPassThrough) {
    const double zero[3] = {0, 0, 0}, r2[3] = {0, 7000, 0};
    std::string s = "go";
    try {
        // The time of flight is valid, so the zero radius alone trips the check. LAMBRT's own
        // message comes through, and "go" does not soften it.
        ORBFIT(zero, r2, 1500, 0, s);
        ADD_FAILURE() << "no fatal error";
    } catch (const Fatal& f) {
        EXPECT_STREQ(f.what(), " Lambrt error: r1 or r2=0");
    }
    const double r1[3] = {7000, 0, 0};
    try {
        // Zero is the one value that gets here: a negative tf is taken as a direction and its size
        // as the duration, as the plane cases show.
        ORBFIT(r1, r2, 0.0, 0, s);
        ADD_FAILURE() << "no fatal error";
    } catch (const Fatal& f) {
        EXPECT_STREQ(f.what(), " Lambrt error: tf<=0");
    }
}

TEST_F(TwoBody, TracedUnderItsOwnName) {
    const double r1[3] = {7000, 0, 0}, r2[3] = {0, 7000, 0};
    for (bool fit : {true, false}) {
        const char* name = fit ? "orbfit" : "orbfnd";
        std::vector<std::string> lines;
        {
            // The inner block ends the capture before the checks run, so the lines are copied out
            // while it still exists.
            test::TraceCapture capture(name, 1);
            std::string s = "go  ";
            if (fit) {
                ORBFIT(r1, r2, 1500, 0, s);
            } else {
                ORBFND(r1, r2, 1500, 0, s);
            }
            lines = capture.lines();
        }
        // Has to stop the test on a mismatch, because the checks below index up to lines[7].
        ASSERT_EQ(lines.size(), 8u) << name;
        EXPECT_EQ(lines[0], std::string(" Enter subroutine ") + name);
        // The status is traced as it came in, before the result overwrites it; the last line shows
        // the result, padded to the same four characters.
        EXPECT_EQ(lines[2], fmt::free_record("tf", 1500.0, "nrev", 0, "status ", "go  "));
        EXPECT_EQ(lines[3], std::string(" Exit subroutine ") + name);
        // The orbit is traced after the exit line. The expected text is built from CURORB after
        // the fit and with the same formatter, so the numbers must match digit for digit.
        EXPECT_EQ(lines[4], fmt::free_record("P", std::span<const double>(CURORB.P, 3), "W",
                                             std::span<const double>(CURORB.W, 3)));
        EXPECT_EQ(lines[7], fmt::free_record("status ", "ok  "));
    }
}

}  // namespace
}  // namespace zelk
