// Helpers for the element conversion and printout tests: a central body set
// by hand, fatal messages, captured console output and an independent
// state-to-elements conversion.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "diag/errout.hpp"
#include "include/cenbod.hpp"
#include "include/orbit.hpp"
#include "support/fatal.hpp"

namespace zelk::test {

// Standard output written while f runs, as lines.
template <class F>
std::vector<std::string> stdout_of(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return split_lines(testing::internal::GetCapturedStdout());
}

// A central body in standard orientation (pole and orbit pole the z axis,
// equinox and prime meridian the x axis), so that the body frames 2, 3 and 7
// coincide with standard coordinates.
inline void set_central(double gm, double radius, double j2, int body, std::string_view name, double rotate = 0.0,
                        double sitlat = 0.0) {
    Cenbod& c = CENBOD;
    c = Cenbod{};
    c.gm = gm;
    c.radius = radius;
    c.j2 = j2;
    const double z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    for (int i = 0; i < 3; ++i) {
        c.pole[i] = z[i];
        c.opol[i] = z[i];
        c.vern[i] = x[i];
        c.prim[i] = x[i];
    }
    c.rotate = rotate;
    c.sitlat = sitlat;
    c.epoch = 2451545.0;
    c.body = body;
    std::memset(c.name, ' ', sizeof c.name);
    std::memcpy(c.name, name.data(), name.size() < 12 ? name.size() : 12);
}

// Sun-like and Earth-like bodies (gm in km^3/s^2, radius in km), no J2.
inline void sun_like() { set_central(132712440018.0, 696000.0, 0.0, 0, " Sun"); }
inline void earth_like(double gm = 398600.4418) { set_central(gm, 6378.137, 0.0, 3, " Earth"); }

// ---------------------------------------------------------------------------
// Independent two-body formulas (textbook forms, not the library's).

struct Classical {
    double a, e, i, node, argp, nu, p, h;  // km, -, rad
};

inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void cross3(double* c, const double* a, const double* b) {
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}
inline double norm3(const double* a) { return std::sqrt(dot3(a, a)); }

// Classical elements of a state (Vallado's RV2COE, angles in 0..2pi).
inline Classical rv2coe(const double* r, const double* v, double mu) {
    Classical k{};
    double h[3], n[3], ev[3];
    cross3(h, r, v);
    const double zk[3] = {0, 0, 1};
    cross3(n, zk, h);
    const double rm = norm3(r), vm = norm3(v), hm = norm3(h), nm = norm3(n);
    const double rv = dot3(r, v);
    for (int j = 0; j < 3; ++j) ev[j] = ((vm * vm - mu / rm) * r[j] - rv * v[j]) / mu;
    k.e = norm3(ev);
    k.h = hm;
    k.p = hm * hm / mu;
    k.a = k.p / (1.0 - k.e * k.e);
    k.i = std::acos(h[2] / hm);
    k.node = std::acos(n[0] / nm);
    if (n[1] < 0) k.node = 2 * M_PI - k.node;
    k.argp = std::acos(dot3(n, ev) / (nm * k.e));
    if (ev[2] < 0) k.argp = 2 * M_PI - k.argp;
    k.nu = std::acos(dot3(ev, r) / (k.e * rm));
    if (rv < 0) k.nu = 2 * M_PI - k.nu;
    return k;
}

// State from classical elements through the perifocal frame (Curtis 4.7).
inline void coe2rv(double* r, double* v, double mu, double h, double e, double i, double node, double argp, double nu) {
    const double rp[3] = {h * h / mu / (1 + e * std::cos(nu)) * std::cos(nu),
                          h * h / mu / (1 + e * std::cos(nu)) * std::sin(nu), 0};
    const double vp[3] = {-mu / h * std::sin(nu), mu / h * (e + std::cos(nu)), 0};
    const double cO = std::cos(node), sO = std::sin(node), ci = std::cos(i), si = std::sin(i), cw = std::cos(argp),
                 sw = std::sin(argp);
    const double Q[3][3] = {
        {cO * cw - sO * sw * ci, -cO * sw - sO * ci * cw, sO * si},
        {sO * cw + cO * ci * sw, -sO * sw + cO * ci * cw, -cO * si},
        {si * sw, si * cw, ci},
    };
    for (int j = 0; j < 3; ++j) {
        r[j] = Q[j][0] * rp[0] + Q[j][1] * rp[1] + Q[j][2] * rp[2];
        v[j] = Q[j][0] * vp[0] + Q[j][1] * vp[1] + Q[j][2] * vp[2];
    }
}

// Unit axes of the frame with pole z and reference direction x:
// e3 = unit(z), e2 = unit(e3 x x), e1 = e2 x e3.
inline void frame_axes(double* e1, double* e2, double* e3, const double* x, const double* z) {
    const double zm = norm3(z);
    for (int i = 0; i < 3; ++i) e3[i] = z[i] / zm;
    cross3(e2, e3, x);
    const double m = norm3(e2);
    for (int i = 0; i < 3; ++i) e2[i] /= m;
    cross3(e1, e2, e3);
}

inline double deg(double rad) { return rad * 180.0 / M_PI; }
inline double rad(double deg) { return deg * M_PI / 180.0; }

}  // namespace zelk::test

namespace zelk::test {
// Text cut or blank-padded to n characters.
inline std::string pad(std::string_view s, std::size_t n) {
    std::string out(s.substr(0, n));
    out.resize(n, ' ');
    return out;
}
}  // namespace zelk::test
