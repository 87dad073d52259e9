/*
 * Turns a position and velocity into conic elements, and elements back into a state. One way,
 * CONIC and quiet_conic share conic_elements, which picks ellipse, parabola, hyperbola or
 * straight-line motion from h and the sign of alpha; cannot_stop is the test to make before it.
 * The other way, CARTES gets the true anomaly through KEPLER and hands it to TAXYZ, which builds
 * the state in the orbit plane and rotates it. The traced routines write their inputs before the
 * work and their results after it, so nested calls appear nested in the trace.
 */
#include "mechanics/conic.hpp"

#include <cmath>
#include <span>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "mechanics/kepler.hpp"
#include "mechanics/vector/vector.hpp"

namespace zelk {

namespace {

// Below this eccentricity the periapsis direction is too ill-defined to use.
constexpr double kCircular = 0.0000000000000001;

// The trace helpers stay out of line, so an untraced call pays only for a branch on t.
[[gnu::cold, gnu::noinline]] void trace_state(const double* s) { trace_values(std::span<const double>(s, 6)); }

[[gnu::cold, gnu::noinline]] void trace_gm_state(double gm, const double* s) {
    trace_values(gm, std::span<const double>(s, 6));
}

[[gnu::cold, gnu::noinline]] void trace_elements(double a, double e, double i, double node, double argp, double x) {
    trace_values(a, e, i, node, argp, x);
}

[[gnu::cold, gnu::noinline]] void trace_gm_elements(double gm, double a, double e, double i, double node, double argp,
                                                    double x) {
    trace_values(gm, a, e, i, node, argp, x);
}

[[gnu::cold, gnu::noinline]] void trace_kinds(std::string_view outkind, double e, double x, std::string_view inkind) {
    trace_values(outkind, e, x, inkind);
}

[[gnu::cold, gnu::noinline]] void trace_scalar(double x) { trace_values(x); }

}  // namespace

namespace {

// The arithmetic of CONIC, between its trace entry and exit.
inline void conic_elements(double& a, double& e, double& i, double& node, double& argp, double& M, double gm,
                           const double state[6]) {
    // Copies first: the outputs may overlay the caller's state.
    double R[3] = {state[0], state[1], state[2]};
    double V[3] = {state[3], state[4], state[5]};

    if (gm <= 0.0) ERROUT(" CONIC: GM is zero");
    double P[3] = {1.0, 0.0, 0.0};
    double Q[3] = {0.0, 1.0, 0.0};
    double W[3] = {0.0, 0.0, 1.0};

    const double r = ABSV(R, 3);
    const double v = ABSV(V, 3);
    if (r <= 0.0) ERROUT(" CONIC: Radius is zero");

    // Energy gives alpha = 1/a. With gm = 2 and r = 1, v = 1 gives 1.5 (ellipse, a = 2/3), v = 2
    // gives 0 (parabola) and v = 4 gives -6 (hyperbola, a = -1/6). A sma of 0 then marks the
    // parabola below.
    const double alpha = 2.0 / r - v * v / gm;
    const double sma = alpha == 0.0 ? 0.0 : 1.0 / alpha;

    double h;
    UCROSM(h, W, R, V);
    const double p = h * h / gm;

    double ecc;
    double inc;
    double om;
    double w;
    double mean;
    if (h > 0.0) {
        inc = std::acos(W[2]);

        double vxw[3];
        VCROSS(vxw, V, W);
        double ev[3];
        // The eccentricity vector (V x W) h/gm - R/r: its length is e and it points to periapsis.
        VCOMB(ev, vxw, h / gm, R, -1.0 / r, 3);
        ecc = ABSV(ev, 3);

        // Periapsis direction; for a circle the ascending node (of length
        // sin i, which nothing below depends on), or the x axis.
        if (ecc > kCircular) {
            VUNIT(P, ev, 3);
        } else if (std::fabs(W[2]) < 1.0) {
            const double z[3] = {0.0, 0.0, 1.0};
            VCROSS(P, z, W);
        }
        VCROSS(Q, W, P);

        if (std::fabs(W[2]) < 1.0) {
            // The node lies along z x W = (-W_y, W_x), hence the argument order: W = (1, 0, 0)
            // gives the direction (0, 1) and node pi/2.
            om = ATAN3(W[0], -W[1], 0.0);
            if (om < 0.0) om += TWOPI;
        } else {
            om = 0.0;
        }

        // An e above 0 but not above kCircular passes this test and still gets w = 0, because P
        // was then put on the node or the x axis.
        if (ecc <= 0.0) {
            w = 0.0;
        } else if ((P[2] == 0.0 && Q[2] == 0.0) || std::fabs(W[2]) >= 1.0) {
            // Equatorial: the longitude of periapsis from the x axis.
            w = ATAN3(P[1], P[0], 0.0) - om;
        } else {
            // P_z = sin i sin w and Q_z = sin i cos w, so the common factor sin i drops out.
            w = std::atan2(P[2], Q[2]);
        }
        if (w < 0.0) w += TWOPI;

        double nu = ANGVR(P, R, "radian", W);
        if (nu < 0.0) nu += TWOPI;

        if (sma > 0.0) {
            // Past apoapsis tan(nu/2) is negative and E needs a turn added. For e = 0.6 and nu =
            // 3pi/2 the root is 0.5 and the tangent -1, so E = -0.927 becomes 5.356 and M = 5.836.
            double E = 2.0 * std::atan(std::sqrt((1.0 - ecc) / (1.0 + ecc)) * std::tan(nu / 2.0));
            if (E < 0.0) E += TWOPI;
            mean = E - ecc * std::sin(E);
        } else if (sma == 0.0) {
            // Barker's quantity: sqrt(gm) times the time since periapsis.
            const double D = std::sqrt(p) * std::tan(nu / 2.0);
            mean = (3.0 * p * D + D * D * D) / 6.0;
        } else {
            // No turn is added here: a negative F means before periapsis. ATANH's argument reaches
            // 1 at the asymptote; for e = 2 that is nu = 120 degrees, 0.577 times 1.732.
            const double F = 2.0 * ATANH(std::sqrt((ecc - 1.0) / (1.0 + ecc)) * std::tan(nu / 2.0));
            mean = ecc * std::sinh(F) - F;
        }
    } else {
        // Rectilinear motion along R.
        om = ATAN3(R[1], R[0], 0.0);
        if (om < 0.0) om += TWOPI;
        // R_z/r = -0.5 gives -pi/6, stored as 5pi/6. Elements from this branch cannot go back
        // through CARTES or TAXYZ, which stop at e = 1.
        inc = std::asin(R[2] / r);
        if (inc < 0.0) inc += PI;
        ecc = 1.0;
        w = 0.0;
        mean = 0.0;
    }

    // Stored last, so a fatal stop above leaves the caller's variables as they were.
    a = sma;
    e = ecc;
    i = inc;
    node = om;
    argp = w;
    M = mean;
}

}  // namespace

void CONIC(double& a, double& e, double& i, double& node, double& argp, double& M, double gm, const double state[6]) {
    bool t;
    BTRACE(t, "conic");
    if (t) [[unlikely]]
        trace_gm_state(gm, state);
    conic_elements(a, e, i, node, argp, M, gm, state);
    FTRACE(t, "conic");
    if (t) [[unlikely]]
        trace_elements(a, e, i, node, argp, M);
}

namespace conic_detail {

bool cannot_stop(double gm, const double state[6]) {
    // Written as a negated comparison so that NaN returns false; gm <= 0.0 would let it through.
    if (!(gm > 0.0)) return false;
    const double r = vec_detail::absv(state, 3);
    if (!(r > 0.0)) return false;
    const double v = vec_detail::absv(state + 3, 3);
    return 2.0 / r - v * v / gm > 0.0;
}

void quiet_conic(double elements[6], double gm, const double state[6]) {
    // The member saved is initialised before the constructor body clears the flag, and the
    // destructor puts it back even when an exception leaves the scope. TRACE is per thread, so
    // other threads keep their own setting.
    struct Quiet {
        bool saved = TRACE.global;
        Quiet() { TRACE.global = false; }
        ~Quiet() { TRACE.global = saved; }
    } quiet;
    conic_elements(elements[0], elements[1], elements[2], elements[3], elements[4], elements[5], gm, state);
}

}  // namespace conic_detail

void TAXYZ(double state[6], double gm, double a, double e, double i, double node, double argp, double nu) {
    bool t;
    BTRACE(t, "taxyz");
    if (t) [[unlikely]]
        trace_gm_elements(gm, a, e, i, node, argp, nu);

    if (e == 1.0) ERROUT("0taxyz: e=1");
    // The sign of a must fit e to keep p positive: e = 0.5, a = 2 gives 1.5, and e = 2, a = -1
    // gives 3.
    const double p = (1.0 - e * e) * a;
    const double cn = std::cos(nu);
    const double sn = std::sin(nu);
    const double r = p / (1.0 + e * cn);
    const double k = std::sqrt(gm / p);

    // Perifocal frame, then argp about z, i about x, node about z.
    double pos[3];
    double vel[3];
    // Both branches must keep the same rotations in the same order, since rotations do not
    // commute. VROTAX numbers the axes from 1, the template from 0.
    if (TRACE.global) [[unlikely]] {
        // The vector operations write their own trace lines.
        VLOAD3(pos, r * cn, r * sn, 0.0);
        VLOAD3(vel, -k * sn, k * (e + cn), 0.0);
        VROTAX(pos, pos, 3, argp);
        VROTAX(pos, pos, 1, i);
        VROTAX(pos, pos, 3, node);
        VROTAX(vel, vel, 3, argp);
        VROTAX(vel, vel, 1, i);
        VROTAX(vel, vel, 3, node);
    } else {
        // The same rotations, with each angle's cosine and sine formed once
        // and both vectors turned side by side.
        const double cw = std::cos(argp);
        const double sw = std::sin(argp);
        const double ci = std::cos(i);
        const double si = std::sin(i);
        const double co = std::cos(node);
        const double so = std::sin(node);
        pos[0] = r * cn;
        pos[1] = r * sn;
        pos[2] = 0.0;
        vel[0] = -k * sn;
        vel[1] = k * (e + cn);
        vel[2] = 0.0;
        vec_detail::rotate_pair_about_axis<2>(pos, vel, cw, sw);
        vec_detail::rotate_pair_about_axis<0>(pos, vel, ci, si);
        vec_detail::rotate_pair_about_axis<2>(pos, vel, co, so);
    }

    state[0] = pos[0];
    state[1] = pos[1];
    state[2] = pos[2];
    state[3] = vel[0];
    state[4] = vel[1];
    state[5] = vel[2];

    FTRACE(t, "taxyz");
    if (t) [[unlikely]]
        trace_state(state);
}

void CARTES(double state[6], double gm, double a, double e, double i, double node, double argp, double M) {
    bool t;
    BTRACE(t, "cartes");
    if (t) [[unlikely]]
        trace_gm_elements(gm, a, e, i, node, argp, M);

    // For e = 0 the anomaly comes back unchanged, so nu = M.
    const double nu = KEPLER("true", e, M, "mean");
    TAXYZ(state, gm, a, e, i, node, argp, nu);

    FTRACE(t, "cartes");
    if (t) [[unlikely]]
        trace_state(state);
}

double KEPLER(std::string_view outkind, double e, double x, std::string_view inkind) {
    bool t;
    BTRACE(t, "kepler");
    if (t) [[unlikely]]
        trace_kinds(outkind, e, x, inkind);

    // FKEPLR checks the kinds and e, so a bad argument has already been traced here when it stops.
    const double result = FKEPLR(outkind, e, x, inkind);

    FTRACE(t, "kepler");
    if (t) [[unlikely]]
        trace_scalar(result);
    return result;
}

}  // namespace zelk
