// Conic elements <-> Cartesian state: CONIC, CARTES, TAXYZ, KEPLER.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "fatal_and_trace.hpp"
#include "include/constants.hpp"
#include "mechanics/conic.hpp"
#include "mechanics/kepler.hpp"

namespace zelk {
namespace {

using test::fatal_of;

constexpr double DEG = PI / 180.0;

struct Elements {
    double a, e, i, node, argp, M;
};

Elements conic(double gm, const double* s) {
    Elements el{};
    CONIC(el.a, el.e, el.i, el.node, el.argp, el.M, gm, s);
    return el;
}

std::array<double, 6> cartes(double gm, const Elements& el) {
    std::array<double, 6> s{};
    CARTES(s.data(), gm, el.a, el.e, el.i, el.node, el.argp, el.M);
    return s;
}

double norm3(const double* x) { return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]); }

void expect_state_near(const double* got, const double* want, double rel) {
    const double rs = norm3(want);
    const double vs = norm3(want + 3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], rel * rs) << "position " << k;
    for (int k = 3; k < 6; ++k) EXPECT_NEAR(got[k], want[k], rel * vs) << "velocity " << k - 3;
}

// ---------------------------------------------------------------------------
// Independent textbook cases.

TEST(ConicPublished, ValladoExample2_5) {
    // Vallado, Fundamentals of Astrodynamics, Example 2-5 (RV2COE). The book
    // rounds its intermediate results, so p and i may be one unit off in the
    // last printed digit (from these inputs p = 11067.798, i = 87.8691).
    const double gm = 398600.4418;
    const double s[6] = {6524.834, 6862.875, 6448.296, 4.901327, 5.533756, -1.976341};
    const Elements el = conic(gm, s);
    EXPECT_NEAR(el.a * (1.0 - el.e * el.e), 11067.79, 0.01);  // p
    EXPECT_NEAR(el.a, 36127.34, 0.005);
    EXPECT_NEAR(el.e, 0.832853, 5e-7);
    EXPECT_NEAR(el.i / DEG, 87.870, 1e-3);
    EXPECT_NEAR(el.node / DEG, 227.898, 5e-4);
    EXPECT_NEAR(el.argp / DEG, 53.38, 5e-3);
    EXPECT_NEAR(FKEPLR("true", el.e, el.M, "mean") / DEG, 92.335, 5e-4);
}

TEST(ConicPublished, CurtisExample4_3) {
    // Curtis, Orbital Mechanics for Engineering Students, Example 4.3
    // (retrograde ellipse; values computed from the exact inputs).
    const double gm = 398600.0;
    const double s[6] = {-6045.0, -3490.0, 2500.0, -3.457, 6.618, 2.533};
    const Elements el = conic(gm, s);
    EXPECT_NEAR(std::sqrt(gm * el.a * (1.0 - el.e * el.e)), 58311.67, 0.005);  // h
    EXPECT_NEAR(el.e, 0.171212, 5e-7);
    EXPECT_NEAR(el.i / DEG, 153.2492, 5e-5);
    EXPECT_NEAR(el.node / DEG, 255.2793, 5e-5);
    EXPECT_NEAR(el.argp / DEG, 20.0683, 5e-5);
    EXPECT_NEAR(FKEPLR("true", el.e, el.M, "mean") / DEG, 28.4456, 5e-5);
}

TEST(TaxyzPublished, CurtisExample4_7) {
    // Curtis Example 4.7: hyperbola with h = 80000 km^2/s, e = 1.4.
    const double gm = 398600.0;
    const double h = 80000.0;
    const double e = 1.4;
    const double a = h * h / gm / (1.0 - e * e);
    double s[6];
    TAXYZ(s, gm, a, e, 30.0 * DEG, 40.0 * DEG, 60.0 * DEG, 30.0 * DEG);
    EXPECT_NEAR(s[0], -4039.90, 0.005);
    EXPECT_NEAR(s[1], 4814.56, 0.005);
    EXPECT_NEAR(s[2], 3628.62, 0.005);
    EXPECT_NEAR(s[3], -10.38599, 5e-6);
    EXPECT_NEAR(s[4], -4.77192, 5e-6);
    EXPECT_NEAR(s[5], 1.74388, 5e-6);
}

// ---------------------------------------------------------------------------
// TAXYZ and CONIC are inverses; CARTES(CONIC(state)) reproduces the state.

struct Orbit {
    double a, e, i, node, argp, nu;  // angles in degrees
    double tol;                      // relative, for the state and the angles
};

// Two rows carry the conditioning of the element set itself: arccos(W_z) for
// an inclination near 0 (an error of 1e-16 in W_z is 1e-10 in i), and
// M = E - e sin E just before periapsis at e = 0.999 (M close to 2pi).
const Orbit kOrbits[] = {
    {1.496e8, 0.0167, 0.00005, 348.7, 114.2, 10.0, 1e-10},  // nearly equatorial
    {2.279e8, 0.0934, 1.85, 49.6, 286.5, 200.0, 1e-12},
    {7000.0, 0.001, 51.6, 120.0, 90.0, 359.0, 1e-12},
    {26600.0, 0.74, 63.4, 270.0, 270.0, 180.0, 1e-12},  // apoapsis
    {42164.0, 0.3, 179.0, 10.0, 30.0, 45.0, 1e-12},     // nearly retrograde equatorial
    {1e5, 0.99, 98.0, 359.9, 0.1, 1.0, 1e-12},
    {1e5, 0.999, 30.0, 200.0, 150.0, 300.0, 1e-11},
    {-5e4, 1.001, 20.0, 10.0, 300.0, 40.0, 1e-12},  // hyperbolas
    {-2e4, 1.5, 120.0, 300.0, 45.0, -100.0, 1e-12},
    {-1e4, 2.0, 5.0, 180.0, 180.0, 119.0, 1e-12},
    {-1e3, 10.0, 85.0, 60.0, 250.0, -80.0, 1e-12},
};

TEST(ConicRoundTrip, RecoversElementsAndState) {
    const double gm = 398600.4418;
    for (const Orbit& o : kOrbits) {
        SCOPED_TRACE("a=" + std::to_string(o.a) + " e=" + std::to_string(o.e) + " i=" + std::to_string(o.i));
        double s[6];
        TAXYZ(s, gm, o.a, o.e, o.i * DEG, o.node * DEG, o.argp * DEG, o.nu * DEG);
        const Elements el = conic(gm, s);
        EXPECT_NEAR(el.a, o.a, 1e-11 * std::fabs(o.a));
        EXPECT_NEAR(el.e, o.e, 1e-12);
        EXPECT_NEAR(el.i, o.i * DEG, o.tol);
        EXPECT_NEAR(el.node, o.node * DEG, 10 * o.tol);
        EXPECT_NEAR(el.argp, o.argp * DEG, 10 * o.tol);
        EXPECT_NEAR(std::remainder(el.node + el.argp - (o.node + o.argp) * DEG, TWOPI), 0.0, 10 * o.tol);
        if (o.e < 1.0) {
            EXPECT_GE(el.M, 0.0);
            EXPECT_LT(el.M, TWOPI);
        }
        const double nu = std::remainder(o.nu * DEG - FKEPLR("true", el.e, el.M, "mean"), TWOPI);
        EXPECT_NEAR(nu, 0.0, 10 * o.tol);
        const auto back = cartes(gm, el);
        expect_state_near(back.data(), s, o.tol);
    }
}

TEST(ConicRoundTrip, PublishedStatesReproduced) {
    const double s1[6] = {6524.834, 6862.875, 6448.296, 4.901327, 5.533756, -1.976341};
    expect_state_near(cartes(398600.4418, conic(398600.4418, s1)).data(), s1, 1e-13);
    const double s2[6] = {-6045.0, -3490.0, 2500.0, -3.457, 6.618, 2.533};
    expect_state_near(cartes(398600.0, conic(398600.0, s2)).data(), s2, 1e-13);
    // A hyperbolic flyby in km and km/s.
    const double s3[6] = {7000.0, -1200.0, 300.0, 1.5, 11.0, 2.0};
    const Elements el3 = conic(398600.0, s3);
    EXPECT_LT(el3.a, 0.0);
    expect_state_near(cartes(398600.0, el3).data(), s3, 1e-13);
}

TEST(Cartes, PeriodicInMeanAnomalyForEllipses) {
    const double gm = 1.32712440018e11;
    const Elements el{2.279e8, 0.0934, 1.85 * DEG, 49.6 * DEG, 286.5 * DEG, 1.3};
    const auto s0 = cartes(gm, el);
    for (int k : {-2, -1, 1, 3}) {
        Elements shifted = el;
        shifted.M = el.M + k * TWOPI;
        expect_state_near(cartes(gm, shifted).data(), s0.data(), 1e-14);
    }
}

TEST(Cartes, IsTaxyzAtTheTrueAnomaly) {
    const double gm = 398600.0;
    const Elements el{9000.0, 0.2, 0.5, 1.0, 2.0, 4.0};
    double want[6];
    TAXYZ(want, gm, el.a, el.e, el.i, el.node, el.argp, FKEPLR("true", el.e, el.M, "mean"));
    const auto got = cartes(gm, el);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], want[k]);
}

TEST(Taxyz, PerifocalGeometry) {
    // Untilted orbit with argp = 0: periapsis on x, speed from vis-viva.
    const double gm = 398600.0;
    const double a = 10000.0;
    const double e = 0.25;
    double s[6];
    TAXYZ(s, gm, a, e, 0.0, 0.0, 0.0, 0.0);
    EXPECT_NEAR(s[0], a * (1.0 - e), 1e-9);
    EXPECT_EQ(s[1], 0.0);
    EXPECT_EQ(s[2], 0.0);
    EXPECT_EQ(s[3], 0.0);
    EXPECT_NEAR(s[4], std::sqrt(gm * (1.0 + e) / (a * (1.0 - e))), 1e-12);
    // 90 degrees of inclination turns the velocity onto z.
    TAXYZ(s, gm, a, e, HALFPI, 0.0, 0.0, 0.0);
    EXPECT_NEAR(s[4], 0.0, 1e-15);
    EXPECT_NEAR(s[5], std::sqrt(gm * (1.0 + e) / (a * (1.0 - e))), 1e-12);
}

// ---------------------------------------------------------------------------
// Special cases of CONIC.

TEST(ConicSpecial, CircularEquatorial) {
    // r = 1e4, v = 6 and gm = 3.6e5: v^2 r / gm = 1 exactly.
    const double s[6] = {10000.0, 0.0, 0.0, 0.0, 6.0, 0.0};
    const Elements el = conic(3.6e5, s);
    ASSERT_LE(el.e, 1e-16);
    EXPECT_NEAR(el.a, 10000.0, 1e-9);
    EXPECT_EQ(el.i, 0.0);
    EXPECT_EQ(el.node, 0.0);
    EXPECT_EQ(el.argp, 0.0);
    EXPECT_EQ(el.M, 0.0);
}

TEST(ConicSpecial, CircularInclinedMeasuresFromTheNode) {
    // Polar circle through (0, 1, 0) moving toward +z, gm = 1, r = v = 1:
    // the node is on the y axis and the body 30 degrees past it.
    const double c = std::cos(30.0 * DEG);
    const double sn = std::sin(30.0 * DEG);
    const double s[6] = {0.0, c, sn, 0.0, -sn, c};
    const Elements el = conic(1.0, s);
    ASSERT_LE(el.e, 1e-16);
    EXPECT_NEAR(el.i, HALFPI, 1e-15);
    EXPECT_NEAR(el.node, HALFPI, 1e-15);
    EXPECT_EQ(el.argp, 0.0);
    EXPECT_NEAR(el.M, 30.0 * DEG, 1e-15);
    expect_state_near(cartes(1.0, el).data(), s, 1e-15);
}

TEST(ConicSpecial, ExactlyCircularInclined) {
    // (0,1,0) and (0,0,1) with gm = 1: e = 0 exactly, argp = 0.
    const double s[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    const Elements el = conic(1.0, s);
    EXPECT_EQ(el.e, 0.0);
    EXPECT_EQ(el.argp, 0.0);
    EXPECT_EQ(el.node, HALFPI);
    EXPECT_EQ(el.i, HALFPI);
    EXPECT_EQ(el.M, 0.0);
}

// State at true anomaly nu on an orbit in the x-y plane whose periapsis lies
// at longitude lon, moving clockwise (sense = -1) or counter-clockwise.
void planar_state(double* s, double gm, double a, double e, double lon, double nu, double sense) {
    const double p = a * (1.0 - e * e);
    const double r = p / (1.0 + e * std::cos(nu));
    const double k = std::sqrt(gm / p);
    const double P[2] = {std::cos(lon), std::sin(lon)};
    const double Q[2] = {-sense * std::sin(lon), sense * std::cos(lon)};
    for (int j = 0; j < 2; ++j) {
        s[j] = r * (std::cos(nu) * P[j] + std::sin(nu) * Q[j]);
        s[3 + j] = k * (-std::sin(nu) * P[j] + (e + std::cos(nu)) * Q[j]);
    }
    s[2] = 0.0;
    s[5] = 0.0;
}

TEST(ConicSpecial, EquatorialArgumentIsLongitudeOfPeriapsis) {
    const double gm = 398600.0;
    double s[6];
    planar_state(s, gm, 20000.0, 0.3, 30.0 * DEG, 60.0 * DEG, 1.0);
    Elements el = conic(gm, s);
    EXPECT_EQ(el.i, 0.0);
    EXPECT_EQ(el.node, 0.0);
    EXPECT_NEAR(el.argp, 30.0 * DEG, 1e-13);
    EXPECT_NEAR(FKEPLR("true", el.e, el.M, "mean"), 60.0 * DEG, 1e-13);
    expect_state_near(cartes(gm, el).data(), s, 1e-13);

    // Retrograde (W = -z): i = pi, node 0, argp still the longitude from x;
    // the true anomaly is counted in the direction of motion.
    planar_state(s, gm, 20000.0, 0.3, 30.0 * DEG, 60.0 * DEG, -1.0);
    el = conic(gm, s);
    EXPECT_EQ(el.i, PI);
    EXPECT_EQ(el.node, 0.0);
    EXPECT_NEAR(el.argp, 30.0 * DEG, 1e-13);
    EXPECT_NEAR(FKEPLR("true", el.e, el.M, "mean"), 60.0 * DEG, 1e-13);
    EXPECT_NEAR(el.a, 20000.0, 1e-8);
    EXPECT_NEAR(el.e, 0.3, 1e-14);

    // Periapsis below the x axis: the longitude comes out in 0..2pi.
    planar_state(s, gm, 20000.0, 0.3, -45.0 * DEG, 10.0 * DEG, 1.0);
    EXPECT_NEAR(conic(gm, s).argp, 315.0 * DEG, 1e-13);
}

TEST(ConicSpecial, RectilinearMotion) {
    // V = 0.75 R with exactly representable scaled components: R x V = 0.
    const double s[6] = {3072.0, 4096.0, -8192.0, 2.25, 3.0, -6.0};
    const double gm = 398600.0;
    const Elements el = conic(gm, s);
    const double r = std::sqrt(3072.0 * 3072.0 + 4096.0 * 4096.0 + 8192.0 * 8192.0);
    EXPECT_EQ(el.e, 1.0);
    EXPECT_EQ(el.argp, 0.0);
    EXPECT_EQ(el.M, 0.0);
    EXPECT_NEAR(el.node, std::atan2(4.0, 3.0), 1e-15);
    EXPECT_NEAR(el.i, PI - std::asin(8192.0 / r), 1e-15);  // arcsin(Rz/r) + pi
    const double v2 = 2.25 * 2.25 + 9.0 + 36.0;
    EXPECT_NEAR(el.a, 1.0 / (2.0 / r - v2 / gm), 1e-9);

    // Rz > 0: the inclination is arcsin(Rz/r) itself; azimuth in 0..2pi.
    const double up[6] = {-2048.0, -1024.0, 4096.0, 0.5, 0.25, -1.0};
    const Elements el2 = conic(gm, up);
    EXPECT_EQ(el2.e, 1.0);
    EXPECT_NEAR(el2.i, std::asin(4.0 / std::sqrt(21.0)), 1e-15);
    EXPECT_NEAR(el2.node, PI + std::atan(0.5), 1e-15);
}

TEST(ConicSpecial, ParabolaGivesBarkerQuantity) {
    // gm = 25, R = (2,0,0), V = (3,4,0): 2/r = v^2/gm = 1 exactly. Then
    // h = 8, p = 2.56, cos nu = p/r - 1 = 0.28, tan(nu/2) = 0.75, D = 1.2
    // and (3 p D + D^3)/6 = 1.824 (by hand). Barker's equation gives the
    // same as sqrt(gm) t, t = sqrt(p^3/gm)/2 (tan(nu/2) + tan^3(nu/2)/3).
    const double s[6] = {2.0, 0.0, 0.0, 3.0, 4.0, 0.0};
    const Elements el = conic(25.0, s);
    EXPECT_EQ(el.a, 0.0);
    EXPECT_NEAR(el.e, 1.0, 1e-15);
    EXPECT_EQ(el.i, 0.0);
    EXPECT_NEAR(el.M, 1.824, 1e-14);
    const double t = 0.5 * std::sqrt(2.56 * 2.56 * 2.56 / 25.0) * (0.75 + 0.75 * 0.75 * 0.75 / 3.0);
    EXPECT_NEAR(el.M, 5.0 * t, 1e-14);
    // Periapsis 2 atan(0.75) behind the body.
    EXPECT_NEAR(el.argp, TWOPI - 2.0 * std::atan(0.75), 1e-14);
}

TEST(ConicSpecial, StateIsReadBeforeOutputsAreWritten) {
    const double gm = 398600.0;
    const double s[6] = {-6045.0, -3490.0, 2500.0, -3.457, 6.618, 2.533};
    const Elements want = conic(gm, s);
    double x[6] = {s[0], s[1], s[2], s[3], s[4], s[5]};
    CONIC(x[0], x[1], x[2], x[3], x[4], x[5], gm, x);
    EXPECT_EQ(x[0], want.a);
    EXPECT_EQ(x[1], want.e);
    EXPECT_EQ(x[2], want.i);
    EXPECT_EQ(x[3], want.node);
    EXPECT_EQ(x[4], want.argp);
    EXPECT_EQ(x[5], want.M);
}

// ---------------------------------------------------------------------------
// Errors.

TEST(ConicErrors, Messages) {
    const double s[6] = {7000.0, 0.0, 0.0, 0.0, 7.5, 0.0};
    const double zero_r[6] = {0.0, 0.0, 0.0, 0.0, 7.5, 0.0};
    double out[6];
    Elements el{};
    EXPECT_EQ(fatal_of([&] { conic(0.0, s); }), " CONIC: GM is zero");
    EXPECT_EQ(fatal_of([&] { conic(-1.0, s); }), " CONIC: GM is zero");
    EXPECT_EQ(fatal_of([&] { conic(0.0, zero_r); }), " CONIC: GM is zero");  // GM checked first
    EXPECT_EQ(fatal_of([&] { conic(398600.0, zero_r); }), " CONIC: Radius is zero");
    EXPECT_EQ(fatal_of([&] { TAXYZ(out, 398600.0, 7000.0, 1.0, 0.0, 0.0, 0.0, 0.0); }), "0taxyz: e=1");
    // CARTES solves Kepler's equation first, so FKEPLR reports e = 1.
    el = {7000.0, 1.0, 0.0, 0.0, 0.0, 0.5};
    EXPECT_EQ(fatal_of([&] { cartes(398600.0, el); }), " Fkeplr: eccentricity = 1");
    el = {7000.0, -0.5, 0.0, 0.0, 0.0, 0.5};
    EXPECT_EQ(fatal_of([&] { cartes(398600.0, el); }), " Fkeplr: eccentricity < 0");
    EXPECT_EQ(fatal_of([] { KEPLER("eccentric", 0.5, 1.0, "mean"); }), " Fkeplr: bad output flag--ecce");
}

// ---------------------------------------------------------------------------
// KEPLER and tracing.

TEST(Kepler, ForwardsToFkeplr) {
    for (const char* out : {"mean", "ECC", "true"})
        for (const char* in : {"Mean", "ecc", "TRUE"})
            for (double e : {0.0, 0.3, 0.95, 1.2, 4.0}) EXPECT_EQ(KEPLER(out, e, 0.8, in), FKEPLR(out, e, 0.8, in));
}

TEST(ConicTrace, KeplerArgumentsAndResult) {
    std::vector<std::string> lines;
    double nu;
    {
        test::TraceCapture capture("kepler", 2);
        nu = KEPLER("true", 0.5, 1.0, "mean");
        lines = capture.lines();
    }
    // Two levels: FKEPLR is the last traced level, so its steps stay silent.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], " Enter subroutine kepler");
    EXPECT_EQ(lines[1], fmt::free_record("true", 0.5, 1.0, "mean"));
    EXPECT_EQ(lines[2], " Enter subroutine fkeplr");
    EXPECT_EQ(lines[3], lines[1]);
    EXPECT_EQ(lines[4], " Exit subroutine fkeplr");
    EXPECT_EQ(lines[5], fmt::free_record(nu));
    EXPECT_EQ(lines[6], " Exit subroutine kepler");
    EXPECT_EQ(lines[7], lines[5]);
}

TEST(ConicTrace, ConicInputsAndOutputs) {
    const double gm = 398600.0;
    const double s[6] = {-6045.0, -3490.0, 2500.0, -3.457, 6.618, 2.533};
    std::vector<std::string> lines;
    Elements el{};
    {
        test::TraceCapture capture("conic", 1);
        el = conic(gm, s);
        lines = capture.lines();
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " Enter subroutine conic ");
    EXPECT_EQ(lines[1], fmt::free_record(gm, std::span<const double>(s, 6)));
    EXPECT_EQ(lines[2], " Exit subroutine conic ");
    EXPECT_EQ(lines[3], fmt::free_record(el.a, el.e, el.i, el.node, el.argp, el.M));
}

TEST(ConicTrace, CartesTracesItsCallees) {
    std::vector<std::string> lines;
    {
        test::TraceCapture capture("cartes", 3);
        cartes(398600.0, Elements{9000.0, 0.2, 0.5, 1.0, 2.0, 4.0});
        lines = capture.lines();
    }
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines.front(), " Enter subroutine cartes");
    EXPECT_EQ(lines[2], " Enter subroutine kepler");
    int taxyz = 0;
    for (const auto& l : lines) taxyz += l == " Enter subroutine taxyz ";
    EXPECT_EQ(taxyz, 1);
    EXPECT_EQ(lines[lines.size() - 2], " Exit subroutine cartes");
}

// A traced TAXYZ shows its entry, the perifocal vectors, six rotations and
// its exit.
TEST(ConicTrace, TaxyzShowsItsSteps) {
    std::vector<std::string> lines;
    {
        test::TraceCapture capture("taxyz", 2);
        double s[6];
        TAXYZ(s, 398600.4418, 7000.0, 0.1, 0.5, 1.0, 2.0, 0.3);
        lines = capture.lines();
    }
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], " Enter subroutine taxyz ");
    EXPECT_EQ(lines[2].substr(0, 7), " vload3");
    EXPECT_EQ(lines[3].substr(0, 7), " vload3");
    for (int k = 4; k < 10; ++k) EXPECT_EQ(lines[k].substr(0, 7), " vrotax") << k;
    EXPECT_EQ(lines[10], " Exit subroutine taxyz ");
}

}  // namespace
}  // namespace zelk
