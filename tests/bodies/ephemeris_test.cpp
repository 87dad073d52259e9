// Planet ephemeris: the Sun, the epoch of the elements, the cache, the limits,
// and the positions and velocities against an accurate ephemeris.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bodies/constants.hpp"
#include "bodies/ephemeris.hpp"
#include "diag/errout.hpp"
#include "include/constants.hpp"
#include "mechanics/conic.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/frames.hpp"

using zelk::ASTACC;
using zelk::ASTELM;
using zelk::ASTPOS;
using zelk::ASTSTT;
using zelk::ASTVEL;
using zelk::PLSTT;

namespace {

constexpr double EPOCH_1950 = 2433282.5;
constexpr double MU_SUN = 132712441933.00783;

std::string fatal_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const zelk::Fatal& e) {
        return e.what();
    }
    return "(no error)";
}

double norm(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double relative_error(const double* got, const double* want) {
    const double d[3] = {got[0] - want[0], got[1] - want[1], got[2] - want[2]};
    return norm(d) / norm(want);
}

}  // namespace

TEST(Ephemeris, SunIsAtTheOriginAtAnyDate) {
    for (double date : {EPOCH_1950, 1.0e9, -1.0e9}) {
        double s[6] = {1, 1, 1, 1, 1, 1}, e[6] = {1, 1, 1, 1, 1, 1}, p[3] = {1, 1, 1}, v[3] = {1, 1, 1},
               a[3] = {1, 1, 1};
        ASTSTT(s, date, 0);
        ASTELM(e, date, 0);
        zelk::PLPOS(p, date, 0);
        zelk::PLVEL(v, date, 0);
        zelk::PLACC(a, date, 0);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(s[k], 0.0);
            EXPECT_EQ(e[k], 0.0);
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(p[k], 0.0);
            EXPECT_EQ(v[k], 0.0);
            EXPECT_EQ(a[k], 0.0);
        }
    }
}

TEST(Ephemeris, EarthAtTheEpochUsesTheConstantTermsInTheB1950Ecliptic) {
    double state[6];
    PLSTT(state, EPOCH_1950, 3);
    // Back into the B1950 ecliptic, where the elements are the first column
    // of every table.
    double b[6];
    zelk::CTRANS(b, 16, state, 10);
    zelk::CTRANS(b + 3, 16, state + 3, 10);
    double a, e, i, node, argp, M;
    zelk::CONIC(a, e, i, node, argp, M, MU_SUN, b);
    EXPECT_NEAR(a / 149597927.0, 1.0, 1e-13);
    EXPECT_NEAR(e, 0.0167301085, 1e-13);
    EXPECT_NEAR(i, 0.0, 1e-13);
    // i = 0: only the longitude of perihelion node + argp is defined.
    EXPECT_NEAR(std::remainder(node + argp - (3.04402106 - 1.262379736), zelk::TWOPI), 0.0, 1e-9);
    EXPECT_NEAR(M, 6.24829062, 1e-9);
    // And the state is exactly that conic carried from code 16 to code 10.
    double want[6];
    zelk::CARTES(want, MU_SUN, 149597927.0, 0.0167301085, 0.0, 3.04402106, -1.262379736, 6.24829062);
    zelk::CTRANS(want, 10, want, 16);
    zelk::CTRANS(want + 3, 10, want + 3, 16);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(state[k], want[k]) << k;
}

TEST(Ephemeris, AllOperationsShareOneState) {
    const double date = 2455000.25;
    double p[3], v[3], acc[3], s[6], el[6];
    ASTPOS(p, date, 4);
    ASTVEL(v, date, 4);
    ASTACC(acc, date, 4);
    ASTELM(el, date, 4);
    ASTSTT(s, date, 4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p[k], s[k]);
        EXPECT_EQ(v[k], s[k + 3]);
    }
    // The elements are those of the state, in standard coordinates.
    double a, e, i, node, argp, M;
    zelk::CONIC(a, e, i, node, argp, M, MU_SUN, s);
    const double want[6] = {a, e, i, node, argp, M};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(el[k], want[k]) << k;
    // Two-body acceleration toward the Sun.
    const double r = norm(p);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(acc[k], -MU_SUN / (r * r) * p[k] / r, 1e-20);
    // The PL forms give the same, and another planet in between changes nothing.
    double q[6], other[6];
    PLSTT(other, date, 5);
    PLSTT(q, date, 4);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(q[k], s[k]);
    EXPECT_NE(other[0], s[0]);
}

TEST(Ephemeris, DateLimitIsTenCenturiesFrom1950) {
    double s[6];
    EXPECT_EQ(fatal_of([&] { PLSTT(s, EPOCH_1950 + 365250.0, 3); }), "(no error)");
    EXPECT_EQ(fatal_of([&] { PLSTT(s, EPOCH_1950 - 365250.0, 3); }), "(no error)");
    EXPECT_EQ(fatal_of([&] { PLSTT(s, EPOCH_1950 + 365250.0001, 3); }),
              " ASTROD: date more than 10 centuries from 1950");
    EXPECT_EQ(fatal_of([&] { ASTPOS(s, EPOCH_1950 - 365250.0001, 1); }),
              " ASTROD: date more than 10 centuries from 1950");
}

TEST(Ephemeris, BodiesThatAreNotPlanets) {
    double s[6];
    for (int planet : {10, 11, 12, 13, -1, 1000})
        EXPECT_EQ(fatal_of([&] { PLSTT(s, EPOCH_1950, planet); }), " ASTROD:  bad planet number") << planet;
}

TEST(Ephemeris, EachThreadKeepsItsOwnCache) {
    const double dates[4] = {2450394.5, 2450703.5, 2459060.5, 2440000.5};
    double want[4][6];
    for (int t = 0; t < 4; ++t) PLSTT(want[t], dates[t], t + 2);
    double got[4][6];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 200; ++rep) {
                PLSTT(got[t], dates[t] + rep % 2, t + 2);
                PLSTT(got[t], dates[t], t + 2);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 6; ++k) EXPECT_EQ(got[t][k], want[t][k]);
}

// Heliocentric positions (km) and velocities (km/s) in standard coordinates
// at 0h of the date, from IAU SOFA/ERFA epv00 (Earth) and plan94 (others),
// rotated from the J2000 equator to the J2000 ecliptic with the obliquity
// 23.4392911 degrees. Source: the project's reference file of heliocentric
// planet positions from an accurate ephemeris. A correct implementation of
// the mean-element model stays within 0.05 degree in direction and 1e-3
// relative error (1e-2 and 0.5 degree for Jupiter) over 1975 to 2035; an
// unrotated B1950 ecliptic or a reversed rotation is off by 0.6 to 0.7 deg.
TEST(Ephemeris, AgreesWithAnAccurateEphemeris) {
    struct Case {
        int planet;
        double jd;
        double r[3], v[3];
    } cases[] = {
        {2, 2450394.5, {-8.073649e+07, 7.072075e+07, 5.626321e+06}, {-23.206535, -26.525317, 0.977311}},
        {2, 2450703.5, {8.035992e+06, -1.084742e+08, -1.945604e+06}, {34.690432, 2.461100, -1.968837}},
        {2, 2459060.5, {1.035535e+08, -3.288040e+07, -6.426777e+06}, {10.412819, 33.224160, -0.144933}},
        {3, 2450394.5, {1.049986e+08, 1.046507e+08, 1.119293e+03}, {-21.514912, 20.998824, -0.000947}},
        {3, 2450703.5, {1.479489e+08, -2.792686e+07, -4.034005e+02}, {5.029166, 29.157036, 0.000748}},
        {3, 2459060.5, {9.144838e+07, -1.212543e+08, 5.257057e+03}, {23.286888, 17.829523, 0.000181}},
        {4, 2450394.5, {-1.195015e+08, 2.128527e+08, 7.396821e+06}, {-20.208746, -9.802841, 0.291491}},
        {4, 2450703.5, {-2.084943e+07, -2.184145e+08, -4.062848e+06}, {25.037388, -0.221932, -0.620158}},
        {4, 2459060.5, {1.845878e+08, -9.272221e+07, -6.471784e+06}, {11.799081, 23.723788, 0.207677}},
        {5, 2450394.5, {3.053108e+08, -7.084848e+08, -3.904754e+06}, {11.844937, 5.787797, -0.288914}},
        {5, 2450703.5, {5.786226e+08, -4.861049e+08, -1.093759e+07}, {8.249041, 10.625227, -0.228443}},
        {5, 2459060.5, {3.057531e+08, -7.071734e+08, -3.906139e+06}, {11.845822, 5.806370, -0.288966}},
    };
    for (const Case& c : cases) {
        const bool jupiter = c.planet == 5;
        const double max_angle = jupiter ? 0.5 : 0.05;
        const double max_relative = jupiter ? 1e-2 : 1e-3;
        double s[6];
        PLSTT(s, c.jd, c.planet);
        SCOPED_TRACE("planet " + std::to_string(c.planet) + " at " + std::to_string(c.jd));
        EXPECT_LT(zelk::ANGV(s, c.r, "degree"), max_angle);
        EXPECT_LT(relative_error(s, c.r), max_relative);
        EXPECT_LT(relative_error(s + 3, c.v), max_relative);
    }
}
