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

    const double gm = CENBOD.gm;
    double res[3];
    LAMBRT(res, ABSV(r1, 3), ABSV(r2, 3), theta, std::fabs(tf), nrev, gm);
    const double a = res[0], e = res[1], nu1 = res[2];
    const double p = a * (1.0 - e * e);
    if (p > 0.0) {
        o.a = a;
        o.e = e;
        o.n = std::sqrt(gm / std::fabs(a)) / std::fabs(a);
        o.p = p;
        o.h = std::sqrt(gm * p);
        VROTAT(o.P, r1, W, -nu1);
        VUNIT(o.P, o.P, 3);
        J2IN(o.P, o.W, nu1, e, p, o.P, o.W);
        const double m1 = FKEPLR("mean", e, nu1, "true");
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
