#include "mga/flyby.hpp"

#include <algorithm>
#include <cmath>

namespace zelk::mga {

namespace {

inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Stumpff functions c2 and c3 of z.
inline void stumpff(double z, double& c2, double& c3) {
    if (z > 0.1) {
        const double s = std::sqrt(z);
        c2 = (1.0 - std::cos(s)) / z;
        c3 = (s - std::sin(s)) / (z * s);
    } else if (z < -0.1) {
        const double s = std::sqrt(-z);
        c2 = (std::cosh(s) - 1.0) / (-z);
        c3 = (std::sinh(s) - s) / (-z * s);
    } else {
        // Series: the terms fall by z/((2k+1)(2k+2)); ten terms are exact to rounding here.
        double t2 = 0.5, t3 = 1.0 / 6.0;
        c2 = t2;
        c3 = t3;
        for (int k = 1; k < 10; ++k) {
            t2 *= -z / ((2.0 * k + 1.0) * (2.0 * k + 2.0));
            t3 *= -z / ((2.0 * k + 2.0) * (2.0 * k + 3.0));
            c2 += t2;
            c3 += t3;
        }
    }
}

}  // namespace

// The periapsis speeds' difference at periapsis rp.
inline double periapsis_dv(double vin, double vout, double rp, double mu) {
    return std::fabs(std::sqrt(vout * vout + 2.0 * mu / rp) - std::sqrt(vin * vin + 2.0 * mu / rp));
}

PoweredFlyby powered_flyby(double vin, double vout, double alpha, double mu) noexcept {
    // Turns of a few degrees or less lose digits in cos alpha: those solve
    // the sum of the half turns (atan2 forms) for alpha itself.
    if (!(alpha > 0.0 && alpha < 0.1) || !(vin > 0.0) || !(vout > 0.0) || !(mu > 0.0))
        return powered_flyby_cos(vin, vout, !std::isfinite(alpha) ? 2.0 : alpha > 0.0 ? std::cos(alpha) : 1.0, mu);
    const double a1 = vin * vin / mu, a2 = vout * vout / mu;
    const double k = 1.0 / std::sin(0.5 * alpha) - 1.0;
    double lo = std::min(a1, a2) / k, hi = std::max(a1, a2) / k, y = std::sqrt(a1 * a2) / k;
    for (int pass = 0; pass < 100; ++pass) {
        const double s1 = std::sqrt(a1 * a1 + 2.0 * a1 * y), s2 = std::sqrt(a2 * a2 + 2.0 * a2 * y);
        const double gap = std::atan2(y, s1) + std::atan2(y, s2) - alpha;
        if (gap == 0.0) break;
        if (gap < 0.0) lo = y; else hi = y;
        double next = y - gap / (a1 / ((y + a1) * s1) + a2 / ((y + a2) * s2));
        if (!(next >= lo && next <= hi)) next = std::sqrt(lo * hi);
        const double step = std::fabs(next - y);
        y = next;
        if (step <= 1e-9 * y) break;
    }
    return PoweredFlyby{1.0 / y, periapsis_dv(vin, vout, 1.0 / y, mu)};
}

PoweredFlyby powered_flyby_cos(double vin, double vout, double cos_alpha, double mu) noexcept {
    PoweredFlyby out;
    if (!(vin > 0.0) || !(vout > 0.0) || !(mu > 0.0) || !(cos_alpha <= 1.0)) {
        out.rp = 0.0;
        out.dv = std::fabs(vout - vin);
        return out;
    }
    if (cos_alpha >= 1.0) {
        out.rp = HUGE_VAL;
        out.dv = std::fabs(vout - vin);
        return out;
    }
    if (cos_alpha <= -1.0) {
        // A turn no hyperbola reaches: the periapsis goes to the centre.
        out.rp = 0.0;
        out.dv = 0.0;
        return out;
    }
    // With y = 1/rp and a = V^2/mu, each hyperbola's half turn t has
    // sin t = y/(y + a) and cos t = sqrt(a^2 + 2ay)/(y + a); the half turns
    // add to alpha where cos(t1 + t2) = cos alpha, which falls with y. No
    // trigonometric function is needed. The root lies between the ones of
    // two equal speeds, the slower and the faster (a faster hyperbola turns
    // less at the same periapsis).
    const double a1 = vin * vin / mu, a2 = vout * vout / mu;
    const double sin_half = std::sqrt(0.5 * (1.0 - cos_alpha));
    const double k = 1.0 / sin_half - 1.0;
    double lo = std::min(a1, a2) / k, hi = std::max(a1, a2) / k;
    double y = std::sqrt(a1 * a2) / k;
    for (int pass = 0; pass < 100; ++pass) {
        // With P = (y + a1)(y + a2): cos(t1 + t2) - cos alpha = g / P and
        // Newton's step is g P s1 s2 / (y (s1 + s2) (a1 (y + a2) s2 + a2 (y + a1) s1)),
        // one division a pass.
        const double s1 = std::sqrt(a1 * a1 + 2.0 * a1 * y), s2 = std::sqrt(a2 * a2 + 2.0 * a2 * y);
        const double e1 = y + a1, e2 = y + a2, P = e1 * e2;
        const double g = (s1 * s2 - y * y) - cos_alpha * P;
        if (g == 0.0) break;
        if (g > 0.0) lo = y; else hi = y;
        double next = y + g * P * s1 * s2 / (y * (s1 + s2) * (a1 * e2 * s2 + a2 * e1 * s1));
        // Outside the bracket: halve it on a log scale, as the bracket may
        // span orders of magnitude when one speed is far below the other.
        if (!(next >= lo && next <= hi)) next = std::sqrt(lo * hi);
        const double step = std::fabs(next - y);
        y = next;
        // Newton's error after a step of 1e-7 y is of order 1e-14 y.
        if (step <= 1e-7 * y) break;
    }
    out.rp = 1.0 / y;
    out.dv = periapsis_dv(vin, vout, out.rp, mu);
    return out;
}

Vec3 unpowered_flyby(const Vec3& vin_rel, const Vec3& v_body, double rp, double gamma, double mu) noexcept {
    const double v = norm(vin_rel);
    const double e = 1.0 + rp * v * v / mu;
    const double beta = 2.0 * std::asin(1.0 / e);
    const Vec3 ix = {vin_rel[0] / v, vin_rel[1] / v, vin_rel[2] / v};
    const double vb = norm(v_body);
    const Vec3 ub = {v_body[0] / vb, v_body[1] / vb, v_body[2] / vb};
    Vec3 iy = cross(ix, ub);
    const double ny = norm(iy);
    iy = {iy[0] / ny, iy[1] / ny, iy[2] / ny};
    const Vec3 iz = cross(ix, iy);
    const double cb = std::cos(beta), sb = std::sin(beta);
    const double cg = std::cos(gamma) * sb, sg = std::sin(gamma) * sb;
    Vec3 out;
    for (int k = 0; k < 3; ++k) out[k] = v * (cb * ix[k] + cg * iy[k] + sg * iz[k]);
    return out;
}

bool propagate(const Vec3& r, const Vec3& v, double dt, double mu, Vec3& r_out, Vec3& v_out) noexcept {
    const double r0 = norm(r), v2 = dot(v, v);
    if (!(r0 > 0.0) || !(mu > 0.0) || !std::isfinite(dt) || !std::isfinite(v2)) return false;
    const double sqmu = std::sqrt(mu);
    const double alpha = 2.0 / r0 - v2 / mu;  // 1/a
    const double sigma = dot(r, v) / sqmu;
    // Whole periods of an ellipse change nothing: keep the time within one.
    if (alpha > 0.0) {
        const double period = 2.0 * 3.14159265358979323846 / (sqmu * alpha * std::sqrt(alpha));
        dt = std::fmod(dt, period);
    }
    double chi = alpha > 0.0 ? sqmu * dt * alpha : sqmu * dt / r0;
    if (alpha < 0.0) {
        // A start of the right size on the hyperbola.
        const double a = 1.0 / alpha;
        const double s = dt > 0 ? 1.0 : -1.0;
        const double arg = -2.0 * mu * alpha * dt / (sigma * sqmu + s * std::sqrt(-mu * a) * (1.0 - r0 * alpha));
        if (arg > 0.0 && std::isfinite(arg)) chi = s * std::sqrt(-a) * std::log(arg);
    }
    double c2 = 0.5, c3 = 1.0 / 6.0, rr = r0;
    bool converged = false;
    double last = HUGE_VAL;
    for (int pass = 0; pass < 60; ++pass) {
        const double z = alpha * chi * chi;
        stumpff(z, c2, c3);
        const double chi2 = chi * chi;
        const double F = sigma * chi2 * c2 + (1.0 - alpha * r0) * chi2 * chi * c3 + r0 * chi - sqmu * dt;
        rr = sigma * chi * (1.0 - z * c3) + (1.0 - alpha * r0) * chi2 * c2 + r0;
        const double F2 = sigma * (1.0 - z * c2) + (1.0 - alpha * r0) * chi * (1.0 - z * c3);
        // Laguerre's step: it converges from far starts where Newton's may not.
        const double n = 5.0;
        const double disc = std::sqrt(std::fabs((n - 1.0) * (n - 1.0) * rr * rr - n * (n - 1.0) * F * F2));
        const double step = n * F / (rr + (rr >= 0.0 ? disc : -disc));
        chi -= step;
        last = std::fabs(step);
        if (last <= 1e-14 * std::fabs(chi) + 1e-300 || F == 0.0) {
            converged = true;
            break;
        }
    }
    // Rounding may keep the last steps just above the tolerance.
    if (!converged && !(last <= 1e-10 * std::fabs(chi) + 1e-12)) return false;
    const double z = alpha * chi * chi;
    stumpff(z, c2, c3);
    const double chi2 = chi * chi;
    const double f = 1.0 - chi2 / r0 * c2;
    const double g = dt - chi2 * chi / sqmu * c3;
    for (int k = 0; k < 3; ++k) r_out[k] = f * r[k] + g * v[k];
    const double r1 = norm(r_out);
    const double fdot = sqmu / (r1 * r0) * chi * (z * c3 - 1.0);
    const double gdot = 1.0 - chi2 / r1 * c2;
    for (int k = 0; k < 3; ++k) v_out[k] = fdot * r[k] + gdot * v[k];
    return std::isfinite(r1) && std::isfinite(v_out[0] + v_out[1] + v_out[2]);
}

}  // namespace zelk::mga
