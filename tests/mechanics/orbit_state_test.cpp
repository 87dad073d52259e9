// Orbit state on the current orbit and the J2 secular drift.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "mechanics/orbit_fit.hpp"
#include "mechanics/orbit_state.hpp"
#include "support/expect.hpp"

namespace zelk {
namespace {

using test::expect_vec;

constexpr double GM_EARTH = 398600.4418;  // km^3/s^2
constexpr double RE = 6378.137;           // km
constexpr double J2_EARTH = 1.08263e-3;

double norm(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(double* c, const double* a, const double* b) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// An oblate Earth with its pole tilted out of the z axis, so that the node
// drift is not a rotation about z.
class Oblate : public ::testing::Test {
protected:
    void SetUp() override {
        CENBOD = Cenbod{};
        CENBOD.gm = GM_EARTH;
        CENBOD.radius = RE;
        CENBOD.j2 = J2_EARTH;
        const double eps = 23.4392911 * DEGRAD;
        CENBOD.pole[0] = 0.0;
        CENBOD.pole[1] = -std::sin(eps);
        CENBOD.pole[2] = std::cos(eps);
        CENBOD.body = 3;
        CURORB = Orbit{};
    }
    void TearDown() override { CENBOD.body = -1; }
};

TEST_F(Oblate, FitReturnsTheFirstPositionAtTimeZero) {
    // With j2 > 0 the fit removes exactly the drift that the state adds back
    // at the same true anomaly; several revolutions make the drift large.
    const double r1[3] = {22592.145603, -1599.915239, -19783.950506};
    const double r2[3] = {1922.067697, 4054.157051, -8925.727465};
    for (int nrev : {0, 1, -1}) {
        SCOPED_TRACE(nrev);
        std::string status = "go";
        ORBFIT(r1, r2, 36000, nrev, status);
        ASSERT_EQ(status, "ok");
        double r[3];
        ORBPOS(r, 0.0);
        expect_vec(r, r1, 1e-8 * norm(r1), "r1");
        // The fitted P is not r1's direction rotated back in the plane: the
        // drift over nu1 has been taken out.
        double s[6];
        ORBSTT(s, 0.0);
        expect_vec(s, r1, 1e-8 * norm(r1), "orbstt");
    }
}

TEST_F(Oblate, J2InThenJ2OutIsTheIdentity) {
    const double inc = 0.9, node = 0.4, argp = 1.1;
    const double W[3] = {std::sin(inc) * std::sin(node), -std::sin(inc) * std::cos(node), std::cos(inc)};
    const double n0[3] = {std::cos(node), std::sin(node), 0.0};
    double m[3];
    cross(m, W, n0);
    const double P[3] = {std::cos(argp) * n0[0] + std::sin(argp) * m[0], std::cos(argp) * n0[1] + std::sin(argp) * m[1],
                         std::cos(argp) * n0[2] + std::sin(argp) * m[2]};
    for (double nu : {0.7, -2.0, 13.0, 40.0}) {
        SCOPED_TRACE(nu);
        double p2[3], w2[3], p3[3], w3[3];
        J2IN(p2, w2, nu, 0.3, 9000.0, P, W);
        // The drift is real: the reference orientation differs.
        EXPECT_GT(std::fabs(p2[0] - P[0]) + std::fabs(w2[0] - W[0]), 1e-6);
        J2OUT(p3, w3, nu, 0.3, 9000.0, p2, w2);
        expect_vec(p3, P, 1e-14, "P");
        expect_vec(w3, W, 1e-14, "W");
        // In place, outputs on the inputs.
        double pp[3] = {P[0], P[1], P[2]}, ww[3] = {W[0], W[1], W[2]};
        J2IN(pp, ww, nu, 0.3, 9000.0, pp, ww);
        expect_vec(pp, p2, 0.0, "P in place");
        expect_vec(ww, w2, 0.0, "W in place");
        // The inclination to the pole is kept.
        EXPECT_NEAR(dot(w2, CENBOD.pole), dot(W, CENBOD.pole), 1e-15);
    }
}

TEST_F(Oblate, NodpreIdentities) {
    const double p = 8000.0, nu = 2.5;
    const double q = (RE / p) * (RE / p);
    double dnode, dargp;
    // Equatorial orbit (W = pole): dnode = -1.5 j2 q nu, dargp = 3 j2 q nu.
    NODPRE(dnode, dargp, CENBOD.pole, nu, p);
    EXPECT_NEAR(dnode, -1.5 * J2_EARTH * q * nu, 1e-17);
    EXPECT_NEAR(dargp, 3.0 * J2_EARTH * q * nu, 1e-17);
    // Polar orbit (W perpendicular to the pole): no node drift,
    // dargp = -0.75 j2 q nu.
    const double polar[3] = {1.0, 0.0, 0.0};
    NODPRE(dnode, dargp, polar, nu, p);
    EXPECT_EQ(dnode, 0.0);
    EXPECT_NEAR(dargp, -0.75 * J2_EARTH * q * nu, 1e-17);
    // The critical inclination (cos^2 i = 1/5) freezes the periapsis.
    const double ci = std::sqrt(0.2), si = std::sqrt(0.8);
    const double crit[3] = {si * 1.0, 0.0, 0.0};
    double wc[3];
    for (int i = 0; i < 3; ++i) wc[i] = ci * CENBOD.pole[i] + crit[i];
    NODPRE(dnode, dargp, wc, nu, p);
    EXPECT_NEAR(dargp, 0.0, 1e-17);
    EXPECT_NEAR(dnode, -1.5 * J2_EARTH * q * nu * ci, 1e-17);
}

TEST_F(Oblate, EquatorialDriftStaysInThePlane) {
    // W = pole: both rotations turn P about the pole, by dnode + dargp.
    double P[3];
    const double x[3] = {1.0, 0.0, 0.0};
    cross(P, CENBOD.pole, x);
    const double m = norm(P);
    for (double& c : P) c /= m;
    const double nu = 3.0, p = 7500.0;
    double p2[3], w2[3];
    J2OUT(p2, w2, nu, 0.1, p, P, CENBOD.pole);
    expect_vec(w2, CENBOD.pole, 1e-16, "W");
    const double q = (RE / p) * (RE / p);
    const double total = 1.5 * J2_EARTH * q * nu;  // -1.5 + 3 times j2 q nu
    double c[3];
    cross(c, P, p2);
    EXPECT_NEAR(std::atan2(dot(c, CENBOD.pole), dot(P, p2)), total, 1e-15);
}

TEST_F(Oblate, NoDriftForHyperbolasOrLowOrbits) {
    const double P[3] = {1, 0, 0}, W[3] = {0, 0.6, 0.8};
    double p2[3], w2[3];
    J2OUT(p2, w2, 2.0, 1.5, 20000.0, P, W);  // e > 1
    expect_vec(p2, P, 0.0, "P hyperbola");
    expect_vec(w2, W, 0.0, "W hyperbola");
    J2OUT(p2, w2, 2.0, 0.1, RE, P, W);  // p = radius
    expect_vec(p2, P, 0.0, "P low");
    J2IN(p2, w2, 2.0, 0.1, RE * 0.5, P, W);
    expect_vec(w2, W, 0.0, "W low");
    CENBOD.j2 = 0.0;
    J2OUT(p2, w2, 2.0, 0.1, 20000.0, P, W);
    expect_vec(p2, P, 0.0, "P j2 = 0");
    // e = 1 still drifts (e <= 1).
    CENBOD.j2 = J2_EARTH;
    J2OUT(p2, w2, 2.0, 1.0, 20000.0, P, W);
    EXPECT_NE(p2[0], P[0]);
}

TEST_F(Oblate, TrusttAtPeriapsis) {
    CENBOD.j2 = 0.0;
    Orbit& o = CURORB;
    o = Orbit{{0.6, 0.8, 0.0}, {0.0, 0.0, 1.0}, 0.0, 0.25, 0.0, 9000.0, 0.0, 0.0};
    o.h = std::sqrt(GM_EARTH * o.p);
    double s[6];
    TRUSTT(s, 0.0);
    const double rp = o.p / 1.25;
    const double pos[3] = {rp * 0.6, rp * 0.8, 0.0};
    expect_vec(s, pos, 1e-11, "position");
    double wxp[3];
    cross(wxp, o.W, o.P);
    const double k = GM_EARTH / o.h * 1.25;
    const double vel[3] = {k * wxp[0], k * wxp[1], k * wxp[2]};
    expect_vec(s + 3, vel, 1e-14, "velocity");
    double v[3], r[3];
    TRUVEL(v, 0.0);
    TRUPOS(r, 0.0);
    expect_vec(v, vel, 1e-14, "truvel");
    expect_vec(r, pos, 1e-11, "trupos");
}

TEST_F(Oblate, AccelerationIsInverseSquare) {
    const double r1[3] = {5000, 10000, 2100}, r2[3] = {-14600, 2500, 7000};
    std::string status = "go";
    ORBFND(r1, r2, 3600, 0, status);
    for (double t : {0.0, 1000.0, 3600.0}) {
        double r[3], acc[3];
        ORBPOS(r, t);
        ORBACC(acc, t);
        const double m = norm(r);
        const double want[3] = {-GM_EARTH * r[0] / (m * m * m), -GM_EARTH * r[1] / (m * m * m),
                                -GM_EARTH * r[2] / (m * m * m)};
        expect_vec(acc, want, 1e-15, "orbacc");
    }
    // At periapsis the acceleration is gm / rp^2.
    double acc[3];
    TRUACC(acc, 0.0);
    const double rp = CURORB.p / (1.0 + CURORB.e);
    EXPECT_NEAR(norm(acc), GM_EARTH / (rp * rp), 1e-15);
}

TEST_F(Oblate, StateIsPositionThenVelocity) {
    const double r1[3] = {5000, 10000, 2100}, r2[3] = {-14600, 2500, 7000};
    std::string status = "go";
    ORBFND(r1, r2, 3600, 0, status);
    double s[6], r[3], v[3];
    ORBSTT(s, 1234.5);
    ORBPOS(r, 1234.5);
    ORBVEL(v, 1234.5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s[i], r[i]);
        EXPECT_EQ(s[3 + i], v[i]);
    }
    // Energy and angular momentum along the orbit (j2 drift rotates the
    // plane but keeps both).
    const double e0 = dot(v, v) / 2 - GM_EARTH / norm(r);
    ORBSTT(s, 3000.0);
    EXPECT_NEAR(dot(s + 3, s + 3) / 2 - GM_EARTH / norm(s), e0, 1e-12 * std::fabs(e0));
}

}  // namespace
}  // namespace zelk
