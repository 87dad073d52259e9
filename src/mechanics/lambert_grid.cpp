#include "mechanics/lambert_grid.hpp"

#include <cmath>
#include <limits>

namespace zelk {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Within this distance of x = 1 (zero revolutions only) the time comes from
// Battin's series instead of Lancaster's expression, which loses digits to
// cancellation there.
constexpr double kBattinRange = 0.01;
constexpr int kMaxPasses = 16;
constexpr double kStepTolerance = 1e-5;

using Geometry = LambertTriangle;

inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bool geometry(Geometry& g, const Vec3& r1, const Vec3& r2, double tof, double mu, LambertWay way) {
    if (!(tof > 0.0) || !(mu > 0.0) || !std::isfinite(tof) || !std::isfinite(mu)) return false;
    g.R1 = std::sqrt(dot(r1, r1));
    g.R2 = std::sqrt(dot(r2, r2));
    if (!(g.R1 > 0.0) || !(g.R2 > 0.0) || !std::isfinite(g.R1) || !std::isfinite(g.R2)) return false;
    const Vec3 chord = {r2[0] - r1[0], r2[1] - r1[1], r2[2] - r1[2]};
    g.c = std::sqrt(dot(chord, chord));
    g.s = 0.5 * (g.R1 + g.R2 + g.c);
    g.iR1 = 1.0 / g.R1;
    g.iR2 = 1.0 / g.R2;
    g.ic = 1.0 / g.c;
    for (int k = 0; k < 3; ++k) {
        g.ir1[k] = r1[k] * g.iR1;
        g.ir2[k] = r2[k] * g.iR2;
    }
    Vec3 ih = cross(g.ir1, g.ir2);
    const double sine = std::sqrt(dot(ih, ih));
    if (!(sine > 0.0)) return false;  // parallel or opposite: no plane
    const double isine = 1.0 / sine;
    for (double& v : ih) v *= isine;
    // lambda = sqrt(r1 r2) cos(theta/2) / s, with |ir1 + ir2| = 2 cos(theta/2):
    // accurate also near 180 degrees, where 1 - c/s cancels.
    const Vec3 bisector = {g.ir1[0] + g.ir2[0], g.ir1[1] + g.ir2[1], g.ir1[2] + g.ir2[2]};
    const double is = 1.0 / g.s;
    g.lambda = std::sqrt(g.R1 * g.R2 * dot(bisector, bisector)) * (0.5 * is);
    if (g.lambda > 1.0) g.lambda = 1.0;
    g.lambda2 = g.lambda * g.lambda;
    g.omega = g.c * is;
    if (way == LambertWay::Long) {
        g.lambda = -g.lambda;
        g.it1 = cross(g.ir1, ih);
        g.it2 = cross(g.ir2, ih);
    } else {
        g.it1 = cross(ih, g.ir1);
        g.it2 = cross(ih, g.ir2);
    }
    g.T = std::sqrt(2.0 * mu * is * is * is) * tof;
    return std::isfinite(g.T) && g.T > 0.0;
}

// The normalised time and its first three derivatives at x.
struct Time {
    double T, d1, d2, d3;
};

// Battin's form near x = 1, zero revolutions:
//   T = (2/3) eta^3 F(S) + 2 lambda eta, eta = y - lambda x,
//   S = (1 - lambda - x eta) / 2, F = 2F1(3, 1; 5/2; S),
// differentiated term by term.
Time time_battin(double x, double lam, double lam2, double omega) {
    const double y = std::sqrt(omega + lam2 * x * x);
    const double iy = 1.0 / y, iy2 = iy * iy;
    const double y1 = lam2 * x * iy;
    const double y2 = lam2 * omega * iy * iy2;
    const double y3 = -3.0 * lam2 * lam2 * omega * x * iy * iy2 * iy2;
    const double eta = y - lam * x, e1 = y1 - lam, e2 = y2, e3 = y3;
    const double S = 0.5 * (1.0 - lam - x * eta);
    const double S1 = -0.5 * (eta + x * e1);
    const double S2 = -0.5 * (2.0 * e1 + x * e2);
    const double S3 = -0.5 * (3.0 * e2 + x * e3);
    // F and its derivatives: sum of c_n S^n with c_0 = 1 and
    // c_{n+1} = c_n (n + 3) / (n + 5/2); the powers are kept apart so that
    // S = 0 needs no division.
    double F = 1.0, F1 = 0.0, F2 = 0.0, F3 = 0.0;
    double cn = 1.0;
    double p0 = 1.0, p1 = 0.0, p2 = 0.0, p3 = 0.0;  // S^n, S^(n-1), S^(n-2), S^(n-3)
    for (int n = 1; n < 80; ++n) {
        cn *= (n + 2.0) / (n + 1.5);
        p3 = p2;
        p2 = p1;
        p1 = p0;
        p0 *= S;
        if (n == 1) p1 = 1.0;
        if (n == 2) p2 = 1.0;
        if (n == 3) p3 = 1.0;
        const double dn = n;
        F += cn * p0;
        F1 += dn * cn * p1;
        F2 += dn * (dn - 1.0) * cn * p2;
        F3 += dn * (dn - 1.0) * (dn - 2.0) * cn * p3;
        if (n > 4 && std::fabs(cn * p0) < 1e-19) break;
    }
    const double G = F, G1 = F1 * S1, G2 = F2 * S1 * S1 + F1 * S2,
                 G3 = F3 * S1 * S1 * S1 + 3.0 * F2 * S1 * S2 + F1 * S3;
    const double u = eta * eta * eta, u1 = 3.0 * eta * eta * e1, u2 = 6.0 * eta * e1 * e1 + 3.0 * eta * eta * e2,
                 u3 = 6.0 * e1 * e1 * e1 + 18.0 * eta * e1 * e2 + 3.0 * eta * eta * e3;
    constexpr double K = 2.0 / 3.0;
    Time t;
    t.T = K * u * G + 2.0 * lam * eta;
    t.d1 = K * (u1 * G + u * G1) + 2.0 * lam * e1;
    t.d2 = K * (u2 * G + 2.0 * u1 * G1 + u * G2) + 2.0 * lam * e2;
    t.d3 = K * (u3 * G + 3.0 * u2 * G1 + 3.0 * u1 * G2 + u * G3) + 2.0 * lam * e3;
    return t;
}

// Lancaster's form, with E = x^2 - 1, z = sqrt|E|, y = sqrt(1 + lambda^2 E):
//   T = (x - lambda y - d / z) / E,
//   d = psi + revs pi, cos psi = x y - lambda E, sin psi = z (y - lambda x)
//                                                      (ellipse),
//   d = ln(z (y - lambda x) + x y - lambda E)          (hyperbola),
// and the derivatives of the paper's eq. (22).
Time time_lancaster(double x, double lam, double lam2, double omega, int revs) {
    const double E = (x - 1.0) * (x + 1.0);
    const double y = std::sqrt(omega + lam2 * x * x);
    const double z = std::sqrt(std::fabs(E));
    const double f = z * (y - lam * x), g = x * y - lam * E;
    double d;
    if (E < 0.0) {
        // f^2 + g^2 = 1: whichever of acos and asin is well conditioned.
        const double psi = std::fabs(g) < 0.7 ? std::acos(g) : g > 0.0 ? std::asin(f) : kPi - std::asin(f);
        d = psi + revs * kPi;
    } else {
        d = std::log(f + g);
    }
    const double iE = 1.0 / E, iy = 1.0 / y, iy2 = iy * iy, lam3 = lam2 * lam;
    Time t;
    t.T = (x - lam * y - d / z) * iE;
    t.d1 = -(3.0 * t.T * x - 2.0 + 2.0 * lam3 * x * iy) * iE;
    t.d2 = -(3.0 * t.T + 5.0 * x * t.d1 + 2.0 * omega * lam3 * iy * iy2) * iE;
    t.d3 = -(7.0 * x * t.d2 + 8.0 * t.d1 - 6.0 * omega * lam3 * lam2 * x * iy * iy2 * iy2) * iE;
    return t;
}

inline Time time_at(double x, double lam, double lam2, double omega, int revs) {
    if (revs == 0 && std::fabs(x - 1.0) < kBattinRange) return time_battin(x, lam, lam2, omega);
    return time_lancaster(x, lam, lam2, omega, revs);
}

// Householder's step for T(x) = T.
inline double householder(const Time& t, double T, double x) {
    const double f = t.T - T, f1 = t.d1, f2 = t.d2, f3 = t.d3;
    return x - f * (f1 * f1 - 0.5 * f * f2) / (f1 * (f1 * f1 - f * f2) + f3 * f * f / 6.0);
}

// The root of T(x) = T in the bracket (lo, hi) from x0, T decreasing
// (slope -1) or increasing (+1) there. A step that leaves the bracket is
// replaced by bisection (or, towards an open upper end, by a growing step).
// Once a Householder step is below kStepTolerance the iterate is within its
// fourth power of the root: that step is the last. Returns false without
// convergence.
bool iterate(double& x, int& passes, double x0, double lo, double hi, int slope, const Geometry& g, int revs) {
    x = x0;
    for (passes = 1; passes <= kMaxPasses; ++passes) {
        const Time t = time_at(x, g.lambda, g.lambda2, g.omega, revs);
        const double f = t.T - g.T;
        if (f == 0.0) return true;
        if ((f > 0.0) == (slope < 0)) lo = x;
        else hi = x;
        const double next = householder(t, g.T, x);
        // A last step may round onto the end of the bracket: accept it.
        if (std::fabs(next - x) <= kStepTolerance * (1.0 + std::fabs(x))) {
            x = next;
            return true;
        }
        if (next > lo && next < hi) x = next;
        else x = hi < kInf ? 0.5 * (lo + hi) : x + 2.0 * (1.0 + std::fabs(x));
    }
    return false;
}

// x of the least time of revs >= 1 revolutions: dT/dx = 0, by Halley's
// method on dT/dx within (0, 1), where it rises from -2 at 0 to +infinity.
bool least_time(double& x, const Geometry& g, int revs) {
    double lo = 0.0, hi = 1.0;
    x = 0.0;
    for (int pass = 0; pass < 30; ++pass) {
        const Time t = time_lancaster(x, g.lambda, g.lambda2, g.omega, revs);
        if (t.d1 < 0.0) lo = x;
        else hi = x;
        const double next = x - 2.0 * t.d1 * t.d2 / (2.0 * t.d2 * t.d2 - t.d1 * t.d3);
        if (std::fabs(next - x) <= 1e-13) {
            x = next;
            return true;
        }
        x = next > lo && next < hi ? next : 0.5 * (lo + hi);
    }
    return false;
}

// The x of the solution, or false; the least time of revs revolutions
// from `least` when it holds them, else found and kept there.
bool solve_x(double& x, int& passes, bool& below_least_time, const Geometry& g, int revs, int branch,
             LambertTransfer::LeastTime& least) {
    const double lam = g.lambda, T = g.T;
    if (revs == 0) {
        const double T00 = std::acos(lam) + lam * std::sqrt(g.omega);  // T(0)
        const double T1 = 2.0 / 3.0 * (1.0 - g.lambda2 * lam);         // T(1), the parabola
        double x0;
        if (T >= T00) x0 = std::exp(2.0 / 3.0 * std::log(T00 / T)) - 1.0;
        else if (T < T1) x0 = 2.5 * T1 / T * (T1 - T) / (1.0 - g.lambda2 * g.lambda2 * lam) + 1.0;
        else x0 = std::exp(0.6931471805599453 * std::log(T / T00) / std::log(T1 / T00)) - 1.0;
        if (!(x0 > -1.0)) x0 = -0.5;
        return iterate(x, passes, x0, -1.0, kInf, -1, g, revs);
    }
    if (branch != 1 && branch != 2) return false;
    // No time below revs pi reaches revs revolutions (T(x) >= revs pi at
    // lambda = 1, and T grows as lambda falls).
    const double Mpi = revs * kPi;
    if (T < Mpi) {
        below_least_time = true;
        return false;
    }
    const double T0 = std::acos(lam) + lam * std::sqrt(g.omega) + Mpi;  // T(0)
    double lo, hi;
    if (T >= T0) {
        // T(0) <= T: the smaller root at x <= 0, the larger beyond the least
        // time, which lies right of 0.
        if (branch == 1) lo = -1.0, hi = 0.0;
        else lo = 0.0, hi = 1.0;
        if (T == T0 && branch == 1) {
            x = 0.0;
            passes = 0;
            return true;
        }
    } else {
        if (least.revs != revs) {
            least.revs = revs;
            least.ok = least_time(least.x, g, revs);
            if (least.ok) least.T = time_lancaster(least.x, lam, g.lambda2, g.omega, revs).T;
        }
        if (!least.ok) return false;
        const double xm = least.x, Tm = least.T;
        if (Tm > T) {
            below_least_time = true;
            return false;
        }
        if (branch == 1) lo = 0.0, hi = xm;
        else lo = xm, hi = 1.0;
    }
    // The paper's starting values for the two solutions.
    double x0;
    if (branch == 1) {
        const double q = std::pow((Mpi + kPi) / (8.0 * T), 2.0 / 3.0);
        x0 = (q - 1.0) / (q + 1.0);
    } else {
        const double q = std::pow(8.0 * T / Mpi, 2.0 / 3.0);
        x0 = (q - 1.0) / (q + 1.0);
    }
    if (!(x0 > lo && x0 < hi)) x0 = 0.5 * (lo + hi);
    return iterate(x, passes, x0, lo, hi, branch == 1 ? -1 : 1, g, revs);
}

LambertSolution velocities(const Geometry& g, double x, double mu) {
    LambertSolution r;
    const double lam = g.lambda;
    const double y = std::sqrt(g.omega + g.lambda2 * x * x);
    const double gamma = std::sqrt(0.5 * mu * g.s);
    const double rho = (g.R1 - g.R2) * g.ic;
    const double sigma = std::sqrt((1.0 - rho) * (1.0 + rho));
    const double a = lam * y - x, b = lam * y + x;
    const double vr1 = gamma * (a - rho * b) * g.iR1;
    const double vr2 = -gamma * (a + rho * b) * g.iR2;
    const double vt = gamma * sigma * (y + lam * x);
    const double vt1 = vt * g.iR1, vt2 = vt * g.iR2;
    for (int k = 0; k < 3; ++k) {
        r.v1[k] = vr1 * g.ir1[k] + vt1 * g.it1[k];
        r.v2[k] = vr2 * g.ir2[k] + vt2 * g.it2[k];
    }
    r.ok = std::isfinite(r.v1[0]) && std::isfinite(r.v1[1]) && std::isfinite(r.v1[2]) && std::isfinite(r.v2[0]) &&
           std::isfinite(r.v2[1]) && std::isfinite(r.v2[2]);
    if (!r.ok) r = LambertSolution{};
    return r;
}

LambertSolution solve_transfer(const Geometry& g, double mu, int revs, int branch, LambertTransfer::LeastTime& least) {
    double x;
    int passes = 0;
    bool below = false;
    if (!solve_x(x, passes, below, g, revs, branch, least)) {
        LambertSolution none;
        none.below_least_time = below;
        return none;
    }
    LambertSolution r = velocities(g, x, mu);
    if (r.ok) r.iterations = passes;
    return r;
}

}  // namespace

LambertSolution lambert_way(const Vec3& r1, const Vec3& r2, double tof, double mu, int revs, int branch,
                            LambertWay way) noexcept {
    Geometry g;
    if (revs < 0 || !geometry(g, r1, r2, tof, mu, way)) return {};
    LambertTransfer::LeastTime least;
    return solve_transfer(g, mu, revs, branch, least);
}

LambertTransfer::LambertTransfer(const Vec3& r1, const Vec3& r2, double tof, double mu, LambertWay way) noexcept
    : g_{}, mu_(mu), ok_(geometry(g_, r1, r2, tof, mu, way)) {}

LambertSolution LambertTransfer::solve(int revs, int branch) noexcept {
    if (revs < 0 || !ok_) return {};
    return solve_transfer(g_, mu_, revs, branch, least_);
}

LambertSolution lambert(const Vec3& r1, const Vec3& r2, double tof, double mu, int revs, int branch,
                        bool prograde) noexcept {
    // The short way is prograde when r1 x r2 points to +z (or lies in the
    // xy plane).
    const double hz = r1[0] * r2[1] - r1[1] * r2[0];
    const bool short_way = (hz >= 0.0) == prograde;
    return lambert_way(r1, r2, tof, mu, revs, branch, short_way ? LambertWay::Short : LambertWay::Long);
}

LambertShape lambert_shape(const Vec3& r1, const Vec3& r2, double tof, double mu, LambertWay way) noexcept {
    Geometry g;
    if (!geometry(g, r1, r2, tof, mu, way)) return {};
    return {g.lambda, g.T, true};
}

double lambert_time_slope(double x, double lambda, int revs) noexcept {
    const double lambda2 = lambda * lambda;
    return time_at(x, lambda, lambda2, 1.0 - lambda2, revs).d1;
}

}  // namespace zelk
