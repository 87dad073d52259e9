// The fitted transfer conic over a table of geometries that includes the
// hard ones: times of flight within a minute of the parabolic time, transfer
// angles from 1e-1 down to 1e-6 rad from 0 and from 2 pi, ordinary
// transfers and several revolutions with both signs of the count. Every
// problem here has a solution and must be solved; for each, two identities
// worked out in long double, apart from the library:
//   - the conic propagated from the launch state (r1, ORBVEL at 0) over the
//     time of flight (universal variables, Laguerre-Conway iteration)
//     reaches r2 (times of flight up to a period of the larger circle: an
//     arc of a century falling from Neptune to Mercury turns the rounding
//     of v1 alone into some 1e-12 at r2, and the 1e-14 of Kepler's
//     equation into more than 1e-10);
//   - the velocities at both ends (ORBVEL at 0 and at tf) are those of the
//     Lagrange coefficients f, g, g' of the fitted semi-latus rectum:
//     v1 = (r2 - f r1)/g, v2 = (g' r2 - r1)/g;
// and the fitted orbit's own positions (ORBPOS) at 0 and tf are r1 and r2.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "mechanics/orbit_fit.hpp"
#include "mechanics/orbit_state.hpp"

namespace zelk {
namespace {

using LD = long double;

constexpr double AU = 149597870.7;
constexpr double GM_SUN = 132712441933.00783;
constexpr double kTolerance = 1e-10;  // relative

// Semi-major axes of Mercury to Neptune, AU.
constexpr double kPlanets[] = {0.387, 0.723, 1.0, 1.524, 5.203, 9.537, 19.19, 30.07};

struct V3 {
    LD x[3];
    LD& operator[](int i) { return x[i]; }
    LD operator[](int i) const { return x[i]; }
};
V3 ld(const double* v) { return {{v[0], v[1], v[2]}}; }
LD dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
LD norm(const V3& a) { return std::sqrt(dot(a, a)); }
V3 cross(const V3& a, const V3& b) {
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
V3 comb(LD a, const V3& u, LD b, const V3& v) {
    return {{a * u[0] + b * v[0], a * u[1] + b * v[1], a * u[2] + b * v[2]}};
}
LD distance(const V3& a, const V3& b) { return norm(comb(1, a, -1, b)); }

// Stumpff functions c2(z) = (1 - cos sqrt z)/z and c3(z) = (sqrt z - sin
// sqrt z)/z^1.5, by their series near 0.
void stumpff(LD z, LD& c2, LD& c3) {
    if (std::fabs(z) < 0.5L) {
        c2 = 0;
        c3 = 0;
        LD t2 = 0.5L, t3 = 1.0L / 6.0L;
        for (int k = 0; k < 30; ++k) {
            c2 += t2;
            c3 += t3;
            t2 *= -z / ((2 * k + 3) * (2 * k + 4));
            t3 *= -z / ((2 * k + 4) * (2 * k + 5));
        }
    } else if (z > 0) {
        const LD s = std::sqrt(z);
        c2 = (1 - std::cos(s)) / z;
        c3 = (s - std::sin(s)) / (z * s);
    } else {
        const LD s = std::sqrt(-z);
        c2 = (std::cosh(s) - 1) / -z;
        c3 = (std::sinh(s) - s) / (-z * s);
    }
}

// The position t after (r0, v0) on the two-body conic of gm.
V3 propagate(const V3& r0, const V3& v0, LD t, LD gm) {
    const LD r = norm(r0), sq = std::sqrt(gm), alpha = 2 / r - dot(v0, v0) / gm, sigma = dot(r0, v0) / sq;
    // F(chi) = sigma chi^2 c2 + (1 - alpha r) chi^3 c3 + r chi - sqrt(gm) t.
    auto F = [&](LD chi, LD& d1, LD& d2) {
        LD c2, c3;
        const LD z = alpha * chi * chi;
        stumpff(z, c2, c3);
        d1 = sigma * chi * (1 - z * c3) + (1 - alpha * r) * chi * chi * c2 + r;
        d2 = sigma * (1 - z * c2) + (1 - alpha * r) * chi * (1 - z * c3);
        return sigma * chi * chi * c2 + (1 - alpha * r) * chi * chi * chi * c3 + r * chi - sq * t;
    };
    LD chi = alpha > 0 ? sq * t * alpha : sq * t / r;
    for (int it = 0; it < 500; ++it) {
        LD d1, d2;
        const LD f = F(chi, d1, d2);
        const LD root = std::sqrt(std::fabs(16 * d1 * d1 - 20 * f * d2));
        const LD step = 5 * f / (d1 + (d1 >= 0 ? root : -root));
        chi -= step;
        if (std::fabs(step) <= 1e-18L * std::fabs(chi)) break;
    }
    LD c2, c3;
    stumpff(alpha * chi * chi, c2, c3);
    const LD f = 1 - chi * chi * c2 / r, g = t - chi * chi * chi * c3 / sq;
    return comb(f, r0, g, v0);
}

struct Case {
    std::string what;
    double r1[3], r2[3], tf;
    int nrev;
    bool about_pole;  // ORBFIT, else ORBFND
};

// A unit vector at angle phi in the plane spanned by the orthonormal u, w.
void in_plane(double out[3], const double u[3], const double w[3], double r, double phi) {
    for (int i = 0; i < 3; ++i) out[i] = r * (std::cos(phi) * u[i] + std::sin(phi) * w[i]);
}

class Table {
public:
    explicit Table(unsigned seed) : rng_(seed) {}
    double u() { return uni_(rng_); }
    double planet() { return kPlanets[static_cast<int>(u() * 8.0) % 8] * AU; }
    // A random orthonormal pair spanning the transfer plane.
    void plane(double e1[3], double e2[3]) {
        double a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = u() - 0.5;
            b[i] = u() - 0.5;
        }
        const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (int i = 0; i < 3; ++i) e1[i] = a[i] / na;
        const double d = b[0] * e1[0] + b[1] * e1[1] + b[2] * e1[2];
        for (int i = 0; i < 3; ++i) b[i] -= d * e1[i];
        const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        for (int i = 0; i < 3; ++i) e2[i] = b[i] / nb;
    }
    // Two points theta apart (the side W = e1 x e2); tf passed with the sign
    // that ORBFND needs to take that side.
    Case points(const std::string& what, double r1, double r2, double theta, double tf, int nrev) {
        Case c{what, {}, {}, 0.0, nrev, false};
        double e1[3], e2[3];
        plane(e1, e2);
        in_plane(c.r1, e1, e2, r1, 0.0);
        in_plane(c.r2, e1, e2, r2, theta);
        c.tf = std::sin(theta) >= 0.0 ? tf : -tf;
        return c;
    }

private:
    std::mt19937_64 rng_;
    std::uniform_real_distribution<double> uni_{0.0, 1.0};
};

// A period of the circular orbit of radius r.
double period(double r) { return TWOPI * std::sqrt(r * r * r / GM_SUN); }

std::vector<Case> table() {
    std::vector<Case> cases;
    Table t(20250117);
    // Ordinary transfers between planet distances.
    for (int k = 0; k < 150; ++k) {
        const double r1 = t.planet(), r2 = t.planet();
        const double theta = 0.3 + (TWOPI - 0.6) * t.u();
        cases.push_back(t.points("ordinary", r1, r2, theta, (0.05 + 0.95 * t.u()) * period(std::max(r1, r2)), 0));
        if (k % 2) cases.back().about_pole = true, cases.back().tf = std::fabs(cases.back().tf);
    }
    // Transfer angles 1e-1 to 1e-6 rad from 0 and from 2 pi: equal radii,
    // nearly equal and different ones, times of flight from a tenth of a
    // period to a period of the larger circle.
    for (int k = 0; k < 240; ++k) {
        const double small = std::pow(10.0, -1.0 - 5.0 * t.u());
        const double theta = k % 2 ? small : TWOPI - small;
        const double r1 = t.planet();
        const double r2 = k % 3 == 0 ? r1 : k % 3 == 1 ? r1 * (1.0 + 1e-3 * t.u()) : t.planet();
        cases.push_back(t.points("small angle", r1, r2, theta, (0.1 + 0.9 * t.u()) * period(std::max(r1, r2)), 0));
    }
    // Within 0.01 s to a minute of the parabolic time (Euler's equation
    // 6 sqrt(gm) tp = (r1 + r2 + c)^1.5 -+ (r1 + r2 - c)^1.5), both sides.
    const double pairs[][2] = {{1.0, 1.524}, {1.0, 5.203}, {0.723, 1.0}, {1.0, 9.537}, {0.387, 1.0}};
    for (int k = 0; k < 200; ++k) {
        const double r1 = pairs[k % 5][0] * AU, r2 = pairs[k % 5][1] * AU;
        const double theta = 0.3 + (TWOPI - 0.6) * t.u();
        const double c = std::sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * std::cos(theta));
        const double big = std::pow(r1 + r2 + c, 1.5), small = std::pow(r1 + r2 - c, 1.5);
        const double tp = (theta <= PI ? big - small : big + small) / (6.0 * std::sqrt(GM_SUN));
        const double dt = std::pow(10.0, -2.0 + 3.8 * t.u()) * (k % 2 ? 1.0 : -1.0);
        cases.push_back(t.points("near the parabola", r1, r2, theta, tp + dt, 0));
    }
    // Several revolutions, taken from a known ellipse so that both
    // solutions exist: a, e, the eccentric anomaly at r1 and N revolutions
    // plus phi of true anomaly on to r2.
    for (int k = 0; k < 80; ++k) {
        const double a = (0.5 + 5.0 * t.u()) * AU, e = 0.9 * t.u();
        const int n = 1 + k % 3;
        const double E1 = TWOPI * t.u(), E2 = E1 + TWOPI * n + 0.3 + (TWOPI - 0.6) * t.u();
        const double M1 = E1 - e * std::sin(E1), M2 = E2 - e * std::sin(E2);
        const double tf = (M2 - M1) * std::sqrt(a * a * a / GM_SUN);
        const double nu1 =
            2.0 * std::atan2(std::sqrt(1.0 + e) * std::sin(E1 / 2.0), std::sqrt(1.0 - e) * std::cos(E1 / 2.0));
        const double nu2 =
            2.0 * std::atan2(std::sqrt(1.0 + e) * std::sin(E2 / 2.0), std::sqrt(1.0 - e) * std::cos(E2 / 2.0));
        const double r1 = a * (1.0 - e * std::cos(E1)), r2 = a * (1.0 - e * std::cos(E2));
        const double theta = std::fmod(nu2 - nu1 + 4.0 * TWOPI, TWOPI);
        for (int sign : {1, -1}) cases.push_back(t.points("revolutions", r1, r2, theta, tf, sign * n));
    }
    return cases;
}

// Sun-centred two-body motion, no oblateness.
class TransferIdentities : public ::testing::Test {
protected:
    void SetUp() override {
        CENBOD = Cenbod{};
        CENBOD.gm = GM_SUN;
        CENBOD.radius = 696000.0;
        CENBOD.pole[2] = 1.0;
        CENBOD.body = 0;
        CURORB = Orbit{};
    }
    void TearDown() override { CENBOD.body = -1; }
};

TEST_F(TransferIdentities, EveryTransferIsSolvedAndItsConicHoldsTheIdentities) {
    int counted = 0;
    for (const Case& c : table()) {
        SCOPED_TRACE(c.what + " #" + std::to_string(counted++) + " tf " + std::to_string(c.tf) + " nrev " +
                     std::to_string(c.nrev));
        std::string status = "go   ";
        if (c.about_pole) ORBFIT(c.r1, c.r2, c.tf, c.nrev, status);
        else ORBFND(c.r1, c.r2, c.tf, c.nrev, status);
        EXPECT_EQ(status, "ok   ");
        if (status != "ok   ") continue;
        const double tf = std::fabs(c.tf);
        double v1[3], v2[3];
        ORBVEL(v1, 0.0);
        ORBVEL(v2, tf);
        const V3 r1 = ld(c.r1), r2 = ld(c.r2);

        const V3 reached = propagate(r1, ld(v1), tf, GM_SUN);
        EXPECT_LT(distance(reached, r2) / norm(r2), kTolerance);
        // The fitted orbit itself passes through both points.
        double at[3];
        ORBPOS(at, 0.0);
        EXPECT_LT(distance(ld(at), r1) / norm(r1), kTolerance);
        ORBPOS(at, tf);
        EXPECT_LT(distance(ld(at), r2) / norm(r2), kTolerance);

        // f and g from the fitted p; the angle about the fitted normal.
        const V3 w = ld(CURORB.W);
        const LD n1 = norm(r1), n2 = norm(r2);
        const V3 u1 = comb(1 / n1, r1, 0, r1), u2 = comb(1 / n2, r2, 0, r2);
        const LD sin_theta = dot(cross(u1, u2), w), one_minus_cos = dot(comb(1, u1, -1, u2), comb(1, u1, -1, u2)) / 2;
        const LD p = CURORB.p, sqrt_gmp = std::sqrt(static_cast<LD>(GM_SUN) * p);
        const LD f = 1 - n2 * one_minus_cos / p, g = n1 * n2 * sin_theta / sqrt_gmp, gdot = 1 - n1 * one_minus_cos / p;
        const V3 w1 = comb(1 / g, r2, -f / g, r1), w2 = comb(gdot / g, r2, -1 / g, r1);
        EXPECT_LT(distance(ld(v1), w1) / norm(w1), kTolerance);
        EXPECT_LT(distance(ld(v2), w2) / norm(w2), kTolerance);
    }
}

}  // namespace
}  // namespace zelk
