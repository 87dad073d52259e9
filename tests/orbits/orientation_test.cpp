// Planet orientation: the fixed frames, the IAU pole and prime meridian, the
// orbit pole from the mean elements, and the date and body limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mechanics/vector/vector.hpp"
#include "orbits/frames.hpp"
#include "orbits/orientation.hpp"
#include "support/expect.hpp"
#include "support/fatal.hpp"

using zelk::PLCORD;
using zelk::PLOPOL;
using zelk::PLPOLE;
using zelk::PLPRIM;
using zelk::PLVERN;
using zelk::test::expect_vec;
using zelk::test::fatal_of;

namespace {

constexpr double J2000 = 2451545.0;
constexpr double EPV[3] = {0.0, 0.3977771559319138, 0.9174820620691817};

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Right ascension and declination (degrees) of a standard-coordinates
// direction on the Earth J2000 equator, through the coordinate codes.
void radec_j2000(double& ra, double& dec, const double* v) {
    double s[3];
    zelk::CTRANS(s, 5, v, 10);
    dec = s[1];
    ra = s[2];
}

}  // namespace

TEST(Orientation, EarthJ2000FrameIsFixed) {
    for (double date : {0.0, J2000, 1.0e9}) {
        double pole[3], vern[3], prim[3], opol[3];
        PLCORD(pole, vern, prim, date, -1);
        PLOPOL(opol, date, -1);
        const double x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
        expect_vec(pole, EPV, 1e-15);  // normalised: the last bit may move
        expect_vec(vern, x, 0.0);
        expect_vec(prim, x, 0.0);
        expect_vec(opol, z, 0.0);
    }
}

TEST(Orientation, OtherFixedFrames) {
    double pole[3], vern[3], prim[3], opol[3];
    PLCORD(pole, vern, prim, 0.0, -3);
    PLOPOL(opol, 0.0, -3);
    const double epv50[3] = {-0.0048590038153592, 0.3977475388210121, 0.9174820354882977};
    const double eve50[3] = {0.9999256794956877, 0.0121916110004809, 0.0000103101986468};
    const double ecl50[3] = {-0.0000089276210242, -0.0001134584314632, 0.9999999935237412};
    expect_vec(pole, epv50, 1e-15);
    expect_vec(vern, eve50, 1e-15);
    expect_vec(opol, ecl50, 1e-15);
    PLCORD(pole, vern, prim, 0.0, -2);
    PLOPOL(opol, 0.0, -2);
    EXPECT_NEAR(zelk::ABSV(pole, 3), 1.0, 1e-15);  // normalised on return
    EXPECT_NEAR(pole[0], -0.867666136, 1e-9);
    EXPECT_NEAR(vern[1], -0.993811955, 1e-9);
    expect_vec(opol, pole, 0.0);
    const double x[3] = {1, 0, 0};
    expect_vec(prim, x, 0.0);
}

TEST(Orientation, EarthAtJ2000) {
    double pole[3], vern[3], prim[3], opol[3];
    PLCORD(pole, vern, prim, J2000, 3);
    PLOPOL(opol, J2000, 3);
    // alpha = 0 and delta = 90 degrees: the pole is the Earth's J2000 pole.
    expect_vec(pole, EPV, 1e-15);
    // The orbit pole from the B1950 mean elements carried to J2000 is the
    // J2000 ecliptic pole, and the equinox the J2000 equinox, to the
    // accuracy of the mean elements (about 1e-6 rad).
    const double x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    expect_vec(opol, z, 2e-6);
    expect_vec(vern, x, 5e-6);
    // prim is -vern turned 100.16 degrees about the pole.
    double minus_vern[3] = {-vern[0], -vern[1], -vern[2]};
    double want[3];
    zelk::VROTAT(want, minus_vern, pole, 100.16 * zelk::DEGRAD);
    expect_vec(prim, want, 1e-15);
    // Independent check: the prime meridian at J2000 (12h) is at the
    // Greenwich sidereal time, 280.46 degrees (IAU 1982 GMST), within the
    // accuracy of the rotation model (a few tenths of a degree).
    double ra, dec;
    radec_j2000(ra, dec, prim);
    EXPECT_NEAR(dec, 0.0, 1e-9);
    EXPECT_NEAR(ra, 280.46, 0.5);
}

TEST(Orientation, PoleHasTheTabulatedRightAscensionAndDeclination) {
    // At J2000 the pole lies at (rr(1), dd(1)) on the Earth J2000 equator.
    struct Case {
        int body;
        double ra, dec;
    } cases[] = {{0, 286.13, 63.87}, {4, 317.681, 52.886}, {5, 268.05, 64.49},
                 {2, 92.69, -67.17}, {7, 77.43, 15.1},     {9, 131.63, -4.18}};
    for (const Case& c : cases) {
        double pole[3], ra, dec;
        PLPOLE(pole, J2000, c.body);
        radec_j2000(ra, dec, pole);
        EXPECT_NEAR(ra, c.ra, 1e-9) << c.body;
        EXPECT_NEAR(dec, c.dec, 1e-9) << c.body;
    }
    // A century later Mars's pole has moved by its rates.
    double pole[3], ra, dec;
    PLPOLE(pole, J2000 + 36525.0, 4);
    radec_j2000(ra, dec, pole);
    EXPECT_NEAR(ra, 317.681 - 0.108, 1e-9);
    EXPECT_NEAR(dec, 52.886 - 0.061, 1e-9);
}

TEST(Orientation, EquinoxIsTheNodeOfTheOrbitOnTheEquator) {
    const double date = 2450394.5;
    for (int body : {0, 3, 4, 5}) {
        double pole[3], vern[3], prim[3], opol[3];
        PLCORD(pole, vern, prim, date, body);
        PLOPOL(opol, date, body);
        EXPECT_NEAR(dot(vern, pole), 0.0, 1e-15) << body;
        EXPECT_NEAR(dot(vern, opol), 0.0, 1e-15) << body;
        EXPECT_NEAR(dot(prim, pole), 0.0, 1e-15) << body;
        EXPECT_NEAR(zelk::ABSV(prim, 3), 1.0, 1e-15) << body;
        double v[3];
        PLVERN(v, date, body);
        expect_vec(v, vern, 0.0);
        PLPRIM(v, date, body);
        expect_vec(v, prim, 0.0);
        PLPOLE(v, date, body);
        expect_vec(v, pole, 0.0);
    }
    // The Sun's orbit pole is the Earth's: the ecliptic.
    double sun[3], earth[3];
    PLOPOL(sun, date, 0);
    PLOPOL(earth, date, 3);
    expect_vec(sun, earth, 0.0);
}

TEST(Orientation, PrimeMeridianTurnsAtTheRotationRate) {
    // Mars turns 350.891983 degrees per day: after a quarter day the prime
    // meridian has moved 87.72 degrees about the pole (the pole moves 1e-6
    // degrees in that time).
    double p0[3], p1[3], pole[3];
    PLPRIM(p0, J2000, 4);
    PLPRIM(p1, J2000 + 0.25, 4);
    PLPOLE(pole, J2000, 4);
    EXPECT_NEAR(zelk::ANGVR(p0, p1, "deg", pole), 350.891983 * 0.25, 1e-5);
}

TEST(Orientation, DateLimitIsTenCenturiesFromJ2000) {
    double v[3];
    EXPECT_EQ(fatal_of([&] { PLPOLE(v, J2000 + 365250.0, 3); }), "(no error)");
    EXPECT_EQ(fatal_of([&] { PLPOLE(v, J2000 - 365250.0, 3); }), "(no error)");
    EXPECT_EQ(fatal_of([&] { PLPOLE(v, J2000 + 365250.001, 3); }),
              "0plcord usage: date more than 10 centuries from 2000.");
    EXPECT_EQ(fatal_of([&] { PLOPOL(v, J2000 - 365251.0, 4); }),
              "0plcord usage: date more than 10 centuries from 2000.");
    // The fixed frames have no date.
    EXPECT_EQ(fatal_of([&] { PLOPOL(v, 1.0e12, -3); }), "(no error)");
}

TEST(Orientation, BadBodyNumbers) {
    double a[3], b[3], c[3];
    for (int body : {-4, -100, 13, 1000})
        EXPECT_EQ(fatal_of([&] { PLCORD(a, b, c, J2000, body); }), " plcord: bad planet number") << body;
    // An empty slot has no rotation rate.
    EXPECT_EQ(fatal_of([&] { PLPRIM(a, J2000, 10); }), " PSCONS: planet doesn't exist");
}
