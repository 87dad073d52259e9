// Element input and output conversion: textbook cases, round trips over the
// sets, variants and frames, units, the time offset, the rotating frame, the
// inclination correction and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "elements_support.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/central_body.hpp"
#include "orbits/frames.hpp"
#include "orbits/orbit_input.hpp"
#include "orbits/orbit_output.hpp"
#include "platform/format.hpp"

namespace zelk {
namespace {

using test::deg;
using test::fatal_of;
using test::rad;

constexpr double kEarthMu = 398600.4418;

std::vector<double> out(std::int32_t itype) {
    std::vector<double> v(6);
    ORBOUT(v.data(), itype);
    return v;
}

void expect_near_rel(const double* got, const double* want, int n, double rel, const char* what) {
    double scale = 0;
    for (int i = 0; i < n; ++i) scale = std::fmax(scale, std::fabs(want[i]));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], rel * scale) << what << " component " << i;
}

// ---------------------------------------------------------------------------
// Textbook cases (/work reference conics: Vallado Ex. 2-5, Curtis Ex. 4.3
// and 4.7).

TEST(OrbitElementsTextbook, ValladoStateToClassical) {
    // Vallado, Fundamentals of Astrodynamics, Example 2-5.
    test::earth_like(398600.4418);
    const double state[6] = {6524.834, 6862.875, 6448.296, 4.901327, 5.533756, -1.976341};
    ORBIN(state, 102);
    const auto k = out(200001);  // a, e, i, node, arg of periapsis, true anomaly
    EXPECT_NEAR(k[0], 36127.34, 0.01);
    EXPECT_NEAR(k[1], 0.832853, 1e-6);
    EXPECT_NEAR(k[2], 87.870, 1e-3);
    EXPECT_NEAR(k[3], 227.898 - 360.0, 1e-3);  // node angle in -180..180
    EXPECT_NEAR(k[4], 53.38, 1e-2);
    EXPECT_NEAR(k[5], 92.335, 1e-3);
    EXPECT_NEAR(out(701)[0], 11067.79, 0.01);  // semi-latus rectum
    // Longitude of periapsis = node + argument, wrapped.
    EXPECT_NEAR(out(210001)[4], 227.898 + 53.38 - 360.0, 1e-2);
}

TEST(OrbitElementsTextbook, CurtisRetrogradeStateToClassical) {
    // Curtis, Orbital Mechanics for Engineering Students, Example 4.3.
    test::earth_like(398600.0);
    const double state[6] = {-6045, -3490, 2500, -3.457, 6.618, 2.533};
    ORBIN(state, 102);
    const auto k = out(200501);  // angular momentum first
    EXPECT_NEAR(k[0], 58311.67, 0.01);
    EXPECT_NEAR(k[1], 0.171212, 1e-6);
    EXPECT_NEAR(k[2], 153.2492, 1e-4);
    EXPECT_NEAR(k[3], 255.2793 - 360.0, 1e-4);
    EXPECT_NEAR(k[4], 20.0683, 1e-4);
    EXPECT_NEAR(k[5], 28.4456, 1e-4);
}

TEST(OrbitElementsTextbook, CurtisHyperbolaClassicalToState) {
    // Curtis Example 4.7: h = 80000 km^2/s, e = 1.4, i = 30, node 40,
    // argument 60, true anomaly 30 degrees.
    test::earth_like(398600.0);
    const double k[6] = {80000, 1.4, 30, 40, 60, 30};
    ORBIN(k, 200501);
    const auto s = out(102);
    EXPECT_NEAR(s[0], -4039.90, 0.01);
    EXPECT_NEAR(s[1], 4814.56, 0.01);
    EXPECT_NEAR(s[2], 3628.62, 0.01);
    EXPECT_NEAR(s[3], -10.38599, 1e-5);
    EXPECT_NEAR(s[4], -4.77192, 1e-5);
    EXPECT_NEAR(s[5], 1.74388, 1e-5);
    // The angular momentum came from the input and is kept as given.
    EXPECT_EQ(CURORB.h, 80000.0);
    EXPECT_NEAR(CURORB.a, 80000.0 * 80000.0 / 398600.0 / (1 - 1.4 * 1.4), 1e-9);
}

TEST(OrbitElementsTextbook, HyperbolicElementsOfCurtisOrbit) {
    // The same hyperbola in asymptote elements, against the textbook
    // relations: rp = h^2/mu/(1 + e), V-infinity^2 = mu/|a|,
    // b = |a| sqrt(e^2 - 1), F from tan(nu/2), t = (e sinh F - F)/n.
    const double mu = 398600.0, h = 80000, e = 1.4;
    test::earth_like(mu);
    const double k[6] = {h, e, 30, 40, 60, 30};
    ORBIN(k, 200501);
    const double p = h * h / mu, a = p / (1 - e * e);
    const double vinf = std::sqrt(mu / std::fabs(a));
    const double F = 2 * std::atanh(std::sqrt((e - 1) / (e + 1)) * std::tan(rad(15)));
    const double t = (e * std::sinh(F) - F) / std::sqrt(mu / std::pow(std::fabs(a), 3));

    const auto rp = out(110003);  // periapsis radius, outgoing asymptote
    EXPECT_NEAR(rp[0], p / (1 + e), 1e-8);
    EXPECT_NEAR(rp[2], t, 1e-8);
    EXPECT_NEAR(rp[3], vinf, 1e-12);
    EXPECT_NEAR(out(20003)[0], std::fabs(a) * std::sqrt(e * e - 1), 1e-8);
    EXPECT_NEAR(out(10203)[3], vinf * vinf, 1e-11);  // C3 in km^2/s^2
    EXPECT_NEAR(out(2000003)[2], 30.0, 1e-12);       // true anomaly
    EXPECT_NEAR(out(3)[0], p / (1 + e) - CENBOD.radius, 1e-8);

    // Outgoing asymptote: the limit of the velocity direction as nu tends to
    // acos(-1/e), in the perifocal frame (-sin nu, e + cos nu), rotated.
    const double nuinf = std::acos(-1 / e);
    double r[3], v[3];
    test::coe2rv(r, v, mu, h, e, rad(30), rad(40), rad(60), nuinf - 1e-9);
    const auto x = out(110103);  // Cartesian V-infinity, outgoing
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[3 + i], v[i], 1e-6);
    // Incoming asymptote: the reversed position direction far out on the
    // incoming leg.
    test::coe2rv(r, v, mu, h, e, rad(30), rad(40), rad(60), -nuinf + 1e-9);
    const auto in = out(103);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(in[3 + i], v[i], 1e-6);
}

TEST(OrbitElementsTextbook, SphericalStateAgainstOwnFormulas) {
    test::earth_like(398600.4418);
    const double state[6] = {6524.834, 6862.875, 6448.296, 4.901327, 5.533756, -1.976341};
    ORBIN(state, 102);
    const auto s = out(2);    // radius, latitude, longitude, speed, path angle, azimuth
    const double* r = state;  // NOLINT
    const double* v = state + 3;
    const double rm = test::norm3(r), vm = test::norm3(v);
    // Local north and east at the position.
    const double up[3] = {r[0] / rm, r[1] / rm, r[2] / rm};
    double east[3], north[3];
    const double zk[3] = {0, 0, 1};
    test::cross3(east, zk, up);
    const double em = test::norm3(east);
    for (double& c : east) c /= em;
    test::cross3(north, up, east);
    EXPECT_NEAR(s[0], rm, 1e-8);
    EXPECT_NEAR(s[1], deg(std::asin(r[2] / rm)), 1e-10);
    EXPECT_NEAR(s[2], deg(std::atan2(r[1], r[0])), 1e-10);
    EXPECT_NEAR(s[3], vm, 1e-11);
    EXPECT_NEAR(s[4], deg(std::asin(test::dot3(r, v) / (rm * vm))), 1e-9);
    double az = deg(std::atan2(test::dot3(v, east), test::dot3(v, north)));
    if (az < 0) az += 360;
    EXPECT_NEAR(s[5], az, 1e-9);
    // And back.
    const double sph[6] = {s[0], s[1], s[2], s[3], s[4], s[5]};
    ORBIN(sph, 2);
    const auto c = out(102);
    expect_near_rel(c.data(), state, 3, 1e-13, "position");
    expect_near_rel(c.data() + 3, state + 3, 3, 1e-13, "velocity");
}

// ---------------------------------------------------------------------------
// Round trips: the elements written for a code, read back with the same
// code, give the same orbit.

struct Start {
    const char* name;
    double state[6];
};

// Earth-centred starting orbits: Vallado 2-5 (ellipse, e = 0.83), Curtis
// 4.3 (retrograde), a near-circular orbit and Curtis 4.7 (hyperbola).
std::vector<Start> earth_orbits() {
    std::vector<Start> s = {
        {"ellipse", {6524.834, 6862.875, 6448.296, 4.901327, 5.533756, -1.976341}},
        {"retrograde", {-6045, -3490, 2500, -3.457, 6.618, 2.533}},
        {"near-circular", {7000, 100, 1200, -0.1, 7.45, 0.9}},
    };
    Start h{"hyperbola", {}};
    test::coe2rv(h.state, h.state + 3, 398600.4418, 80000, 1.4, rad(30), rad(40), rad(60), rad(30));
    s.push_back(h);
    return s;
}

// The real Earth at J2000: J2, launch-site latitude and body frames.
void real_earth() { CPLANN(2451545.0, 3); }

// Writes the current orbit with code, reads it back and compares the state.
void expect_round_trip(std::int32_t code, double rel = 1e-9) {
    SCOPED_TRACE(code);
    double s0[6], el[6], s1[6], el2[6];
    ORBOUT(s0, 102);
    ORBOUT(el, code);
    const Orbit saved = CURORB;
    const std::string failure = fatal_of([&] { ORBIN(el, code); });
    ASSERT_EQ(failure, "(no error)") << "elements " << el[0] << " " << el[1] << " " << el[2] << " " << el[3] << " "
                                     << el[4] << " " << el[5];
    ORBOUT(s1, 102);
    ORBOUT(el2, code);
    expect_near_rel(s1, s0, 3, rel, "position");
    expect_near_rel(s1 + 3, s0 + 3, 3, rel, "velocity");
    // The elements themselves come back (angles checked through the state).
    EXPECT_NEAR(el2[0], el[0], rel * std::fmax(1.0, std::fabs(el[0])));
    CURORB = saved;
}

TEST(OrbitElementsRoundTrip, ClassicalEveryVariantAndFrame) {
    real_earth();
    const int frames[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -2, -3, -7};
    for (const Start& s : earth_orbits()) {
        SCOPED_TRACE(s.name);
        ORBIN(s.state, 102);
        const bool hyperbola = CURORB.e > 1;
        for (int frame : frames)
            for (int h = 0; h <= 9; ++h) {
                // Period and mean motion describe ellipses on input (the
                // semi-major axis comes out positive).
                if ((h == 1 || h == 6) && hyperbola) continue;
                for (int th = 0; th <= 2; ++th)
                    for (int tt = 0; tt <= 1; ++tt)
                        for (int ht = 0; ht <= 2; ++ht) {
                            const int code = ht * 100000 + tt * 10000 + th * 1000 + h * 100 + std::abs(frame) * 10 + 1;
                            expect_round_trip(frame < 0 ? -code : code);
                        }
            }
    }
}

TEST(OrbitElementsRoundTrip, PositionVelocityEveryFrame) {
    real_earth();
    for (const Start& s : earth_orbits()) {
        SCOPED_TRACE(s.name);
        ORBIN(s.state, 102);
        for (int frame = 0; frame <= 8; ++frame)
            for (int h = 0; h <= 1; ++h) {
                expect_round_trip(h * 100 + frame * 10 + 2, 1e-12);
                expect_round_trip(-(h * 100 + frame * 10 + 2), 1e-12);
            }
    }
}

TEST(OrbitElementsRoundTrip, HyperbolicEveryVariant) {
    real_earth();
    const Start hyp = earth_orbits().back();
    ORBIN(hyp.state, 102);
    ASSERT_GT(CURORB.e, 1.0);
    // The epoch lies on the outgoing leg (true anomaly 30 degrees).
    for (int frame : {0, 6, -7, 5}) {
        const int fcode = std::abs(frame) * 10 + 3;
        const int sign = frame < 0 ? -1 : 1;
        // Which inclination and azimuth variants describe this orbit in this
        // frame follows from the sign of B.R = b sin(theta); the azimuth
        // needs an inclination the launch site can reach.
        const double theta = out(fcode * sign)[1];
        const int inc_code = std::sin(rad(theta)) < 0 ? 1 : 2;
        std::vector<int> angle_codes = {0, inc_code, 5};
        double probe[6];
        if (fatal_of([&] { ORBOUT(probe, (3000 + fcode) * sign); }) == "(no error)")
            angle_codes.push_back(inc_code + 2);
        for (int tt = 0; tt <= 4; ++tt)
            for (int th : angle_codes)
                for (int mil = 0; mil <= 4; ++mil)
                    for (int h = 0; h <= 2; ++h)
                        for (int ht = 0; ht <= 1; ++ht) {
                            if (tt == 4 && mil != 1 && mil != 2) continue;
                            if (mil == 3) continue;  // incoming radius: the epoch is outgoing
                            if (th == 5 && tt != 3) continue;
                            const int code = mil * 1000000 + ht * 100000 + tt * 10000 + th * 1000 + h * 100 +
                                             std::abs(frame) * 10 + 3;
                            expect_round_trip(code * sign, 1e-8);
                        }
    }
}

TEST(OrbitElementsRoundTrip, IncomingRadiusBeforePeriapsis) {
    real_earth();
    const double mu = CENBOD.gm;
    Start s{"incoming", {}};
    test::coe2rv(s.state, s.state + 3, mu, 80000, 1.4, rad(30), rad(40), rad(60), rad(-50));
    ORBIN(s.state, 102);
    const double tau = CURORB.tau;
    EXPECT_LT(tau, 0.0);  // before periapsis
    expect_round_trip(3000003, 1e-9);
    expect_round_trip(3110003, 1e-9);
    // The same radius read as outgoing is the mirror point after periapsis.
    const auto el = out(3000003);
    ORBIN(el.data(), 4000003);
    EXPECT_NEAR(CURORB.tau, -tau, 1e-6 * std::fabs(tau));
}

TEST(OrbitElementsRoundTrip, InputElementsComeBack) {
    // ORBOUT with the code just used by ORBIN returns the input, angles
    // normalised.
    real_earth();
    struct Case {
        std::int32_t code;
        double in[6];
        double want[6];
    } cases[] = {
        {200001, {8000, 0.1, 28.5, 200, 400, 725}, {8000, 0.1, 28.5, -160, 40, 725}},
        {211101, {9000, 650, 51.6, -30, 190, 10}, {9000, 650, 51.6, -30, -170, 10}},
        {1, {-20000, 1.2, 120, 10, 20, -30}, {-20000, 1.2, 120, 10, 20, -30}},
        {102, {7000, 0, 100, 0.5, 7.5, 0.1}, {7000, 0, 100, 0.5, 7.5, 0.1}},
        {2, {7000, -10, -20, 7.5, 5, 450}, {7000, -10, 340, 7.5, 5, 90}},
        // Hyperbola: periapsis altitude 500 km, B-plane angle -30, 600 s
        // after periapsis, V-infinity 3 km/s toward declination 20, right
        // ascension 400 (40).
        {100003, {500, -30, 600, 3, 20, 400}, {500, -30, 600, 3, 20, 40}},
        {1021203, {9000, 50, 40, 9, -10, 250}, {9000, 50, 40, 9, -10, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ORBIN(c.in, c.code);
        const auto got = out(c.code);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9 * std::fmax(1.0, std::fabs(c.want[i])));
    }
}

// ---------------------------------------------------------------------------
// Special geometries.

TEST(OrbitElementsGeometry, EquatorialOrbit) {
    test::earth_like();
    const double k[6] = {8000, 0.1, 0, 0, 30, 10};
    ORBIN(k, 1);
    EXPECT_NEAR(CURORB.W[0], 0, 1e-16);
    EXPECT_NEAR(CURORB.W[1], 0, 1e-16);
    EXPECT_NEAR(CURORB.W[2], 1, 1e-16);
    EXPECT_NEAR(CURORB.P[0], std::cos(rad(30)), 1e-15);
    EXPECT_NEAR(CURORB.P[1], std::sin(rad(30)), 1e-15);
    const auto o = out(1);
    EXPECT_EQ(o[3], 0.0);
    EXPECT_NEAR(o[4], 30, 1e-12);
    EXPECT_NEAR(o[4], out(10001)[4], 1e-12);  // longitude alike
}

TEST(OrbitElementsGeometry, NearEquatorialLimit) {
    test::earth_like();
    // 1e-4 rad (held in single precision) separates the two node rules.
    const double below[6] = {8000, 0.1, deg(0.99e-4), 50, 30, 10};
    ORBIN(below, 1);
    auto o = out(1);
    EXPECT_EQ(o[3], 0.0);
    EXPECT_NEAR(o[4], 80, 1e-6);
    const double above[6] = {8000, 0.1, deg(1.01e-4), 50, 30, 10};
    ORBIN(above, 1);
    o = out(1);
    EXPECT_NEAR(o[3], 50, 1e-6);
    EXPECT_NEAR(o[4], 30, 1e-6);
}

TEST(OrbitElementsGeometry, NearEquatorialLimitIsHeldInSinglePrecision) {
    // An orbit normal whose inclination (as the output computes it) lies
    // between 9.999999747378752e-05 (1e-4 in single precision) and 1e-4:
    // above the limit, so the node is reported.
    test::earth_like();
    const double k[6] = {8000, 0.1, 10, 50, 30, 10};
    ORBIN(k, 1);
    const double node = rad(50);
    bool found = false;
    for (double t = 9.9999995e-05; t < 1.0e-4 && !found; t += 1e-13) {
        const double w[3] = {std::sin(t) * std::sin(node), -std::sin(t) * std::cos(node), std::cos(t)};
        double pol[3];
        SPHERE(pol, w, "to", "polar", "radian");
        if (pol[1] > 9.999999747378752e-05 && pol[1] < 1.0e-4) {
            found = true;
            for (int i = 0; i < 3; ++i) CURORB.W[i] = w[i];
        }
    }
    ASSERT_TRUE(found);
    // P in the plane: the node direction turned about W by 30 degrees.
    double nd[3] = {std::cos(node), std::sin(node), 0}, pp[3];
    VROTAT(pp, nd, CURORB.W, rad(30));
    for (int i = 0; i < 3; ++i) CURORB.P[i] = pp[i];
    const auto o = out(1);
    EXPECT_NEAR(o[3], 50, 1e-5);
    EXPECT_NEAR(o[4], 30, 1e-5);
}

TEST(OrbitElementsGeometry, RetrogradeEquatorialReportsTheLongitudeAboutPlusZ) {
    // Inclination 180: the normal is -z. The input argument is counted about
    // the normal, the output angle of P about +z, so 30 comes back as -30;
    // the position and velocity are the same either way.
    test::earth_like();
    const double k[6] = {8000, 0.1, 180, 0, 30, 10};
    ORBIN(k, 1);
    EXPECT_NEAR(CURORB.W[2], -1, 1e-15);
    EXPECT_NEAR(CURORB.P[0], std::cos(rad(30)), 1e-15);
    EXPECT_NEAR(CURORB.P[1], -std::sin(rad(30)), 1e-15);
    const auto o = out(1);
    EXPECT_NEAR(o[2], 180, 1e-12);
    EXPECT_EQ(o[3], 0.0);
    EXPECT_NEAR(o[4], -30, 1e-12);
    expect_round_trip(102, 1e-12);
}

TEST(OrbitElementsGeometry, CircularOrbitTakesPeriapsisAtThePosition) {
    // gm = r v^2 exactly, so the eccentricity vector is exactly zero.
    test::set_central(360000.0, 1000.0, 0.0, 3, " Earth");
    const double s[6] = {0, 10000, 0, -6, 0, 0};
    ORBIN(s, 102);
    EXPECT_EQ(CURORB.e, 0.0);
    EXPECT_EQ(CURORB.tau, 0.0);
    EXPECT_EQ(CURORB.P[0], 0.0);
    EXPECT_EQ(CURORB.P[1], 1.0);
    EXPECT_EQ(CURORB.a, 10000.0);
    const auto k = out(200001);
    EXPECT_EQ(k[5], 0.0);
    const auto back = out(102);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], s[i], 1e-12 * 10000);
}

TEST(OrbitElementsGeometry, C3SignGivesEllipseOrHyperbola) {
    test::earth_like();
    const double ell[6] = {-10, 0.2, 30, 0, 0, 0};
    ORBIN(ell, 201);
    EXPECT_NEAR(CURORB.a, kEarthMu / 10, 1e-9);
    EXPECT_LT(CURORB.e, 1.0);
    const double hyp[6] = {10, 1.2, 30, 0, 0, 0};
    ORBIN(hyp, 201);
    EXPECT_NEAR(CURORB.a, -kEarthMu / 10, 1e-9);
    EXPECT_NEAR(out(201)[0], 10, 1e-12);
}

TEST(OrbitElementsGeometry, PeriodMeanMotionAndApoapsis) {
    test::earth_like();
    const double a = 26560.0, e = 0.01;
    const double T = 2 * PI * std::sqrt(a * a * a / kEarthMu);
    const double k[6] = {T, e, 55, 0, 0, 0};
    ORBIN(k, 101);
    EXPECT_NEAR(CURORB.a, a, 1e-8);
    const double mm[6] = {deg(2 * PI / T), e, 55, 0, 0, 0};
    ORBIN(mm, 601);
    EXPECT_NEAR(CURORB.a, a, 1e-8);
    EXPECT_EQ(CURORB.n, mm[0] * DEGRAD);  // the mean motion is kept as given
    // Apoapsis and periapsis altitudes.
    const double alt[6] = {a * (1 + e) - 6378.137, a * (1 - e) - 6378.137, 55, 0, 0, 0};
    ORBIN(alt, 1301);
    EXPECT_NEAR(CURORB.a, a, 1e-8);
    EXPECT_NEAR(CURORB.e, e, 1e-12);
    EXPECT_NEAR(out(1401)[0], a * (1 + e), 1e-8);
    EXPECT_NEAR(out(1401)[1], alt[1], 1e-8);
    EXPECT_NEAR(out(2001)[1], a * (1 - e), 1e-8);
}

// ---------------------------------------------------------------------------
// Units.

TEST(OrbitElementsUnits, UnitSizesOfOneAreOrbin) {
    real_earth();
    const double units[4] = {1, 1, 1, 1};
    struct Case {
        std::int32_t code;
        double el[6];
    } cases[] = {
        {200001, {9000, 0.3, 40, 20, 30, 50}}, {111161, {9000, 300, 40, 20, 30, 50}},
        {102, {7000, 0, 100, 0.5, 7.5, 0.1}},  {2, {7000, -10, -20, 7.5, 5, 450}},
        {100003, {500, -30, 600, 3, 20, 40}},  {1021203, {9000, 50, 40, 9, -10, 250}},
    };
    for (const Case& c : cases) {
        const std::int32_t code = c.code;
        const double* el = c.el;
        SCOPED_TRACE(code);
        ORBIN(el, code);
        const Orbit a = CURORB;
        URBIN(el, code, units);
        EXPECT_EQ(std::memcmp(&a, &CURORB, sizeof a), 0);
        double o1[6], o2[6];
        ORBOUT(o1, code);
        URBOUT(o2, code, units);
        EXPECT_EQ(std::memcmp(o1, o2, sizeof o1), 0);
    }
}

TEST(OrbitElementsUnits, RadiansAndDays) {
    test::earth_like();
    const double units[4] = {57.29577951308232, 1, 86400, 1};
    const double degs[6] = {9000, 0.3, 40, 20, 30, 8640};  // time from periapsis, s
    ORBIN(degs, 111001);
    const Orbit a = CURORB;
    const double rads[6] = {9000, 0.3, rad(40), rad(20), rad(30), 0.1};  // days
    URBIN(rads, 111001, units);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(CURORB.P[i], a.P[i], 1e-14);
        EXPECT_NEAR(CURORB.W[i], a.W[i], 1e-14);
    }
    EXPECT_NEAR(CURORB.tau, a.tau, 1e-10);
    double o[6];
    URBOUT(o, 111001, units);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(o[i], rads[i], 1e-12 * std::fmax(1.0, std::fabs(rads[i])));
}

TEST(OrbitElementsUnits, EachElementDividedByItsUnit) {
    real_earth();
    const double state[6] = {6524.834, 6862.875, 6448.296, 4.901327, 5.533756, -1.976341};
    ORBIN(state, 102);
    const double u[4] = {2.0, 6378.137, 60.0, 7.9};  // 2-degree angle, Earth radius, minute, 7.9 km/s
    struct Case {
        std::int32_t code;
        double factor[6];  // ORBOUT value / URBOUT value
    } cases[] = {
        {200001, {u[1], 1, u[0], u[0], u[0], u[0]}},
        {111101, {u[2], u[1], u[0], u[0], u[0], u[2]}},
        {201, {1, 1, u[0], u[0], u[0], u[0]}},  // C3 stays km^2/s^2
        {501, {u[1] * u[1] / u[2], 1, u[0], u[0], u[0], u[0]}},
        {601, {u[0] / u[2], 1, u[0], u[0], u[0], u[0]}},
        {102, {u[1], u[1], u[1], u[3], u[3], u[3]}},
        {2, {u[1], u[0], u[0], u[3], u[0], u[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        double o[6], w[6];
        ORBOUT(o, c.code);
        URBOUT(w, c.code, u);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(w[i] * c.factor[i], o[i], 1e-12 * std::fmax(1.0, std::fabs(o[i])));
        // And back in through URBIN.
        const Orbit saved = CURORB;
        URBIN(w, c.code, u);
        double s[6];
        ORBOUT(s, 102);
        expect_near_rel(s, state, 3, 1e-11, "position");
        CURORB = saved;
    }
}

// ---------------------------------------------------------------------------
// Output at a time offset, the rotating frame, the working copy.

// Kepler's equation by plain Newton iteration, for the independent check.
double ecc_anomaly(double M, double e) {
    double E = M;
    for (int i = 0; i < 50; ++i) E -= (E - e * std::sin(E) - M) / (1 - e * std::cos(E));
    return E;
}

TEST(OrbitElementsTime, OscoutOverOnePeriod) {
    test::earth_like();
    const double k[6] = {9000, 0.3, 40, 20, 30, 50};  // mean anomaly 50
    ORBIN(k, 1);
    const double T = 2 * PI / CURORB.n;
    double s0[6], s1[6];
    OSCOUT(s0, 102, 0.0);
    OSCOUT(s1, 102, T);
    expect_near_rel(s1, s0, 3, 1e-12, "position");
    expect_near_rel(s1 + 3, s0 + 3, 3, 1e-12, "velocity");
    double m[6];
    OSCOUT(m, 1, T);
    EXPECT_NEAR(m[5], 50 + 360, 1e-9);  // not reduced to one revolution
    OSCOUT(m, 200001, T);
    EXPECT_GT(m[5], 360.0);

    // A quarter period later, against an independent Kepler solution.
    const double dt = T / 4;
    const double M = rad(50) + CURORB.n * dt;
    const double E = ecc_anomaly(M, 0.3);
    const double nu = 2 * std::atan(std::sqrt(1.3 / 0.7) * std::tan(E / 2));
    double r[3], v[3];
    test::coe2rv(r, v, kEarthMu, std::sqrt(kEarthMu * 9000 * (1 - 0.09)), 0.3, rad(40), rad(20), rad(30), nu);
    double s[6];
    OSCOUT(s, 102, dt);
    expect_near_rel(s, r, 3, 1e-10, "position");
    expect_near_rel(s + 3, v, 3, 1e-10, "velocity");
    // The time from periapsis moves with the offset.
    double t0[6], t1[6];
    OSCOUT(t0, 100001, 0.0);
    OSCOUT(t1, 100001, 1234.5);
    EXPECT_NEAR(t1[5] - t0[5], 1234.5, 1e-9);
}

TEST(OrbitElementsTime, OutputNeverChangesTheCurrentOrbit) {
    real_earth();
    const double state[6] = {6524.834, 6862.875, 6448.296, 4.901327, 5.533756, -1.976341};
    ORBIN(state, 102);
    const Orbit before = CURORB;
    double o[6];
    for (std::int32_t code : {200061, 162, 142, 141, -172, 2, 1}) {
        OSCOUT(o, code, 5000.0);
        ORBOUT(o, code);
    }
    EXPECT_EQ(std::memcmp(&before, &CURORB, sizeof before), 0);
}

TEST(OrbitElementsTime, J2DriftRemovedOnInputAndAddedBackOnOutput) {
    real_earth();
    ASSERT_GT(CENBOD.j2, 0.0);
    const double state[6] = {6524.834, 6862.875, 6448.296, 4.901327, 5.533756, -1.976341};
    ORBIN(state, 102);
    // The stored orientation is that at the preceding periapsis, not the
    // one of the given state.
    double h[3];
    test::cross3(h, state, state + 3);
    const double hm = test::norm3(h);
    EXPECT_GT(std::fabs(CURORB.W[0] - h[0] / hm) + std::fabs(CURORB.W[1] - h[1] / hm), 1e-9);
    const auto back = out(102);
    expect_near_rel(back.data(), state, 3, 1e-13, "position");
    expect_near_rel(back.data() + 3, state + 3, 3, 1e-13, "velocity");
}

TEST(OrbitElementsTime, RotatingFrameOfDate) {
    real_earth();
    const double state[6] = {6524.834, 6862.875, 6448.296, 4.901327, 5.533756, -1.976341};
    ORBIN(state, 102);
    const double omega = CENBOD.rotate * TWOPI / SECDAY;
    // At the epoch the frame of date is the prime-meridian frame of epoch;
    // the velocity is relative to the turning body.
    const auto fixed = out(132), turning = out(142);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(turning[i], fixed[i], 1e-9);
    EXPECT_NEAR(turning[3], fixed[3] + omega * fixed[1], 1e-12);
    EXPECT_NEAR(turning[4], fixed[4] - omega * fixed[0], 1e-12);
    EXPECT_NEAR(turning[5], fixed[5], 1e-12);
    // dt later the frame has turned by rotate * 2 pi * dt / 86400.
    const double dt = 3000.0;
    double f[6], t[6];
    OSCOUT(f, 132, dt);
    OSCOUT(t, 142, dt);
    const double th = -omega * dt;
    EXPECT_NEAR(t[0], std::cos(th) * f[0] - std::sin(th) * f[1], 1e-8);
    EXPECT_NEAR(t[1], std::sin(th) * f[0] + std::cos(th) * f[1], 1e-8);
    EXPECT_NEAR(t[2], f[2], 1e-8);
    // Read back in the rotating frame (at the epoch) it is the same orbit.
    expect_round_trip(142, 1e-12);
    expect_round_trip(141, 1e-9);
    expect_round_trip(-142, 1e-12);
}

// ---------------------------------------------------------------------------
// Hyperbolic input: the inclination and azimuth corrections.

TEST(OrbitElementsHyperbolic, InfeasibleInclinationIsRaisedAndReported) {
    test::earth_like();
    // Asymptote at declination 30; inclination 10 cannot hold it.
    const double in[6] = {500, 10, 0, 3, 30, 45};
    std::vector<std::string> lines = test::stdout_of([&] { ORBIN(in, 1003); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " orbital inclination =   30.000000     degrees");
    EXPECT_NEAR(out(1003)[1], 30, 1e-9);
    // Inclination above 180 - 30 is lowered to 150.
    const double high[6] = {500, 170, 0, 3, -30, 45};
    lines = test::stdout_of([&] { ORBIN(high, 2003); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " orbital inclination =   150.00000     degrees");
    EXPECT_NEAR(out(2003)[1], 150, 1e-9);
    // A feasible inclination prints nothing.
    const double ok[6] = {500, 40, 0, 3, 30, 45};
    EXPECT_TRUE(test::stdout_of([&] { ORBIN(ok, 1003); }).empty());
}

TEST(OrbitElementsHyperbolic, InfeasibleAzimuthIsReported) {
    test::set_central(kEarthMu, 6378.137, 0.0, 3, " Earth", 1.0, 28.299999237060547);
    // Due-east launch (azimuth 90) gives inclination 28.3, below the
    // asymptote declination 40: the inclination becomes 40 and the azimuth
    // that gives it is printed.
    const double in[6] = {200, 90, 0, 3, 40, 0};
    const auto lines = test::stdout_of([&] { ORBIN(in, 3003); });
    const double lat = rad(28.299999237060547);
    const double azimuth = 180.0 - std::asin(std::cos(rad(40)) / std::cos(lat)) * 57.29577951308232;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " launch azimuth = " + fmt::G(azimuth, 15, 8) + " degrees");
    EXPECT_EQ(lines[0].substr(0, 23), " launch azimuth =   119");
    EXPECT_NEAR(out(1003)[1], 40, 1e-9);
    // The printed azimuth is the one the orbit now has.
    EXPECT_NEAR(out(3003)[1], azimuth, 1e-7);
}

// ---------------------------------------------------------------------------
// Errors.

TEST(OrbitElementsErrors, InputMessages) {
    const double k[6] = {9000, 0.3, 40, 20, 30, 50};
    {
        // No central body in a new thread.
        std::string m;
        std::thread([&] { m = fatal_of([&] { ORBIN(k, 1); }); }).join();
        EXPECT_EQ(m, " Orbin error: no central body");
    }
    test::earth_like();
    struct Case {
        std::int32_t code;
        double el[6];
        const char* message;
    } cases[] = {
        {0, {9000, 0.3, 40, 20, 30, 50}, " Orbin error: bad input flag"},
        {5, {9000, 0.3, 40, 20, 30, 50}, " Orbin error: bad input flag"},
        {-9, {9000, 0.3, 40, 20, 30, 50}, " Orbin error: bad input flag"},
        {50003, {500, 30, 0, 3, 10, 10}, " Orbin error: bad input flag"},     // ten-thousands 5
        {5003, {500, 30, 0, 3, 10, 10}, " Orbin error: bad input flag"},      // thousands 5 without B.T
        {9000003, {500, 30, 0, 3, 10, 10}, " Orbin error: bad input flag"},   // millions 9
        {40003, {9000, 30, 0, 3, 10, 10}, " Orbin error: bad input flag"},    // radius with a time
        {3040003, {9000, 30, 0, 3, 10, 10}, " Orbin error: bad input flag"},  // radius with a radius
        {4010003, {500, 30, 100, 3, 10, 10}, " Orbin error: no solution for radius less than periapsis"},
        {1, {9000, 1.0, 40, 20, 30, 50}, " Orbin error: bad eccentricity"},
        {1, {9000, -0.1, 40, 20, 30, 50}, " Orbin error: bad eccentricity"},
        {1, {0, 0.1, 40, 20, 30, 50}, " Orbin error: bad semi-major axis"},
        {1, {1e103, 0.1, 40, 20, 30, 50}, " Orbin error: bad semi-major axis"},
        {1, {9000, 1.5, 40, 20, 30, 50}, " Orbin error: bad semi-latus-rectum"},
        {4, {3, 960101, 0, 10, 0, 0}, " Orbin error: sun must be central body for option 4"},
        {192, {7000, 0, 0, 0, 7.5, 0}, "0CTRANS: bad input flag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ORBIN(k, 1);
        const Orbit before = CURORB;
        EXPECT_EQ(fatal_of([&] { ORBIN(c.el, c.code); }), c.message);
        // A refused input leaves the current orbit as it was.
        EXPECT_EQ(std::memcmp(&before, &CURORB, sizeof before), 0);
    }
    // A NaN element is refused, not turned into a NaN orbit.
    const double nan[6] = {9000, std::nan(""), 40, 20, 30, 50};
    EXPECT_EQ(fatal_of([&] { ORBIN(nan, 1); }), " Orbin error: bad eccentricity");
}

TEST(OrbitElementsErrors, OutputMessages) {
    test::earth_like();
    const double ell[6] = {9000, 0.3, 40, 20, 30, 50};
    const double hyp[6] = {-9000, 1.3, 40, 20, 30, 50};
    double o[6];
    ORBIN(ell, 1);
    EXPECT_EQ(fatal_of([&] { ORBOUT(o, 3); }), " Orbout: hyperbolic elements requested for an ellipse");
    EXPECT_EQ(fatal_of([&] { ORBOUT(o, 4); }), " Orbout: launch/arrival option illegal");
    EXPECT_EQ(fatal_of([&] { ORBOUT(o, 192); }), "0CTRANS: bad output flag");
    ORBIN(hyp, 1);
    EXPECT_EQ(fatal_of([&] { ORBOUT(o, 101); }), " Orbout: period undefined for hyperbola");
    EXPECT_EQ(fatal_of([&] { ORBOUT(o, 5003); }), " Orbout: bad output flag");
    EXPECT_EQ(fatal_of([&] { ORBOUT(o, 35003); }), "(no error)");  // B.T and B.R
    // Inclination 40 from a site at latitude 60: no azimuth reaches it.
    test::set_central(kEarthMu, 6378.137, 0.0, 3, " Earth", 1.0, 60.0);
    ORBIN(hyp, 1);
    EXPECT_EQ(fatal_of([&] { ORBOUT(o, 3003); }), " Orbout: azimuth undefined");
    CENBOD.gm = 0.0;
    EXPECT_EQ(fatal_of([&] { ORBOUT(o, 1); }), " Orbout: central body has no gravity");
    test::earth_like();
    CURORB = Orbit{};  // what an unused store slot holds
    EXPECT_EQ(fatal_of([&] { ORBOUT(o, 1); }), " Orbout: radius of periapsis is negative or 0");
}

TEST(OrbitElementsErrors, SetsWithoutElements) {
    test::earth_like();
    const double ell[6] = {9000, 0.3, 40, 20, 30, 50};
    ORBIN(ell, 1);
    double o[6] = {1, 2, 3, 4, 5, 6};
    ORBOUT(o, 0);
    for (double x : o) EXPECT_EQ(x, 0.0);
    double keep[6] = {1, 2, 3, 4, 5, 6};
    for (std::int32_t code : {5, 16, 9, 1000007}) {
        ORBOUT(keep, code);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(keep[i], i + 1.0);
    }
}

}  // namespace
}  // namespace zelk
