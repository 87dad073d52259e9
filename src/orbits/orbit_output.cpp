/*
 * Turns the current orbit into six elements of a requested set, frame and units. The four public
 * output routines are thin wrappers that choose a time offset and units for orbit_out. That
 * routine copies CURORB, advances the copy by dt, solves for the true anomaly, applies the J2
 * drift and rotates the periapsis direction P and normal W into the requested frame. The set digit
 * then picks classical, cartesian or hyperbolic, which read only that prepared copy and CENBOD.
 * The order matters, because the drift needs the new anomaly and the writers expect P and W
 * already in the output frame.
 */
#include "orbits/orbit_output.hpp"

#include <cmath>
#include <cstring>
#include <span>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "mechanics/kepler.hpp"
#include "mechanics/orbit_state.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/element_code.hpp"
#include "orbits/frames.hpp"

namespace zelk {
namespace {

constexpr double kZAxis[3] = {0.0, 0.0, 1.0};

// The near-equatorial limit, 1e-4 rad held in single precision.
constexpr double kEquatorial = static_cast<double>(1.0e-4f);
// Pins the widened single-precision value, so that writing the limit as a plain double 1.0e-4
// stops the build instead of quietly moving the near-equatorial boundary.
static_assert(kEquatorial == 9.999999747378752e-05);

// Size of the caller's units in internal ones: radians, km, s and km/s per unit. Results are
// divided by them, so a rate, with time in its denominator, is multiplied by ft.
struct Units {
    double fa, fl, ft, fv;
};

// Set 1, classical elements.
void classical(double orb[6], const Orbit& w, double nu, orbit_code::TypeCode& c, const Units& u) {
    const double gm = CENBOD.gm;
    const double radius = CENBOD.radius;
    const double e = w.e;

    switch (c.hundreds()) {
        case 0:
            orb[0] = w.a / u.fl;
            break;
        case 1:
            if (e > 1.0) ERROUT(" Orbout: period undefined for hyperbola");
            orb[0] = (TWOPI / w.n) / u.ft;
            break;
        case 2:
            // C3 is negative for an ellipse and positive for a hyperbola, whose a is negative. It
            // is not scaled by the caller's units.
            orb[0] = -gm / w.a;
            break;
        case 3:
            orb[0] = ((1.0 + e) * w.a - radius) / u.fl;
            break;
        case 4:
            orb[0] = (1.0 + e) * w.a / u.fl;
            break;
        case 5:
            // Angular momentum is length squared over time: with fl = 1000 km and ft = 60 s, 50000
            // km2/s becomes 50000 * 60 / 1e6 = 3.
            orb[0] = w.h * u.ft / (u.fl * u.fl);
            break;
        case 6:
            orb[0] = w.n * u.ft / u.fa;
            break;
        default:  // 7 to 9
            orb[0] = w.p / u.fl;
            break;
    }

    switch (c.thousands()) {
        case 0:
            orb[1] = e;
            break;
        case 1:
            // p / (1 + e) gives the periapsis radius for every conic without using a.
            orb[1] = (w.p / (1.0 + e) - radius) / u.fl;
            break;
        default:
            orb[1] = w.p / (1.0 + e) / u.fl;
            break;
    }

    double ws[3];
    SPHERE(ws, w.W, "to", "polar", "radian");
    const double inc = ws[1];
    orb[2] = inc / u.fa;
    if (inc <= kEquatorial || inc >= PI - kEquatorial) {
        // No node to speak of: node angle 0 and the angle of P from the x
        // axis, counted about +z for prograde and retrograde orbits alike (so
        // a retrograde orbit read in with an argument w reports -w).
        orb[3] = 0.0;
        orb[4] = ANG180(std::atan2(w.P[1], w.P[0])) / u.fa;
    } else {
        // The normal points 90 degrees behind the ascending node in azimuth, hence the added
        // quarter turn. A normal at azimuth 300 degrees gives 390, folded to a node of 30.
        const double node = ANG180(ws[2] + HALFPI);
        double cp[3];
        // The x axis here is the direction of +z seen in the orbit plane, which lies 90 degrees
        // past the node along the motion. The quarter turn added below makes the angle count from
        // the node: periapsis at the northernmost point gives 0 + 90 = 90 degrees.
        VTRANS(cp, w.P, "to", kZAxis, w.W);
        const double argp = std::atan2(cp[1], cp[0]) + HALFPI;
        orb[4] = c.ten_thousands() == 1 ? ANG180(argp + node) / u.fa : ANG180(argp) / u.fa;
        orb[3] = node / u.fa;
    }

    switch (c.hundred_thousands()) {
        case 0:
            orb[5] = w.tau * w.n / u.fa;
            break;
        case 1:
            orb[5] = w.tau / u.ft;
            break;
        default:
            orb[5] = nu / u.fa;
            break;
    }
}

// Set 2, position and velocity.
void cartesian(double orb[6], const Orbit& w, double nu, orbit_code::TypeCode& c, const Units& u, double omega) {
    double state[6];
    double* pos = state;
    double* vel = state + 3;
    // Far out on a near-rectilinear conic p/(1 + e cos nu) cancels: the
    // state from the eccentric anomaly, as the orbit state takes it there.
    double ecc = 0.0;
    bool far = false;
    if (near_rectilinear(w.e)) {
        ecc = FKEPLR("ecc", w.e, w.tau * w.n, "mean");
        // Both tests must hold before the eccentric-anomaly form is used. Near periapsis, even on
        // such a conic, the ordinary true-anomaly form below still serves.
        far = far_on_rectilinear(eccentric_radius(w.a, w.e, ecc), w.a, w.e, w.p);
    }
    if (far) {
        eccentric_state(pos, vel, w.P, w.W, w.a, w.e, w.p, w.h, CENBOD.gm, ecc);
    } else {
        double ur[3];
        VELORB(ur, vel, nu, w);
        const double r = w.p / (1.0 + w.e * std::cos(nu));
        VSCALE(pos, ur, r, 3);
    }

    if (c.frame() == 4) {
        // Velocity relative to the rotating body.
        const double spin[3] = {0.0, 0.0, omega};
        double drift[3];
        VCROSS(drift, spin, pos);
        // Must precede the spherical conversion, which derives speed and both angles from vel
        // through the shared state array. A spin of 1e-4 rad/s at x = 40000 km takes 4 km/s off
        // the y velocity.
        VDIF(vel, vel, drift, 3);
    }

    if (c.hundreds() == 0) {
        double out[6];
        XYZAZG(out, state, "radian");
        orb[0] = out[0] / u.fl;
        orb[1] = out[1] / u.fa;
        orb[2] = out[2] / u.fa;
        orb[3] = out[3] / u.fv;
        orb[4] = out[4] / u.fa;
        orb[5] = out[5] / u.fa;
    } else {
        for (int i = 0; i < 3; ++i) {
            orb[i] = pos[i] / u.fl;
            orb[3 + i] = vel[i] / u.fv;
        }
    }
}

// Set 3, hyperbolic elements.
void hyperbolic(double orb[6], const Orbit& w, double nu, orbit_code::TypeCode& c, const Units& u) {
    const double radius = CENBOD.radius;
    const double e = w.e;
    // The asymptote anomaly and sqrt(e * e - 1) below both need e above 1.
    if (e <= 1.0) ERROUT(" Orbout: hyperbolic elements requested for an ellipse");
    const int tt = c.ten_thousands();
    const int th = c.thousands();
    // An angle digit above 4 names nothing that input would read back the
    // same way.
    if (th > 4 && tt != 3) ERROUT(" Orbout: bad output flag");

    // At this anomaly 1 + e cos nu is zero, so the radius is infinite. For e = 2 it is 120
    // degrees, or -120 on the incoming side. VELORB needs no radius and so yields V-infinity
    // directly.
    double nuinf = std::acos(-1.0 / e);
    if (c.hundred_thousands() == 0) nuinf = -nuinf;  // incoming asymptote
    double ur[3], vinf[3];
    VELORB(ur, vinf, nuinf, w);

    double angle = 0.0;
    if (tt == 3 || th == 0) {  // B-plane angle
        double T[3];
        UCROSS(T, vinf, kZAxis);
        // W turned a quarter turn about V-infinity points along B, so its angle from T plus 90
        // degrees is the B-plane angle. A W at 180 degrees gives 270, folded to -90.
        angle = HALFPI + ANGVR(T, w.W, "radian", vinf);
        if (angle > PI) angle = angle - TWOPI;
    } else if (th == 1 || th == 2) {  // inclination
        angle = ANGV(w.W, kZAxis, "radian");
    } else {  // 3, 4: launch azimuth
        const double x = w.W[2] / std::cos(CENBOD.sitlat * DEGRAD);
        if (std::fabs(x) > 1.0) ERROUT(" Orbout: azimuth undefined");
        // asin gives the northward solution and digit 3 takes its supplement. For a site on the
        // equator and an inclination of 60 degrees, x = 0.5 gives 30, or 150 with digit 3.
        angle = std::asin(x);
        if (th == 3) angle = PI - angle;
        angle = std::fmod(angle + TWOPI, TWOPI);
    }

    switch (tt) {
        case 0:
            orb[0] = (w.p / (1.0 + e) - radius) / u.fl;
            break;
        case 1:
            orb[0] = w.p / (1.0 + e) / u.fl;
            break;
        case 2:
            orb[0] = w.p / std::sqrt(e * e - 1.0) / u.fl;
            break;
        case 3: {
            // The B-plane radius: e = 1.25 and p = 9000 km give 9000 / 0.75 = 12000 km. This case
            // fills both E1 and E2, which is why the angle assignment after the switch is skipped
            // for it.
            const double b = w.p / std::sqrt(e * e - 1.0);
            orb[0] = (b / u.fl) * std::cos(angle);
            orb[1] = (b / u.fl) * std::sin(angle);
            break;
        }
        default:  // the radius at the epoch
            orb[0] = (w.p / (1.0 + e * std::cos(nu))) / u.fl;
            break;
    }
    if (tt != 3) orb[1] = angle / u.fa;

    switch (c.millions()) {
        case 0:
            orb[2] = w.tau / u.ft;
            break;
        case 1:
            orb[2] = std::atan(e * std::sin(nu) / (1.0 + e * std::cos(nu))) / u.fa;
            break;
        case 2:
            orb[2] = nu / u.fa;
            break;
        default:
            orb[2] = (w.p / (1.0 + e * std::cos(nu))) / u.fl;
            break;
    }

    if (c.hundreds() == 1) {
        for (int i = 0; i < 3; ++i) orb[3 + i] = vinf[i] / u.fv;
    } else {
        double sv[3];
        SPHERE(sv, vinf, "to", "latlon", "radian");
        orb[3] = c.hundreds() == 2 ? sv[0] * sv[0] : sv[0] / u.fv;
        orb[4] = sv[1] / u.fa;
        orb[5] = sv[2] / u.fa;
    }
}

void orbit_out(double orb[6], std::int32_t itype, double dt, const double units[4], std::string_view name) {
    bool trace;
    BTRACE(trace, name);
    const Units u{units[0] * DEGRAD, units[1], units[2], units[3]};
    // The working copy of the current orbit: moved to the output time,
    // drifted to its true anomaly and turned into the element frame.
    Orbit w = CURORB;
    const double gm = CENBOD.gm;
    if (trace) {
        double copy[12];
        std::memcpy(copy, &w, sizeof copy);
        trace_values(std::span<const double>(copy, 12), itype, dt, gm, CENBOD.radius, CENBOD.j2);
    }

    orbit_code::TypeCode c = orbit_code::split(itype);
    if (c.set() == 0) {
        // Nothing is converted for the empty set.
        for (int i = 0; i < 6; ++i) orb[i] = 0.0;
    } else {
        if (!(gm > 0.0)) ERROUT(" Orbout: central body has no gravity");
        // Written as a negated comparison so that a NaN is refused along with zero and negative
        // values.
        if (!(w.p / (1.0 + w.e) > 0.0)) ERROUT(" Orbout: radius of periapsis is negative or 0");

        w.tau = w.tau + dt;
        const double nu = FKEPLR("true", w.e, w.tau * w.n, "mean");
        J2OUT(w.P, w.W, nu, w.e, w.p, w.P, w.W);

        const int code = orbit_code::frame_code(c);
        CTRANS(w.P, code, w.P, 10);
        CTRANS(w.W, code, w.W, 10);
        double omega = 0.0;  // body rotation, rad/s
        if (c.frame() == 4) {
            omega = CENBOD.rotate * TWOPI / SECDAY;
            // The body axes turn forward during dt, so the vectors turn back by the same angle: at
            // one revolution per day and dt = 21600 s, theta is -90 degrees. With dt = 0 theta
            // vanishes, but omega still applies to set 2 velocities.
            double theta = -CENBOD.rotate * TWOPI * dt / SECDAY;
            if (orbit_code::reversed_rotation(c, CENBOD.body)) {
                omega = -omega;
                theta = -theta;
            }
            VROTAX(w.P, w.P, 3, theta);
            VROTAX(w.W, w.W, 3, theta);
        }

        switch (c.set()) {
            case 1:
                classical(orb, w, nu, c, u);
                break;
            case 2:
                cartesian(orb, w, nu, c, u, omega);
                break;
            case 3:
                hyperbolic(orb, w, nu, c, u);
                break;
            case 4:
                ERROUT(" Orbout: launch/arrival option illegal");
            default:  // 5 to 9: no element set; orb is left as it was
                break;
        }
    }

    FTRACE(trace, name);
    if (trace) trace_values(std::span<const double>(orb, 6));
}

constexpr double kDefaultUnits[4] = {1.0, 1.0, 1.0, 1.0};

}  // namespace

void ORBOUT(double orb[6], std::int32_t itype) { orbit_out(orb, itype, 0.0, kDefaultUnits, "orbout"); }

void URBOUT(double orb[6], std::int32_t itype, const double units[4]) { orbit_out(orb, itype, 0.0, units, "urbout"); }

void OSCOUT(double orb[6], std::int32_t itype, double dt) { orbit_out(orb, itype, dt, kDefaultUnits, "oscout"); }

void USCOUT(double orb[6], std::int32_t itype, double dt, const double units[4]) {
    orbit_out(orb, itype, dt, units, "uscout");
}

// Uses gm of CENBOD, so w must be an orbit about that body, with h not zero. No radius enters the
// result, which lets hyperbolic call it at the asymptote.
void VELORB(double u[3], double v[3], double nu, const Orbit& w) {
    const double gm = CENBOD.gm;
    VROTAT(u, w.P, w.W, nu);
    double t[3];
    VCOMB(t, u, gm / w.h, w.P, w.e * gm / w.h, 3);
    VCROSS(v, w.W, t);
}

// Adds or removes a single turn, so callers must keep x within three half turns: 4 rad becomes
// about -2.283. Both -pi and pi pass unchanged.
double ANG180(double x) {
    if (std::fabs(x) <= PI) return x;
    return x > 0.0 ? x - TWOPI : x + TWOPI;
}

}  // namespace zelk
