// A planet's heliocentric orbit as the element pages show it: the state from
// the ephemeris made the current orbit (code 102), then written as classical
// elements (200061) and as position and velocity (162) in the Earth ecliptic
// and equinox of B1950, against the same state rotated into that frame and
// reduced with textbook formulas here.
#include <gtest/gtest.h>

#include <cmath>

#include "bodies/ephemeris.hpp"
#include "elements_support.hpp"
#include "include/cenbod.hpp"
#include "orbits/central_body.hpp"
#include "orbits/orbit_input.hpp"
#include "orbits/orbit_output.hpp"

namespace zelk {
namespace {

using test::deg;

// The B1950 ecliptic pole and the B1950 equinox in standard coordinates.
constexpr double kEcl50[3] = {-0.0000089276210242, -0.0001134584314632, 0.9999999935237412};
constexpr double kEve50[3] = {0.9999256794956877, 0.0121916110004809, 0.0000103101986468};

// Into the frame with pole z and reference direction x.
void to_frame(double* out, const double* v, const double* x, const double* z) {
    double e3[3], e2[3], e1[3];
    const double zm = test::norm3(z);
    for (int i = 0; i < 3; ++i) e3[i] = z[i] / zm;
    test::cross3(e2, e3, x);
    const double m = test::norm3(e2);
    for (double& c : e2) c /= m;
    test::cross3(e1, e2, e3);
    out[0] = test::dot3(v, e1);
    out[1] = test::dot3(v, e2);
    out[2] = test::dot3(v, e3);
}

double wrap180(double d) {
    while (d > 180) d -= 360;
    while (d <= -180) d += 360;
    return d;
}

struct PlanetCase {
    int planet;
    double jd;
    bool equatorial;  // inclination to the B1950 ecliptic below 1e-4 rad
};

TEST(PlanetElements, ClassicalAndCartesianInB1950Ecliptic) {
    const PlanetCase cases[] = {
        {3, 2450393.5, false},  // Earth, 1996 November 6
        {4, 2450703.5, false},  // Mars, 1997 September 12
        {2, 2453500.5, false},  // Venus, 2005
        {5, 2461000.5, false},  // Jupiter, 2025
        {3, 2436000.5, true},   // Earth, 1957: its orbit still within 1e-4 rad of the B1950 ecliptic
    };
    for (const PlanetCase& c : cases) {
        SCOPED_TRACE(c.planet);
        SCOPED_TRACE(c.jd);
        CPLANN(c.jd, 0);
        double s[6];
        PLSTT(s, c.jd, c.planet);
        double r[3], v[3];
        to_frame(r, s, kEve50, kEcl50);
        to_frame(v, s + 3, kEve50, kEcl50);
        const test::Classical k = test::rv2coe(r, v, CENBOD.gm);

        double o[6] = {s[0], s[1], s[2], s[3], s[4], s[5]};
        ORBIN(o, 102);
        ORBOUT(o, 200061);
        EXPECT_NEAR(o[0], k.a, 1e-12 * k.a);
        EXPECT_NEAR(o[1], k.e, 1e-12);
        EXPECT_NEAR(o[2], deg(k.i), 1e-9);
        EXPECT_NEAR(o[5], wrap180(deg(k.nu)), 1e-9);
        if (c.equatorial) {
            ASSERT_LT(k.i, 1e-4);
            EXPECT_EQ(o[3], 0.0);
            EXPECT_NEAR(o[4], wrap180(deg(k.node + k.argp)), 1e-6);
        } else {
            ASSERT_GT(k.i, 1e-4);
            EXPECT_NEAR(o[3], wrap180(deg(k.node)), 1e-6);
            EXPECT_NEAR(o[4], wrap180(deg(k.argp)), 1e-6);
        }
        ORBOUT(o, 162);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(o[i], r[i], 1e-6) << "position " << i;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(o[3 + i], v[i], 1e-12) << "velocity " << i;
    }
}

}  // namespace
}  // namespace zelk
