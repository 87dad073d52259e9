#include "mechanics/orbit_state.hpp"

#include <cmath>

#include "diag/trace.hpp"
#include "include/cenbod.hpp"
#include "include/orbit.hpp"
#include "mechanics/kepler.hpp"
#include "mechanics/vector/vector.hpp"

namespace zelk {
namespace {

inline bool drifts(double e, double p) { return CENBOD.j2 > 0.0 && e <= 1.0 && p > CENBOD.radius; }

inline void copy3(double* a, const double* b) {
    a[0] = b[0];
    a[1] = b[1];
    a[2] = b[2];
}

// J2OUT (Forward) and J2IN: (P, W) carried forward to true anomaly nu by
// the J2 drift of node and periapsis, or back from it; unchanged for an
// orbit that does not drift.
template <bool Forward>
void j2_move(double P2[3], double W2[3], double nu, double e, double p, const double P[3], const double W[3],
             std::string_view name) {
    bool tr;
    BTRACE(tr, name);
    if (tr) [[unlikely]] {
        trace_values("nu, e, p", nu, e, p);
        trace_values("P", std::span<const double>(P, 3), "W", std::span<const double>(W, 3));
    }
    double pn[3], wn[3];
    if (drifts(e, p)) {
        double dnode, dargp;
        NODPRE(dnode, dargp, W, nu, p);
        if constexpr (Forward) {
            VROTAT(wn, W, CENBOD.pole, dnode);
            VROTAT(pn, P, CENBOD.pole, dnode);
            VROTAT(pn, pn, wn, dargp);
        } else {
            VROTAT(pn, P, W, -dargp);
            VROTAT(wn, W, CENBOD.pole, -dnode);
            VROTAT(pn, pn, CENBOD.pole, -dnode);
        }
    } else {
        copy3(pn, P);
        copy3(wn, W);
    }
    copy3(P2, pn);
    copy3(W2, wn);
    FTRACE(tr, name);
    if (tr) [[unlikely]]
        trace_values("P2", std::span<const double>(P2, 3), "W2", std::span<const double>(W2, 3));
}

enum Want { POS = 1, VEL = 2, ACC = 4 };

// The state at true anomaly nu: position (POS), velocity (VEL) and
// acceleration (ACC) as asked, into pos, vel, acc.
void at_anomaly(double* pos, double* vel, double* acc, double nu, int want) {
    const Orbit& o = CURORB;
    double P2[3], W2[3];
    J2OUT(P2, W2, nu, o.e, o.p, o.P, o.W);
    double u[3];
    VROTAT(u, P2, W2, nu);
    const double r = o.p / (1.0 + o.e * std::cos(nu));
    if (want & POS) VSCALE(pos, u, r, 3);
    if (want & VEL) {
        double w[3];
        VINCR(w, u, P2, o.e, 3);
        VCROSS(w, W2, w);
        VSCALE(vel, w, CENBOD.gm / o.h, 3);
    }
    if (want & ACC) VSCALE(acc, u, -(CENBOD.gm / (r * r)), 3);
}

inline double anomaly_at_time(double t) {
    const Orbit& o = CURORB;
    return FKEPLR("true", o.e, o.n * (t + o.tau), "mean");
}

// One traced entry: the anomaly from t (time entries) or t itself, then the
// asked quantities into out (3 values, or 6 for the state entries).
template <int Want, bool Time>
inline void entry(double* out, double t, std::string_view name) {
    bool tr;
    BTRACE(tr, name);
    if (tr) [[unlikely]]
        trace_values(name, t);
    const double nu = Time ? anomaly_at_time(t) : t;
    if constexpr (Want == (POS | VEL)) at_anomaly(out, out + 3, nullptr, nu, Want);
    else at_anomaly(out, out, out, nu, Want);
    FTRACE(tr, name);
    if (tr) [[unlikely]] {
        fmt::Record rec;
        rec.text(name);
        for (int i = 0; i < (Want == (POS | VEL) ? 6 : 3); ++i) rec.real(out[i]);
        trace_record(rec.str());
    }
}

}  // namespace

void ORBPOS(double* out, double t) { entry<POS, true>(out, t, "orbpos"); }
void ORBVEL(double* out, double t) { entry<VEL, true>(out, t, "orbvel"); }
void ORBACC(double* out, double t) { entry<ACC, true>(out, t, "orbacc"); }
void ORBSTT(double* out, double t) { entry<POS | VEL, true>(out, t, "orbstt"); }
void TRUPOS(double* out, double t) { entry<POS, false>(out, t, "trupos"); }
void TRUVEL(double* out, double t) { entry<VEL, false>(out, t, "truvel"); }
void TRUACC(double* out, double t) { entry<ACC, false>(out, t, "truacc"); }
void TRUSTT(double* out, double t) { entry<POS | VEL, false>(out, t, "trustt"); }

void NODPRE(double& dnode, double& dargp, const double W[3], double nu, double p) {
    const double cosi = DOT(W, CENBOD.pole, 3);
    const double q = (CENBOD.radius / p) * (CENBOD.radius / p);
    const double k = 1.5 * CENBOD.j2 * q * nu;
    dnode = -k * cosi;
    dargp = k * (5.0 * (cosi * cosi) - 1.0) / 2.0;
}

void J2OUT(double P2[3], double W2[3], double nu, double e, double p, const double P[3], const double W[3]) {
    j2_move<true>(P2, W2, nu, e, p, P, W, "j2out");
}

void J2IN(double P2[3], double W2[3], double nu, double e, double p, const double P[3], const double W[3]) {
    j2_move<false>(P2, W2, nu, e, p, P, W, "j2in");
}

}  // namespace zelk
