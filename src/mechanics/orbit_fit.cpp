#include "mechanics/orbit_fit.hpp"

#include <cmath>
#include <string_view>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "mechanics/kepler.hpp"
#include "mechanics/lambert.hpp"
#include "mechanics/orbit_state.hpp"
#include "mechanics/vector/vector.hpp"

namespace zelk {
namespace {

// Fortran-style assignment of a text to the status: cut or blank-padded.
void set_status(std::span<char> status, std::string_view text) {
    for (std::size_t i = 0; i < status.size(); ++i) status[i] = i < text.size() ? text[i] : ' ';
}

inline bool sticky(std::span<const char> status) { return !status.empty() && (status[0] == 's' || status[0] == 'S'); }

// Transfer angles below asin(kSmallAngleSine) from 0 or 2 pi.
constexpr double kSmallAngleSine = 0.25;

// c = a x b with every component's difference of products rounded once
// (Kahan's algorithm with fused multiply-adds): for nearly parallel a and b,
// where the products of the plain cross product cancel.
inline double difference_of_products(double a, double b, double c, double d) {
    const double w = c * d;
    const double err = std::fma(-c, d, w);
    return std::fma(a, b, -w) + err;
}

void cross_rounded_once(double c[3], const double a[3], const double b[3]) {
    c[0] = difference_of_products(a[1], b[2], a[2], b[1]);
    c[1] = difference_of_products(a[2], b[0], a[0], b[2]);
    c[2] = difference_of_products(a[0], b[1], a[1], b[0]);
}

void trace_orbit(std::span<const char> status) {
    const Orbit& o = CURORB;
    trace_values("P", std::span<const double>(o.P, 3), "W", std::span<const double>(o.W, 3));
    trace_values("tau", o.tau, "e", o.e, "h", o.h);
    trace_values("p", o.p, "a", o.a, "n", o.n);
    trace_values("status ", std::string_view(status.data(), status.size()));
}

void fit(const double r1[3], const double r2[3], double tf, std::int32_t nrev, std::span<char> status, bool about_pole,
         std::string_view name) {
    bool tr;
    BTRACE(tr, name);
    if (tr) [[unlikely]] {
        trace_values("r1", std::span<const double>(r1, 3), "r2", std::span<const double>(r2, 3));
        trace_values("tf", tf, "nrev", nrev, "status ", std::string_view(status.data(), status.size()));
    }
    if (CENBOD.body < 0) ERROUT("0orbfit error: no previous call to cplann");

    Orbit& o = CURORB;
    double* W = o.W;
    double m;
    UCROSM(m, W, r1, r2);
    if (m > 0.0) {
        if (tf < 0.0) VNEG(W, W, 3);
        if (about_pole && tf * DOT(W, CENBOD.pole, 3) < 0.0) VNEG(W, W, 3);
    } else {
        // Collinear positions: the plane through r1 and the z axis, or the
        // y axis when r1 lies along z.
        for (int k = 3; k >= 2; --k) {
            double axis[3];
            VAXIAL(axis, 1.0, k, 3);
            UCROSM(m, W, r1, axis);
            if (m > 0.0) break;
        }
    }

    double theta = ANGVR3(r1, r2, "radian", W);
    if (theta < 0.0) theta = theta + TWOPI;
    const double r1n = ABSV(r1, 3), r2n = ABSV(r2, 3);
    LambertPoints points = lambert_points(r1n, r2n, theta);
    // Within asin(1/4) of 0 or 2 pi the plain cross product loses about
    // 1/sin(theta) units, and an angle near 2 pi does not hold its distance
    // from 2 pi. For a conic taken from the solution the plane and h2 =
    // 4 r1 r2 sin^2(theta/2) = 2 |r1 x r2|^2 / (r1 r2 + r1 . r2) come from
    // the cross product rounded once.
    double w_once[3];
    bool have_once = false;
    const double dot = DOT(r1, r2, 3);
    if (m > 0.0 && dot > 0.0 && m < kSmallAngleSine * r1n * r2n) {
        double c[3];
        cross_rounded_once(c, r1, r2);
        const double mc = ABSV(c, 3);
        if (mc > 0.0) {
            const double side = DOT(c, W, 3) >= 0.0 ? 1.0 : -1.0;
            for (int i = 0; i < 3; ++i) w_once[i] = side * (c[i] / mc);
            points.h2 = 2.0 * mc * mc / (r1n * r2n + dot);
            have_once = true;
        }
    }

    const double gm = CENBOD.gm;
    LambertConic k;
    lambert_conic(k, points, std::fabs(tf), nrev, gm);
    if (k.from_solution && have_once)
        for (int i = 0; i < 3; ++i) W[i] = w_once[i];
    const double e = k.e, nu1 = k.nu1;
    double a = k.a;
    const double p = k.from_solution ? k.p : a * (1.0 - e * e);
    if (p > 0.0) {
        // A conic taken from the solution is held so that the orbit state
        // reproduces it at both ends. Far out on a near-rectilinear conic
        // the state comes from the eccentric anomaly (ORBPOS Note 3): a and
        // the anomaly at r1 as the solution gives them. Otherwise from the
        // true anomaly, which needs a consistent with p and the rounded e:
        // a = p / (1 - e^2).
        const bool far = k.from_solution && (far_on_rectilinear(r1n, a, e, p) || far_on_rectilinear(r2n, a, e, p));
        if (k.from_solution && !far) a = p / ((1.0 - e) * (1.0 + e));
        o.a = a;
        o.e = e;
        o.n = std::sqrt(gm / std::fabs(a)) / std::fabs(a);
        o.p = p;
        o.h = std::sqrt(gm * p);
        VROTAT(o.P, r1, W, -nu1);
        VUNIT(o.P, o.P, 3);
        J2IN(o.P, o.W, nu1, e, p, o.P, o.W);
        double m1;
        if (far) {
            m1 = FKEPLR("mean", e, k.anomaly1, "ecc");
        } else if (k.from_solution && e > 1.0) {
            // The hyperbolic anomaly of nu1 through atanh itself: next to the
            // parabola its argument is small, where (1/2) ln((1 + x)/(1 - x))
            // keeps only about x/eps of its digits.
            const double F1 = 2.0 * std::atanh(std::sqrt((e - 1.0) / (e + 1.0)) * std::tan(nu1 / 2.0));
            m1 = FKEPLR("mean", e, F1, "ecc");
        } else {
            m1 = FKEPLR("mean", e, nu1, "true");
        }
        o.tau = m1 / o.n;
        if (!sticky(status)) set_status(status, "ok");
    } else {
        if (sticky(status)) ERROUT("0orbfit error:  too many revs requested");
        set_status(status, "error");
    }

    FTRACE(tr, name);
    if (tr) [[unlikely]]
        trace_orbit(status);
}

}  // namespace

void ORBFIT(const double r1[3], const double r2[3], double tf, std::int32_t nrev, std::span<char> status) {
    fit(r1, r2, tf, nrev, status, true, "orbfit");
}

void ORBFND(const double r1[3], const double r2[3], double tf, std::int32_t nrev, std::span<char> status) {
    fit(r1, r2, tf, nrev, status, false, "orbfnd");
}

void ORBFIT(const double r1[3], const double r2[3], double tf, std::int32_t nrev, std::string& status) {
    fit(r1, r2, tf, nrev, std::span<char>(status.data(), status.size()), true, "orbfit");
}

void ORBFND(const double r1[3], const double r2[3], double tf, std::int32_t nrev, std::string& status) {
    fit(r1, r2, tf, nrev, std::span<char>(status.data(), status.size()), false, "orbfnd");
}

}  // namespace zelk
