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

// Near-rectilinear: |1 - e^2| below this (the bound below which the orbit
// fit takes the conic from the Lambert solution). Far from periapsis: r
// above the semi-minor axis b = sqrt(|a| p), so r/p > 1/sqrt(|1 - e^2|) >
// 45. There 1 + e cos nu and e + cos nu are differences of nearly equal
// numbers (the true anomaly sits next to pi or the asymptote), losing about
// r/p units in the last place of the position; the eccentric anomaly loses
// about |a|/r, which is smaller beyond b.
constexpr double kNearRectilinear = 1.0 / 2048.0;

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

// The state far out on a near-rectilinear conic, from the eccentric anomaly
// ecc, with the orientation drifted to the true anomaly of ecc.
void at_eccentric(double* pos, double* vel, double* acc, double ecc, int want) {
    const Orbit& o = CURORB;
    const double gm = CENBOD.gm;
    double P2[3], W2[3];
    J2OUT(P2, W2, FKEPLR("true", o.e, ecc, "ecc"), o.e, o.p, o.P, o.W);
    double x[3], v[3];
    eccentric_state(x, v, P2, W2, o.a, o.e, o.p, o.h, gm, ecc);
    const double r = eccentric_radius(o.a, o.e, ecc);
    if (want & POS) VSCALE(pos, x, 1.0, 3);
    if (want & VEL) VSCALE(vel, v, 1.0, 3);
    if (want & ACC) VSCALE(acc, x, -(gm / (r * r * r)), 3);
}

// A time entry's state: far from periapsis on a near-rectilinear conic from
// the eccentric anomaly, otherwise from the true anomaly.
void at_time(double* pos, double* vel, double* acc, double t, int want) {
    const Orbit& o = CURORB;
    if (near_rectilinear(o.e)) {
        const double ecc = FKEPLR("ecc", o.e, o.n * (t + o.tau), "mean");
        if (far_on_rectilinear(eccentric_radius(o.a, o.e, ecc), o.a, o.e, o.p)) {
            at_eccentric(pos, vel, acc, ecc, want);
            return;
        }
    }
    at_anomaly(pos, vel, acc, anomaly_at_time(t), want);
}

// One traced entry: the anomaly from t (time entries) or t itself, then the
// asked quantities into out (3 values, or 6 for the state entries).
template <int Want, bool Time>
inline void entry(double* out, double t, std::string_view name) {
    bool tr;
    BTRACE(tr, name);
    if (tr) [[unlikely]]
        trace_values(name, t);
    double* vel = Want == (POS | VEL) ? out + 3 : out;
    if constexpr (Time) at_time(out, vel, out, t, Want);
    else at_anomaly(out, vel, out, t, Want);
    FTRACE(tr, name);
    if (tr) [[unlikely]] {
        fmt::Record rec;
        rec.text(name);
        for (int i = 0; i < (Want == (POS | VEL) ? 6 : 3); ++i) rec.real(out[i]);
        trace_record(rec.str());
    }
}

}  // namespace

bool near_rectilinear(double e) { return std::fabs((1.0 - e) * (1.0 + e)) < kNearRectilinear; }

bool far_on_rectilinear(double r, double a, double e, double p) {
    return near_rectilinear(e) && r * r > std::fabs(a) * p;
}

double eccentric_radius(double a, double e, double ecc) {
    const double aa = std::fabs(a);
    return e < 1.0 ? aa * (1.0 - e * std::cos(ecc)) : aa * (e * std::cosh(ecc) - 1.0);
}

// With Q = W x P:
//   ellipse    position a (cos E - e) P + sqrt(a p) sin E Q,
//              velocity (-sqrt(gm a) sin E P + h cos E Q) / r;
//   hyperbola  position |a| (e - cosh F) P + sqrt(|a| p) sinh F Q,
//              velocity (-sqrt(gm |a|) sinh F P + h cosh F Q) / r.
void eccentric_state(double pos[3], double vel[3], const double P[3], const double W[3], double a, double e, double p,
                     double h, double gm, double ecc) {
    double Q[3];
    VCROSS(Q, W, P);
    const double aa = std::fabs(a);
    const bool ellipse = e < 1.0;
    const double ce = ellipse ? std::cos(ecc) : std::cosh(ecc);
    const double se = ellipse ? std::sin(ecc) : std::sinh(ecc);
    const double r = eccentric_radius(a, e, ecc);
    VCOMB(pos, P, ellipse ? aa * (ce - e) : aa * (e - ce), Q, std::sqrt(aa * p) * se, 3);
    VCOMB(vel, P, -std::sqrt(gm * aa) * se / r, Q, h * ce / r, 3);
}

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
