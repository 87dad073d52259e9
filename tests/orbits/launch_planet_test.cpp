// Element set 4: a launch planet, a date and the excess velocity become the
// heliocentric departure state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bodies/ephemeris.hpp"
#include "elements_support.hpp"
#include "include/cenbod.hpp"
#include "include/orbit.hpp"
#include "orbits/central_body.hpp"
#include "orbits/orbit_input.hpp"
#include "orbits/orbit_output.hpp"
#include "orbits/orientation.hpp"

namespace zelk {
namespace {

using test::fatal_of;
using test::rad;

// Out of the frame with pole z and reference direction x:
// v = v1 e1 + v2 e2 + v3 e3.
void from_frame(double* out, const double* v, const double* x, const double* z) {
    double e1[3], e2[3], e3[3];
    test::frame_axes(e1, e2, e3, x, z);
    for (int i = 0; i < 3; ++i) out[i] = v[0] * e1[i] + v[1] * e2[i] + v[2] * e3[i];
}

// The fixed frame vectors of the B1950 and J2000 Earth equator and the B1950
// ecliptic, in standard coordinates.
constexpr double kEpv50[3] = {-0.0048590038153592, 0.3977475388210121, 0.9174820354882977};
constexpr double kEve50[3] = {0.9999256794956877, 0.0121916110004809, 0.0000103101986468};
constexpr double kEcl50[3] = {-0.0000089276210242, -0.0001134584314632, 0.9999999935237412};
constexpr double kEpv[3] = {0, 0.3977771559319138, 0.9174820620691817};
constexpr double kEve[3] = {1, 0, 0};

// The expected state: planet position, planet velocity plus V-infinity
// (C3, declination, right ascension in degrees) carried out of the frame.
void expected_state(double* s, int planet, double jd, double c3, double dec, double ra, const double* x,
                    const double* z) {
    PLPOS(s, jd, planet);
    PLVEL(s + 3, jd, planet);
    const double v = std::sqrt(c3);
    const double local[3] = {v * std::cos(rad(dec)) * std::cos(rad(ra)), v * std::cos(rad(dec)) * std::sin(rad(ra)),
                             v * std::sin(rad(dec))};
    double vinf[3];
    if (x) from_frame(vinf, local, x, z);
    else
        for (int i = 0; i < 3; ++i) vinf[i] = local[i];
    for (int i = 0; i < 3; ++i) s[3 + i] += vinf[i];
}

void expect_state(const double* want) {
    double s[6];
    ORBOUT(s, 102);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], want[i], 1e-6) << "position " << i;  // km, of 1.5e8
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[3 + i], want[3 + i], 1e-11) << "velocity " << i;
}

TEST(LaunchPlanet, EarthDepartureInB1950EquatorWithC3) {
    CPLANN(2451545.0, 0);
    // Earth, 2000 January 1 18h as a split Julian date, C3 = 10 km^2/s^2,
    // declination 20, right ascension 45 in the B1950 Earth equator.
    const double el[6] = {3, 2451545.0, 0.25, 10.0, 20.0, 45.0};
    ORBIN(el, 1214);
    double want[6];
    expected_state(want, 3, 2451545.25, 10.0, 20.0, 45.0, kEve50, kEpv50);
    expect_state(want);
}

TEST(LaunchPlanet, DateForms) {
    CPLANN(2451545.0, 0);
    double want[6];
    expected_state(want, 3, 2451545.0, 9.0, -5.0, 300.0, nullptr, nullptr);
    // Packed date 000101 and time 120000: 2000 January 1, 12h.
    const double caltim[6] = {3, 101, 120000, 9.0, -5.0, 300.0};
    ORBIN(caltim, 204);
    expect_state(want);
    // Days since the reference instant (2000 January 1, 12h), E3 unused.
    expected_state(want, 3, 2451545.5, 9.0, -5.0, 300.0, nullptr, nullptr);
    const double modjd[6] = {3.9, 0.5, 12345, 9.0, -5.0, 300.0};  // planet number 3.9 is 3
    ORBIN(modjd, 2204);
    expect_state(want);
}

TEST(LaunchPlanet, FixedFramesOfTheExcessVelocity) {
    CPLANN(2451545.0, 0);
    struct Case {
        int frame;
        const double* x;
        const double* z;
    } cases[] = {{5, kEve, kEpv}, {6, kEve50, kEcl50}, {0, nullptr, nullptr}, {8, nullptr, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const double el[6] = {4, 2451600.0, 0.0, 12.0, 33.0, 123.0};
        ORBIN(el, 1204 + 10 * c.frame);
        double want[6];
        expected_state(want, 4, 2451600.0, 12.0, 33.0, 123.0, c.x, c.z);
        expect_state(want);
    }
}

TEST(LaunchPlanet, PlanetFramesAndTheirPoleConvention) {
    CPLANN(2451545.0, 0);
    const double jd = 2452000.5;
    double pole[3], vern[3], opol[3];
    for (int planet : {3, 2}) {
        SCOPED_TRACE(planet);
        PLPOLE(pole, jd, planet);
        PLVERN(vern, jd, planet);
        PLOPOL(opol, jd, planet);
        const double el[6] = {double(planet), jd, 0.0, 12.0, 33.0, 123.0};
        double want[6];
        // Frame 2: the planet's equator and equinox of the date.
        ORBIN(el, 1224);
        expected_state(want, planet, jd, 12.0, 33.0, 123.0, vern, pole);
        expect_state(want);
        // Frame 7: its orbit plane and equinox.
        ORBIN(el, 1274);
        expected_state(want, planet, jd, 12.0, 33.0, 123.0, vern, opol);
        expect_state(want);
        // A negative code reverses the pole and equinox of Venus, not of the
        // Earth (and in frame 7 only the equinox).
        const double s = planet == 2 ? -1.0 : 1.0;
        const double rpole[3] = {s * pole[0], s * pole[1], s * pole[2]};
        const double rvern[3] = {s * vern[0], s * vern[1], s * vern[2]};
        ORBIN(el, -1224);
        expected_state(want, planet, jd, 12.0, 33.0, 123.0, rvern, rpole);
        expect_state(want);
        ORBIN(el, -1274);
        expected_state(want, planet, jd, 12.0, 33.0, 123.0, rvern, opol);
        expect_state(want);
    }
}

TEST(LaunchPlanet, UserUnitsApplyToTheExcessVelocityOnly) {
    CPLANN(2451545.0, 0);
    // V-infinity 3 km/s given as 1.5 units of 2 km/s, angles in units of
    // 2 degrees; the planet state stays in km and km/s.
    const double units[4] = {2.0, 1000.0, 60.0, 2.0};
    const double user[6] = {3, 2451545.0, 0.25, 1.5, 10.0, 22.5};
    URBIN(user, 1014, units);
    double a[6];
    ORBOUT(a, 102);
    const double plain[6] = {3, 2451545.0, 0.25, 3.0, 20.0, 45.0};
    ORBIN(plain, 1014);
    double b[6];
    ORBOUT(b, 102);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(a[i], b[i], 1e-12 * std::fmax(1.0, std::fabs(b[i])));
}

TEST(LaunchPlanet, Refusals) {
    CPLANN(2451545.0, 3);
    const double el[6] = {3, 2451545.0, 0.25, 10.0, 20.0, 45.0};
    EXPECT_EQ(fatal_of([&] { ORBIN(el, 1214); }), " Orbin error: sun must be central body for option 4");
    CPLANN(2451545.0, 0);
    EXPECT_EQ(fatal_of([&] { ORBIN(el, 1234); }), "0body centered launch/arrival not allowed");
    EXPECT_EQ(fatal_of([&] { ORBIN(el, 1244); }), "0body centered launch/arrival not allowed");
    // Output has no set 4.
    double o[6];
    ORBIN(el, 1214);
    EXPECT_EQ(fatal_of([&] { ORBOUT(o, 1214); }), " Orbout: launch/arrival option illegal");
}

}  // namespace
}  // namespace zelk
