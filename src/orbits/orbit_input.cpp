#include "orbits/orbit_input.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "bodies/ephemeris.hpp"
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
#include "orbits/orientation.hpp"
#include "platform/console.hpp"
#include "platform/format.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

constexpr double kXAxis[3] = {1.0, 0.0, 0.0};
constexpr double kZAxis[3] = {0.0, 0.0, 1.0};

// The working values of one ORBIN or URBIN call, passed from step to step.
struct InputWork {
    double fa, fl, ft, fv;  // radians, km, s, km/s per user unit
    double E[6];            // the caller's elements, converted step by step
    orbit_code::TypeCode code;
    bool trace;
    // The orbit being built.
    double P[3], W[3];
    double tau, e, h, p, a, n;
    bool h_given;  // set 1 with the angular momentum as E1
    // Set 3: V-infinity, its square, the B-plane radius, the asymptote.
    double vinf[3], vinf2, b, S[3];
};

[[noreturn]] void bad_flag() { ERROUT(" Orbin error: bad input flag"); }

// The double rounded to single precision; out of the float range it becomes
// an infinity (as the hardware conversion does), never undefined behaviour.
float to_single(double x) {
    if (std::fabs(x) <= static_cast<double>(FLT_MAX)) return static_cast<float>(x);
    if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
    return x > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

int planet_number(double x) {
    const double t = std::trunc(x);
    if (t >= -2147483648.0 && t <= 2147483647.0) return static_cast<int>(t);
    return INT32_MIN;  // no such body: the ephemeris reports it
}

// V-infinity from E4..E6 by the hundreds digit: 1 Cartesian; 0 magnitude,
// declination and right ascension; any other C3, declination, right
// ascension. Sets vinf and its square.
void excess_velocity(InputWork& w) {
    const double* E = w.E;
    if (w.code.hundreds() == 1) {
        for (int i = 0; i < 3; ++i) w.vinf[i] = E[3 + i] * w.fv;
        w.vinf2 = DOT(w.vinf, w.vinf, 3);
        return;
    }
    double s[3];
    if (w.code.hundreds() == 0) {
        s[0] = E[3] * w.fv;
        w.vinf2 = (E[3] * w.fv) * (E[3] * w.fv);
    } else {
        s[0] = std::sqrt(E[3]);
        w.vinf2 = E[3];
    }
    s[1] = E[4] * w.fa;
    s[2] = E[5] * w.fa;
    SPHERE(w.vinf, s, "from", "latlon", "radian");
}

// Set 4: the launch planet's heliocentric state at the date plus V-infinity,
// written over E1..E6 as a Cartesian state in standard coordinates.
void PL2CAR(InputWork& w) {
    if (CENBOD.body != 0) ERROUT(" Orbin error: sun must be central body for option 4");
    double* E = w.E;
    const int k = planet_number(E[0]);
    const float date[2] = {to_single(E[1]), to_single(E[2])};
    double jd = 0.0;
    const int form = w.code.thousands();
    CALNDR(&jd, "jd", date, form == 0 ? "caltim" : form == 1 ? "jds" : "modjd");

    PLPOS(E, jd, k);
    excess_velocity(w);

    // The excess velocity is given in the frame of the frame digit.
    const bool flip = w.code.sign < 0 && (k == 2 || k == 7 || k == 9);
    double pole[3], vern[3];
    switch (w.code.frame()) {
        case 1:
            CTRANS(w.vinf, 10, w.vinf, 11);
            break;
        case 2:
            PLPOLE(pole, jd, k);
            PLVERN(vern, jd, k);
            if (flip) {
                VNEG(pole, pole, 3);
                VNEG(vern, vern, 3);
            }
            VTRANS(w.vinf, w.vinf, "from", vern, pole);
            break;
        case 3:
        case 4:
            ERROUT("0body centered launch/arrival not allowed");
        case 5:
            CTRANS(w.vinf, 10, w.vinf, 15);
            break;
        case 6:
            CTRANS(w.vinf, 10, w.vinf, 16);
            break;
        case 7:
            PLOPOL(pole, jd, k);
            PLVERN(vern, jd, k);
            if (flip) VNEG(vern, vern, 3);
            VTRANS(w.vinf, w.vinf, "from", vern, pole);
            break;
        default:  // 0, 8, 9: standard coordinates
            break;
    }

    double vel[3];
    PLVEL(vel, jd, k);
    VSUM(E + 3, w.vinf, vel, 3);
}

// Set 1, classical elements.
void classical(InputWork& w) {
    const double gm = CENBOD.gm;
    const double radius = CENBOD.radius;
    double* E = w.E;
    orbit_code::TypeCode& c = w.code;

    if (c.thousands() == 1) E[1] = E[1] + radius / w.fl;  // periapsis altitude to radius

    switch (c.hundreds()) {
        case 0:
            w.a = E[0] * w.fl;
            break;
        case 1: {  // period
            const double t = E[0] * w.ft / TWOPI;
            w.a = std::pow(gm * (t * t), 1.0 / 3.0);
            break;
        }
        case 2:  // C3
            w.a = -gm / E[0];
            break;
        case 3:
        case 4:  // apoapsis altitude or radius
            if (c.hundreds() == 3) E[0] = E[0] + radius / w.fl;
            w.a = c.thousands() == 0 ? E[0] * w.fl / (1.0 + E[1]) : (E[0] + E[1]) * w.fl / 2.0;
            break;
        case 5:  // angular momentum
            w.h = E[0] * (w.fl * w.fl) / w.ft;
            w.h_given = true;
            if (c.thousands() != 0) {
                E[1] = w.h * w.h / (gm * E[1] * w.fl) - 1.0;
                c.thousands() = 0;
            }
            w.a = (w.h * w.h / gm) / (1.0 - E[1] * E[1]);
            break;
        case 6:  // mean motion
            w.n = E[0] * w.fa / w.ft;
            w.a = std::pow(gm / (w.n * w.n), 1.0 / 3.0);
            break;
        default:  // 7 to 9: semi-latus rectum
            if (c.thousands() != 0) {
                E[1] = E[0] / E[1] - 1.0;
                c.thousands() = 0;
            }
            w.p = E[0] * w.fl;
            w.a = -w.p / (E[1] * E[1] - 1.0);
            break;
    }

    w.e = c.thousands() == 0 ? E[1] : 1.0 - E[1] * w.fl / w.a;
    if (c.hundreds() < 7) w.p = -(w.e * w.e - 1.0) * w.a;
    if (c.hundreds() != 6) w.n = std::sqrt(std::fabs(gm / (w.a * w.a * w.a)));

    switch (c.hundred_thousands()) {
        case 0:
            w.tau = E[5] * w.fa / w.n;
            break;
        case 1:
            w.tau = E[5] * w.ft;
            break;
        default:
            w.tau = FKEPLR("mean", w.e, E[5] * w.fa, "true") / w.n;
            break;
    }

    double node[3];
    VROTAT(node, kXAxis, kZAxis, E[3] * w.fa);
    VROTAT(w.W, kZAxis, node, E[2] * w.fa);
    if (c.ten_thousands() == 1) E[4] = E[4] - E[3];  // longitude to argument of periapsis
    VROTAT(w.P, node, w.W, E[4] * w.fa);
}

// Set 2, position and velocity.
void cartesian(InputWork& w) {
    const double gm = CENBOD.gm;
    const double* E = w.E;
    double r[3], v[3];
    if (w.code.hundreds() == 0) {
        const double pos[3] = {E[0] * w.fl, E[1] * w.fa, E[2] * w.fa};
        SPHERE(r, pos, "from", "latlon", "radian");
        // Speed, flight-path angle and azimuth give the components along
        // local north, west and up.
        const double vel[3] = {E[3] * w.fv, E[4] * w.fa, E[5] * w.fa};
        double local[3];
        SPHERE(local, vel, "from", "altazm", "radian");
        VTRANS(v, local, "from", kZAxis, r);
    } else {
        for (int i = 0; i < 3; ++i) {
            r[i] = E[i] * w.fl;
            v[i] = E[3 + i] * w.fv;
        }
    }

    if (w.code.frame() == 4) {
        // The velocity is relative to the rotating body: make it inertial.
        double omega = CENBOD.rotate * TWOPI / SECDAY;
        if (orbit_code::reversed_rotation(w.code, CENBOD.body)) omega = -omega;
        const double spin[3] = {0.0, 0.0, omega};
        double drift[3];
        VCROSS(drift, spin, r);
        VSUM(v, v, drift, 3);
    }

    double hv[3], vxh[3], ev[3];
    VCROSS(hv, r, v);
    w.p = DOT(hv, hv, 3) / gm;
    VCROSS(vxh, v, hv);
    const double rmag = ABSV(r, 3);
    for (int i = 0; i < 3; ++i) ev[i] = vxh[i] / gm - r[i] / rmag;
    w.e = ABSV(ev, 3);
    // A circular orbit has no periapsis: it is put at the position.
    VUNIT(w.P, w.e < 1.0e-16 ? r : ev, 3);
    VUNIT(w.W, hv, 3);

    w.a = -w.p / (w.e * w.e - 1.0);
    w.n = std::sqrt(std::fabs(gm / (w.a * w.a * w.a)));
    const double nu = ANGVR(w.P, r, "radian", w.W);
    w.tau = FKEPLR("mean", w.e, nu, "true") / w.n;
}

// The orbit normal of a hyperbola from its asymptote direction S and the
// B-plane angle, the B.T and B.R pair, an inclination or a launch azimuth.
// An inclination below the asymptote's declination (or above its
// supplement) cannot hold the asymptote: it is raised to the nearest
// feasible value, and the value used is written on standard output.
void ORBPOL(InputWork& w) {
    orbit_code::TypeCode& c = w.code;
    const double* E = w.E;
    VUNIT(w.S, w.vinf, 3);

    if (c.ten_thousands() == 3 || c.thousands() == 0) {
        double cs, sn;
        if (c.ten_thousands() == 3) {
            cs = E[0] / w.b;
            sn = E[1] / w.b;
        } else {
            cs = std::cos(E[1]);
            sn = std::sin(E[1]);
        }
        double T[3], R[3];
        UCROSS(T, w.S, kZAxis);
        VCROSS(R, w.S, T);
        VCOMB(w.W, R, -cs, T, sn, 3);
        return;
    }

    const double decl = std::fabs(std::asin(w.S[2]));
    const bool azimuth = c.thousands() == 3 || c.thousands() == 4;
    const double cos_lat = std::cos(CENBOD.sitlat * DEGRAD);
    double inc = azimuth ? std::acos(std::sin(E[1]) * cos_lat) : E[1];
    if (w.trace) trace_values(inc, decl, CENBOD.sitlat);

    double sl[3];
    VTRANS(sl, w.S, "to", w.S, kZAxis);

    bool changed = false;
    if (decl > inc) {
        inc = decl;
        changed = true;
    } else if (PI - decl < inc) {
        inc = PI - decl;
        changed = true;
    }
    if (changed) {
        if (azimuth)
            platform::write_record(
                6,
                " launch azimuth = " + fmt::G(180.0 - std::asin(std::cos(inc) / cos_lat) * RADDEG, 15, 8) + " degrees");
        else platform::write_record(6, " orbital inclination = " + fmt::G(inc * RADDEG, 15, 8) + " degrees");
    }

    double wl[3];
    wl[2] = std::cos(inc);
    wl[0] = -std::cos(inc) * sl[2] / sl[0];
    wl[1] = std::sqrt(std::fmax(0.0, 1.0 - wl[0] * wl[0] - wl[2] * wl[2]));
    if (c.thousands() == 2 || c.thousands() == 4) wl[1] = -wl[1];
    VTRANS(w.W, wl, "from", w.S, kZAxis);
}

// Set 3, hyperbolic elements.
void hyperbolic(InputWork& w) {
    const double gm = CENBOD.gm;
    const double radius = CENBOD.radius;
    double* E = w.E;
    orbit_code::TypeCode& c = w.code;
    const int tt = c.ten_thousands();
    const int mil = c.millions();

    // Codes that name no element: a first element beyond the radius, a
    // third beyond the outgoing radius, or an angle digit above 4 (an
    // azimuth on output) without B.R.
    if (tt > 4 || mil > 4 || (c.thousands() > 4 && tt != 3)) bad_flag();

    E[0] = E[0] * w.fl;
    E[1] = E[1] * (tt == 3 ? w.fl : w.fa);
    E[2] = E[2] * (mil == 0 ? w.ft : (mil == 1 || mil == 2) ? w.fa : w.fl);

    excess_velocity(w);
    w.a = -gm / w.vinf2;
    const double abs_a = std::fabs(w.a);
    w.n = std::sqrt(gm / (abs_a * abs_a * abs_a));

    switch (tt) {
        case 0:  // periapsis altitude
            w.e = 1.0 - std::fabs(E[0] + radius) / w.a;
            w.p = w.a * (1.0 - w.e * w.e);
            break;
        case 1:  // periapsis radius
            w.e = 1.0 - std::fabs(E[0]) / w.a;
            w.p = w.a * (1.0 - w.e * w.e);
            break;
        case 2:  // B-plane radius
            w.b = E[0];
            w.p = w.b * w.b * w.vinf2 / gm;
            w.e = std::sqrt(1.0 - w.p / w.a);
            break;
        case 3:  // B.T and B.R
            w.b = std::sqrt(E[0] * E[0] + E[1] * E[1]);
            w.p = w.b * w.b * w.vinf2 / gm;
            w.e = std::sqrt(1.0 - w.p / w.a);
            break;
        default: {  // 4: radius, with the flight-path angle or the true anomaly
            if (mil != 1 && mil != 2) bad_flag();
            const double r = E[0];
            if (mil == 1) {
                const double cg = std::cos(E[2]);
                w.p = r * (2.0 - r / w.a) * (cg * cg);
                w.e = std::sqrt(1.0 - w.p / w.a);
            } else {
                const double k = -r / w.a;
                const double cc = k * std::cos(E[2]) / 2.0;
                w.e = std::sqrt(cc * cc + k + 1.0) + cc;
                w.p = w.a * (1.0 - w.e * w.e);
            }
            break;
        }
    }

    switch (mil) {
        case 0:
            w.tau = E[2];
            break;
        case 1: {
            const double nu = E[2] + std::asin(std::sin(E[2]) / w.e);
            w.tau = FKEPLR("mean", w.e, nu, "true") / w.n;
            break;
        }
        case 2:
            w.tau = FKEPLR("mean", w.e, E[2], "true") / w.n;
            break;
        default: {  // 3 incoming, 4 outgoing radius
            if (std::fabs(E[2]) <= w.p / (1.0 + w.e))
                ERROUT(" Orbin error: no solution for radius less than periapsis");
            const double nu = std::acos((w.p / std::fabs(E[2]) - 1.0) / w.e);
            w.tau = FKEPLR("mean", w.e, nu, "true") / w.n;
            if (mil == 3) w.tau = -w.tau;
            break;
        }
    }

    ORBPOL(w);

    double nuinf = std::acos(-1.0 / w.e);
    if (c.hundred_thousands() == 0) nuinf = PI - nuinf;
    VROTAT(w.P, w.S, w.W, -nuinf);
}

void orbit_in(const double orb[6], std::int32_t itype, const double units[4], std::string_view name) {
    bool trace;
    BTRACE(trace, name);
    InputWork w{};
    w.trace = trace;
    w.fa = units[0] * DEGRAD;
    w.fl = units[1];
    w.ft = units[2];
    w.fv = units[3];
    if (trace) trace_values(std::span<const double>(orb, 6), itype, w.fa, w.fl, w.ft, w.fv);

    if (CENBOD.body < 0) ERROUT(" Orbin error: no central body");

    for (int i = 0; i < 6; ++i) w.E[i] = orb[i];
    w.code = orbit_code::split(itype);
    orbit_code::TypeCode& c = w.code;
    if (c.set() < 1 || c.set() > 4) bad_flag();

    if (c.set() == 4) {
        PL2CAR(w);
        // A Cartesian state in standard coordinates, km and km/s.
        w.fa = w.fl = w.ft = w.fv = 1.0;
        for (std::int32_t& d : c.d) d = 0;
        c.hundreds() = 1;
        c.set() = 2;
    }

    switch (c.set()) {
        case 1:
            classical(w);
            break;
        case 2:
            cartesian(w);
            break;
        default:
            hyperbolic(w);
            break;
    }

    // NaN fails every check as well.
    if (!(w.e >= 0.0) || w.e == 1.0) ERROUT(" Orbin error: bad eccentricity");
    if (!(std::fabs(w.a) > 1.0e-102 && std::fabs(w.a) < 1.0e+102)) ERROUT(" Orbin error: bad semi-major axis");
    if (!(w.p > 0.0)) ERROUT(" Orbin error: bad semi-latus-rectum");

    const double gm = CENBOD.gm;
    if (!w.h_given) w.h = std::sqrt(gm * w.p);

    if (c.frame() != 0) {
        const int code = orbit_code::frame_code(c);
        CTRANS(w.W, 10, w.W, code);
        CTRANS(w.P, 10, w.P, code);
    }

    // The orientation given is that at the epoch; the current orbit keeps
    // the one at the preceding periapsis.
    const double nu = FKEPLR("true", w.e, w.tau * w.n, "mean");
    J2IN(w.P, w.W, nu, w.e, w.p, w.P, w.W);

    Orbit& o = CURORB;
    for (int i = 0; i < 3; ++i) {
        o.P[i] = w.P[i];
        o.W[i] = w.W[i];
    }
    o.tau = w.tau;
    o.e = w.e;
    o.h = w.h;
    o.p = w.p;
    o.a = w.a;
    o.n = w.n;

    FTRACE(trace, name);
    if (trace)
        trace_values(std::span<const double>(o.P, 3), std::span<const double>(o.W, 3), o.tau, o.e, o.h, o.p, o.a, o.n,
                     gm, CENBOD.radius, CENBOD.j2);
}

}  // namespace

void ORBIN(const double orb[6], std::int32_t itype) {
    static constexpr double kDefault[4] = {1.0, 1.0, 1.0, 1.0};
    orbit_in(orb, itype, kDefault, "orbin");
}

void URBIN(const double orb[6], std::int32_t itype, const double units[4]) { orbit_in(orb, itype, units, "urbin"); }

}  // namespace zelk
