// Coordinate transformations: identities of the codes, the forms, the fixed
// frames against published coordinates, the central-body frames and the
// negative codes, and the helpers VTRANS, SPHERE and XYZAZG.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "diag/trace.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "orbits/central_body.hpp"
#include "orbits/frames.hpp"
#include "orbits/orientation.hpp"
#include "support/expect.hpp"
#include "support/fatal.hpp"

using zelk::CTRANS;
using zelk::SPHERE;
using zelk::VTRANS;
using zelk::XYZAZG;
using zelk::test::expect_vec;
using zelk::test::fatal_of;

namespace {

constexpr double J2000 = 2451545.0;

}  // namespace

TEST(Ctrans, SameCodeReturnsTheInputWhateverTheCode) {
    const double v[3] = {1.5, -2.5, 3.5};
    for (int code : {10, 19, 9, -99, 1234567, 0}) {
        double out[3] = {0, 0, 0};
        CTRANS(out, code, v, code);
        expect_vec(out, v, 0.0);
    }
    // Frames 0 and 8 are both standard coordinates.
    double out[3];
    CTRANS(out, 18, v, 10);
    expect_vec(out, v, 0.0);
    CTRANS(out, -38, v, 10);  // form 3 is Cartesian
    expect_vec(out, v, 0.0);
}

TEST(Ctrans, BadFrameDigits) {
    const double v[3] = {1, 0, 0};
    double out[3];
    EXPECT_EQ(fatal_of([&] { CTRANS(out, 10, v, 19); }), "0CTRANS: bad input flag");
    EXPECT_EQ(fatal_of([&] { CTRANS(out, 9, v, 10); }), "0CTRANS: bad output flag");
    EXPECT_EQ(fatal_of([&] { CTRANS(out, 19, v, -9); }), "0CTRANS: bad input flag");
}

TEST(Ctrans, B1950CartesianToSphericalGivesDeclinationAndRightAscension) {
    const double x[3] = {1, 0, 0};
    double out[3];
    CTRANS(out, 1, x, 11);
    const double want[3] = {1, 0, 0};
    expect_vec(out, want, 1e-15);
    const double v[3] = {0, -2, 0};
    CTRANS(out, 1, v, 11);
    EXPECT_NEAR(out[0], 2.0, 1e-15);
    EXPECT_NEAR(out[1], 0.0, 1e-13);
    EXPECT_NEAR(out[2], 270.0, 1e-13);
}

TEST(Ctrans, J2000EquinoxSeenFromB1950) {
    // Standard x is the J2000 equinox. Fifty years of precession put it at
    // right ascension -0.640 degrees and declination -0.278 degrees on the
    // B1950 equator (Lieske et al. 1977 precession, FK4 to FK5 aside).
    const double x[3] = {1, 0, 0};
    double b1950[3], sph[3];
    CTRANS(b1950, 11, x, 10);
    CTRANS(sph, 1, b1950, 11);
    EXPECT_NEAR(sph[0], 1.0, 1e-14);
    EXPECT_NEAR(sph[1], -0.2783, 0.001);
    EXPECT_NEAR(sph[2], 360.0 - 0.6406, 0.001);
    // 10 -> 1 in one step is the same.
    double direct[3];
    CTRANS(direct, 1, x, 10);
    expect_vec(direct, sph, 1e-12);
}

TEST(Ctrans, GalacticPoleAndCentreInTheEarthEquatorFrames) {
    // Published directions (IAU 1958 galactic system): north pole at
    // RA 192.25, Dec +27.4 (B1950) = RA 192.85948, Dec +27.12825 (J2000);
    // centre at RA 265.6108, Dec -28.9168 (B1950). The built-in centre
    // direction is 1.4e-4 rad off the plane perpendicular to the pole, so
    // the frame's x axis (its projection) meets the centre to 0.01 degree.
    const double pole[3] = {1, 90, 0};  // spherical, galactic
    double sph[3];
    CTRANS(sph, 1, pole, 4);
    EXPECT_NEAR(sph[1], 27.4, 1e-4);
    EXPECT_NEAR(sph[2], 192.25, 1e-4);
    CTRANS(sph, 5, pole, 4);
    EXPECT_NEAR(sph[1], 27.12825, 2e-3);
    EXPECT_NEAR(sph[2], 192.85948, 2e-3);
    const double centre[3] = {1, 0, 0};  // Cartesian, galactic
    CTRANS(sph, 1, centre, 14);
    EXPECT_NEAR(sph[1], -28.9168, 0.01);
    EXPECT_NEAR(sph[2], 265.6108, 0.01);
}

TEST(Ctrans, B1950EclipticPoleOnTheB1950Equator) {
    // Obliquity of B1950: 23.4457889 degrees; the ecliptic pole is at RA 18h.
    const double z[3] = {0, 0, 1};
    double sph[3];
    CTRANS(sph, 1, z, 16);
    EXPECT_NEAR(sph[1], 90.0 - 23.4457889, 1e-6);
    EXPECT_NEAR(sph[2], 270.0, 1e-6);
    // The J2000 ecliptic pole is standard z: 90 - 23.43929111 (23 deg 26'
    // 21.448") on the J2000 equator.
    CTRANS(sph, 5, z, 10);
    EXPECT_NEAR(sph[1], 90.0 - 23.43929111111111, 1e-12);
    EXPECT_NEAR(sph[2], 270.0, 1e-9);
}

TEST(Ctrans, RoundTripsThroughEveryFixedFrameAndForm) {
    zelk::CPLANN(J2000, 4);
    const double v[3] = {1.2e8, -3.4e7, 5.6e6};
    for (int frame : {1, 2, 3, 4, 5, 6, 7, 8}) {
        for (int form : {0, 1, 2}) {
            for (int sign : {1, -1}) {
                const int code = sign * (form * 10 + frame);
                double w[3], back[3];
                CTRANS(w, code, v, 10);
                CTRANS(back, 10, w, code);
                expect_vec(back, v, 1e-5, std::to_string(code));  // 1e-13 relative
            }
        }
    }
}

TEST(Ctrans, SphericalAndCylindricalForms) {
    // Zero vector: latitude 90 in the latitude form.
    const double zero[3] = {0, 0, 0};
    double out[3];
    CTRANS(out, 0, zero, 10);
    const double want0[3] = {0, 90, 0};
    expect_vec(out, want0, 0.0);
    // On the z axis the longitude is 0.
    const double z[3] = {0, 0, -2};
    CTRANS(out, 0, z, 10);
    const double wantz[3] = {2, -90, 0};
    expect_vec(out, wantz, 0.0);
    // Longitudes come back in 0..360 even from a negative input.
    const double s[3] = {3, 10, -30};
    double c[3], back[3];
    CTRANS(c, 10, s, 0);
    CTRANS(back, 0, c, 10);
    const double wants[3] = {3, 10, 330};
    expect_vec(back, wants, 1e-12);
    // Cylindrical: (rho, z, phi), phi not wrapped.
    const double v[3] = {3, 4, 5};
    CTRANS(out, 20, v, 10);
    const double wantc[3] = {5, 5, std::atan2(4.0, 3.0) * zelk::RADDEG};
    expect_vec(out, wantc, 1e-13);
    const double w[3] = {0, -1, 7};
    CTRANS(out, 20, w, 10);
    const double wantw[3] = {1, 7, -90};
    expect_vec(out, wantw, 1e-13);
    const double cyl[3] = {2, 1, 90};
    CTRANS(out, 10, cyl, 20);
    const double wantcyl[3] = {0, 2, 1};
    expect_vec(out, wantcyl, 1e-15);
    // Spherical to cylindrical directly.
    const double sph[3] = {2, 30, 45};
    CTRANS(out, 20, sph, 0);
    const double wantsc[3] = {std::sqrt(3.0), 1, 45};
    expect_vec(out, wantsc, 1e-13);
}

TEST(Ctrans, NegativeCodesChangeOnlyTheCentralBodyFrames) {
    const double v[3] = {0.3, -0.5, 0.8};
    for (int body : {2, 3, 4, 7, 9}) {
        zelk::CPLANN(J2000, body);
        const bool reversed = body == 2 || body == 7 || body == 9;
        for (int frame : {1, 2, 3, 4, 5, 6, 7}) {
            double pos[3], neg[3];
            CTRANS(pos, 10 + frame, v, 10);
            CTRANS(neg, -(10 + frame), v, 10);
            if (frame == 2 || frame == 3) {
                if (reversed) {
                    // Pole and equinox reversed: z and x change sign (frame 2);
                    // pole reversed, prime meridian kept (frame 3): y and z.
                    const double want[3] = {frame == 2 ? -pos[0] : pos[0], -pos[1] * (frame == 2 ? -1 : 1), -pos[2]};
                    expect_vec(neg, want, 1e-15, std::to_string(body * 10 + frame));
                } else {
                    expect_vec(neg, pos, 0.0, std::to_string(body * 10 + frame));
                }
            } else if (frame != 7) {
                expect_vec(neg, pos, 0.0, std::to_string(body * 10 + frame));
            }
        }
    }
}

TEST(Ctrans, CentralBodyFramesAreThoseOfCenbod) {
    zelk::CPLANN(J2000, 3);
    const zelk::Cenbod& cb = zelk::CENBOD;
    double out[3];
    // The pole is z of frame 2, the equinox its x; the prime meridian is x of 3.
    CTRANS(out, 12, cb.pole, 10);
    const double z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    expect_vec(out, z, 1e-15);
    CTRANS(out, 12, cb.vern, 10);
    expect_vec(out, x, 1e-15);
    CTRANS(out, 13, cb.prim, 10);
    expect_vec(out, x, 1e-15);
    CTRANS(out, 17, cb.opol, 10);
    expect_vec(out, z, 1e-15);
    // Frame -7 of the Earth is its equator from the J2000 equinox: at J2000
    // the Earth's pole is the J2000 pole, so it is frame 5.
    const double v[3] = {0.3, -0.5, 0.8};
    double a[3], b[3];
    CTRANS(a, -17, v, 10);
    CTRANS(b, 15, v, 10);
    expect_vec(a, b, 1e-15);
    // For another body, x of frame -7 is the node of its equator on the
    // Earth's J2000 equator: it has zero declination there.
    zelk::CPLANN(J2000, 4);
    const double node[3] = {1, 0, 0};
    double std_node[3], eq[3];
    CTRANS(std_node, 10, node, -17);
    CTRANS(eq, 15, std_node, 10);
    EXPECT_NEAR(eq[2], 0.0, 1e-15);
    EXPECT_NEAR(
        std_node[0] * zelk::CENBOD.pole[0] + std_node[1] * zelk::CENBOD.pole[1] + std_node[2] * zelk::CENBOD.pole[2],
        0.0, 1e-15);
}

TEST(Vtrans, IntoAndOutOfAFrame) {
    // Frame with pole along y and x along z: a cyclic permutation.
    const double xref[3] = {0, 0, 2}, zref[3] = {0, 3, 0};
    double v[3] = {1, 2, 3};
    VTRANS(v, v, "to", xref, zref);
    const double want[3] = {3, 1, 2};
    expect_vec(v, want, 0.0);
    VTRANS(v, v, "from", xref, zref);
    const double back[3] = {1, 2, 3};
    expect_vec(v, back, 0.0);
    // The reference direction is made perpendicular to the pole.
    const double slanted[3] = {1, 0, 5};
    const double pole[3] = {0, 0, 1};
    const double e[3] = {4, 0, 0};
    double out[3];
    VTRANS(out, e, "To", slanted, pole);
    const double wante[3] = {4, 0, 0};
    expect_vec(out, wante, 0.0);
    EXPECT_EQ(fatal_of([&] { VTRANS(out, e, "to", pole, pole); }), "0ucross error: cross product is zero");
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(fatal_of([&] { VTRANS(out, e, "to", e, zero); }), "0vunit: input is zero");
}

TEST(Sphere, FormsAndUnits) {
    const double v[3] = {0, 1, 1};
    double out[3];
    SPHERE(out, v, "to", "latlon", "degree");
    const double ll[3] = {std::sqrt(2.0), 45, 90};
    expect_vec(out, ll, 1e-13);
    SPHERE(out, v, "to", "polar", "d");
    const double pol[3] = {std::sqrt(2.0), 45, 90};
    expect_vec(out, pol, 1e-13);
    SPHERE(out, v, "to", "altazm", "D");
    const double alt[3] = {std::sqrt(2.0), 45, 270};
    expect_vec(out, alt, 1e-13);
    SPHERE(out, v, "to", "latlon", "hours");
    const double hrs[3] = {std::sqrt(2.0), 45, 6};
    expect_vec(out, hrs, 1e-13);
    SPHERE(out, v, "to", "latlon", "radian");
    const double rad[3] = {std::sqrt(2.0), zelk::PI / 4, zelk::PI / 2};
    expect_vec(out, rad, 1e-15);
    // And back.
    double back[3];
    for (const char* form : {"latlon", "polar", "altazm"})
        for (const char* units : {"degree", "hours", "radian"}) {
            SPHERE(out, v, "to", form, units);
            SPHERE(back, out, "from", form, units);
            expect_vec(back, v, 1e-15, std::string(form) + " " + units);
        }
    // Zero vector: (0, 90, 0) with latitudes, (0, 0, 0) with polar angles.
    const double zero[3] = {0, 0, 0};
    SPHERE(out, zero, "to", "latlon", "degree");
    const double zl[3] = {0, 90, 0};
    expect_vec(out, zl, 0.0);
    SPHERE(out, zero, "to", "polar", "degree");
    expect_vec(out, zero, 0.0);
}

TEST(Sphere, TraceShowsOnlyItsOwnLineAndKeepsTheFlag) {
    const double v[3] = {0, 0, 1};
    double out[3];
    zelk::TRACE.global = true;
    testing::internal::CaptureStderr();
    SPHERE(out, v, "to", "latlon", "degree");
    VTRANS(out, v, "to", std::array<double, 3>{1, 0, 0}.data(), v);
    const std::string text = testing::internal::GetCapturedStderr();
    const bool still_on = zelk::TRACE.global;
    zelk::TRACE.global = false;
    EXPECT_TRUE(still_on);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.rfind(" sphere", 0), 0u) << text;
    EXPECT_NE(text.find("\n vtrans"), std::string::npos) << text;
}

TEST(Xyzazg, FlightPathAngleAndAzimuth) {
    struct Case {
        double v[3];
        double fpa, az;
    } cases[] = {
        {{0, 7.5, 0}, 0, 90},    // due east
        {{0, 0, 7.5}, 0, 0},     // due north
        {{0, -7.5, 0}, 0, 270},  // due west
        {{1, 0, 1}, 45, 0},      // climbing north
        {{0, 0, -7.5}, 0, 180},  // due south
    };
    for (const Case& c : cases) {
        const double in[6] = {7000, 0, 0, c.v[0], c.v[1], c.v[2]};
        double out[6];
        XYZAZG(out, in, "degree");
        EXPECT_NEAR(out[0], 7000, 1e-9);
        EXPECT_NEAR(out[1], 0, 1e-12);
        EXPECT_NEAR(out[2], 0, 1e-12);
        EXPECT_NEAR(out[4], c.fpa, 1e-12);
        EXPECT_NEAR(out[5], c.az, 1e-12);
    }
    const double in[6] = {0, 0, 7000, 1, 0, 0};
    double out[6];
    EXPECT_EQ(fatal_of([&] { XYZAZG(out, in, "degree"); }), "0ucross error: cross product is zero");
}
