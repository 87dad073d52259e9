#include "mechanics/lambert.hpp"

#include <cmath>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "mechanics/conic.hpp"

namespace zelk {
namespace {

// Previous residual before the first Newton pass (1e20 in single precision).
constexpr double kRelStart = 1.0000000200408773e+20;
// A stalled iteration is accepted at this residual (rounding-noise floor).
constexpr double kRelStalled = 1e-11;
// Passes allowed in all when the first 25 neither converge nor stall.
constexpr int kExtraPassLimit = 100;

// The series region about the parabola, |1 - x| <= kSeriesBand with no
// revolutions. At its edge the closed form has lost some 20 to 150 units
// in the last place of T (more for lambda near 1); inside it the series
// needs at most about 25 terms.
constexpr double kSeriesBand = 0.1;
constexpr int kSeriesTerms = 60;

// A chord below sqrt(r1 r2)/4 is taken from h2: the cosine form has lost
// about r1 r2 / c^2 units in the last place of c^2 (8 units of c there).
constexpr double kShortChord2 = 1.0 / 16.0;
// p = a (1 - e^2) from e cos E1, e sin E1 loses about 1/(1 - e^2) units in
// the last place; below this |1 - e^2| the conic is taken from the
// solution.
constexpr double kNearRectilinear = 1.0 / 2048.0;

// Where (lambda x)^2 > kCancelling (1 - lambda^2) the closed form in its
// plain terms has lost more than 2e6 units in the last place (for a
// hyperbola faster than some thousand times the escape speed, x ~ 1e9, all
// of them).
constexpr double kCancelling = 0x1p20;

inline bool on_series(const LambertGeometry& g, double x) { return std::fabs(1.0 - x) <= kSeriesBand && g.rn == 0.0; }

// T and dT/dE from the series about the parabola. The factors
// 1 - lambda^(2j+3) are formed as (1 - lambda) + lambda (1 - lambda^(2j+2))
// with 1 - lambda^(2k+2) = (1 - lambda^2) + lambda^2 (1 - lambda^(2k)), so
// that nothing cancels as lambda -> 1; for lambda < 0 they exceed 1.
void series_time(const LambertGeometry& g, double E, double& t, double& dtde) {
    const double lam = g.lam;
    const double oml = lam >= 0.0 ? g.omlam2 / (1.0 + lam) : 1.0 - lam;  // 1 - lambda
    double G = 0.0;                                                      // 1 - lambda^(2j)
    double pw = 1.0;                                                     // lambda^(2j), for lambda < 0
    double cj = 1.0;                                                     // (-1)^j c_j E^j
    double cjm1 = 0.0;                                                   // (-1)^j c_j E^(j-1), for the slope
    double sum = 0.0, dsum = 0.0;
    for (int j = 0; j < kSeriesTerms; ++j) {
        G = g.omlam2 + g.lam2 * G;
        pw = pw * g.lam2;
        const double D = lam >= 0.0 ? oml + lam * G : 1.0 - lam * pw;
        const double inv = 1.0 / (2.0 * j + 3.0);
        const double term = cj * inv * D;
        sum += term;
        if (j > 0) dsum += static_cast<double>(j) * cjm1 * inv * D;
        if (std::fabs(term) <= 0x1p-56 * std::fabs(sum)) break;
        const double r = (2.0 * j + 1.0) / (2.0 * j + 2.0);
        cjm1 = -cj * r;
        cj = -cj * r * E;
    }
    t = 4.0 * sum;
    dtde = 4.0 * dsum;
}

inline double ttlm(const LambertGeometry& w, double x, LambertTerms& k) {
    const double E = x * x - 1.0;
    k.E = E;
    if (on_series(w, x)) {
        double t;
        series_time(w, E, t, k.dtde);
        return t;
    }
    const double z = std::sqrt(std::fabs(E));
    k.z = z;
    const double lx = w.lam * x;
    if (!w.short_chord && !(lx > 0.0 && lx * lx > kCancelling * w.omlam2)) {
        const double y = std::sqrt(1.0 + w.lam2 * E);
        k.y = y;
        const double f = z * (y - w.lam * x);
        const double g = x * y - w.lam * E;
        double d;
        if (E >= 0.0) {
            d = std::log(f + g);
        } else {
            d = std::atan2(f, g);
            if (d < 0.0) d = d + PI;
            d = w.rn * PI + d;
        }
        k.d = d;
        return 2.0 * (x - w.lam * y - d / z) / E;
    }
    // Short chord (lambda^2 close to 1) or lambda x large: y - lambda x,
    // x - lambda y and g = x y - lambda E = lambda + x (y - lambda x) are
    // differences of nearly equal terms when lambda x > 0, losing about
    // 2 (lambda x)^2 / (1 - lambda^2) units; they are formed from
    // 1 - lambda^2.
    const double y = std::sqrt(w.omlam2 + w.lam2 * x * x);
    k.y = y;
    const double ymlx = lx > 0.0 ? w.omlam2 / (y + lx) : y - lx;
    const double xmly = lx > 0.0 ? w.omlam2 * ((1.0 + w.lam2) * x * x - w.lam2) / (x + w.lam * y) : x - w.lam * y;
    const double f = z * ymlx;
    const double g = w.lam + x * ymlx;
    double d;
    if (E >= 0.0) {
        const double oml = w.lam >= 0.0 ? w.omlam2 / (1.0 + w.lam) : 1.0 - w.lam;
        d = std::log1p((z + x) * ymlx - oml);  // ln(f + g), f + g - 1 formed directly
    } else {
        d = std::atan2(f, g);
        if (d < 0.0) d = d + PI;
        d = w.rn * PI + d;
    }
    k.d = d;
    return 2.0 * (xmly - d / z) / E;
}

inline double dtdxlm(const LambertGeometry& w, double x, double t, const LambertTerms& k) {
    if (on_series(w, x)) return 2.0 * x * k.dtde;
    return -(3.0 * x * t - 4.0 + 4.0 * w.lam3 * x / k.y) / k.E;
}

void zero_result(double result[3]) {
    result[0] = 0.0;
    result[1] = 0.0;
    result[2] = 0.0;
}

// The root of a zero-revolution problem by bisection on the decreasing
// T(x), taking Newton's step whenever it stays inside the bracket: for a
// problem whose residual Newton's method could not bring below the rounding
// noise of T. Ends when the bracket is a few units of x wide.
double bisect_root(const LambertGeometry& g, double T, double tp, bool tr) {
    double lo = -1.0, hi = 1.0;  // T(lo) > T >= T(hi)
    if (T < tp) {
        lo = 1.0;
        hi = 2.0;
        LambertTerms k;
        while (ttlm(g, hi, k) > T && hi < 1e300) {
            lo = hi;
            hi = 2.0 * hi;
        }
    }
    double x = 0.5 * (lo + hi);
    double best_x = x, best = HUGE_VAL;
    for (int pass = 0; pass < 300; ++pass) {
        LambertTerms k;
        const double tx = ttlm(g, x, k);
        if (tr) [[unlikely]]
            trace_values("x", x, "tx", tx);
        const double rel = std::fabs(tx - T) / tx;
        if (rel < best) {
            best = rel;
            best_x = x;
        }
        if (tx == T) break;
        // (A NaN, where the closed form breaks down for a huge x, counts as
        // a time below T.)
        if (tx > T) lo = x;
        else hi = x;
        if (hi - lo <= 4.0 * std::fmax(std::fabs(lo), std::fabs(hi)) * 0x1p-53) break;
        const double dtdx = dtdxlm(g, x, tx, k);
        double xn = x - (tx - T) / dtdx;
        if (!(xn > lo && xn < hi)) xn = 0.5 * (lo + hi);
        if (xn == x) break;
        x = xn;
    }
    return best_x;
}

// The conic from the solution itself (LAMBRT Note 4). With rho = (r1 -
// r2)/c, sigma^2 = 1 - rho^2 = h2/c^2 and gamma = sqrt(gm s/2), the
// velocity at r1 has the radial component gamma ((lambda y - x) - rho
// (lambda y + x))/r1 and the transverse component gamma sigma (y + lambda
// x)/r1 (Izzo, Celestial Mechanics 121, 2015), so that
//   p = (s/2) sigma^2 (y + lambda x)^2,       1 - e^2 = p/a = 2 p (1 - x^2)/s,
//   e cos nu1 = p/r1 - 1,                      e sin nu1 = sqrt(p s/2) B / r1,
//   e cos E1 = 1 - r1/a,                       e sin E1 = sqrt(1 - x^2) B,
// with B = lambda y (1 - rho) - x (1 + rho); 1 - rho, 1 + rho, y and
// y + lambda x are formed so that none of them cancels.
bool conic_from_solution(LambertConic& k, const LambertGeometry& g, double x, double c, double s, double r1, double r2,
                         double h2) {
    const double omx2 = (1.0 - x) * (1.0 + x);
    const double y = std::sqrt(g.omlam2 + g.lam2 * x * x);
    const double lx = g.lam * x;
    const double ypl = lx >= 0.0 ? y + lx : g.omlam2 / (y - lx);
    const double dr = r1 - r2;
    double opr, omr;
    if (dr >= 0.0) {
        opr = (c + dr) / c;
        omr = h2 / (c * (c + dr));
    } else {
        omr = (c - dr) / c;
        opr = h2 / (c * (c - dr));
    }
    const double B = g.lam * y * omr - x * opr;
    const double q = ypl / c;
    const double p = 0.5 * s * h2 * q * q;
    if (!(p > 0.0 && p < HUGE_VAL)) return false;
    const double ome2 = h2 * q * q * omx2;
    const double X1 = 1.0 - 2.0 * r1 * omx2 / s;
    const double Y1 = std::sqrt(std::fabs(omx2)) * B;
    // Near 1 from 1 - e^2; a nearly circular orbit from e cos E1, e sin E1.
    double e = ome2 < 0.5 ? std::sqrt(1.0 - ome2) : std::sqrt(X1 * X1 + Y1 * Y1);
    bool moved = false;
    if (e == 1.0) {
        // The conic cannot be held with e = 1: the nearest ellipse, where
        // Kepler's equation keeps its digits (as good a neighbour of the
        // solution as the nearest hyperbola).
        e = 1.0 - 0x1p-53;
        moved = true;
    }
    const double a = moved ? p / ((1.0 - e) * (1.0 + e)) : s / (2.0 * omx2);
    const double nu1 = std::atan2(0.5 * s * std::sqrt(h2) * q * B / r1, p / r1 - 1.0);
    const double anomaly1 = omx2 > 0.0 ? std::atan2(Y1, X1) : std::asinh(Y1 / e);
    // Beyond the range of doubles (a hyperbola so fast that a underflows).
    if (!(a != 0.0 && std::fabs(a) < HUGE_VAL && e < HUGE_VAL && std::fabs(nu1) <= PI &&
          std::fabs(anomaly1) < HUGE_VAL))
        return false;
    k.from_solution = true;
    k.p = p;
    k.e = e;
    k.a = a;
    k.nu1 = nu1;
    k.anomaly1 = anomaly1;
    return true;
}

// Whether |1 - e^2| = h2 ((y + lambda x)/c)^2 |1 - x^2| < kNearRectilinear.
bool near_rectilinear(const LambertGeometry& g, double x, double c, double h2) {
    const double y = std::sqrt(g.omlam2 + g.lam2 * x * x);
    const double lx = g.lam * x;
    const double q = (lx >= 0.0 ? y + lx : g.omlam2 / (y - lx)) / c;
    return h2 * q * q * std::fabs((1.0 - x) * (1.0 + x)) < kNearRectilinear;
}

bool solve(LambertConic& out, const LambertPoints& pts, double tf, std::int32_t nrev, double gm) {
    const double r1 = pts.r1, r2 = pts.r2, theta = pts.theta;
    bool tr;
    BTRACE(tr, "lambrt");
    if (tr) [[unlikely]]
        trace_values("r1, r2, theta, tf, nrev, gm", r1, r2, theta, tf, nrev, gm);

    if (gm <= 0.0) ERROUT(" Lambrt error: gm=0");
    if (r1 <= 0.0 || r2 <= 0.0) ERROUT(" Lambrt error: r1 or r2=0");
    if (tf <= 0.0) ERROUT(" Lambrt error: tf<=0");

    out = LambertConic{};
    double c, s;
    const LambertGeometry w = lambert_geometry(pts, nrev, &c, &s);
    // |nrev| in 64 bits: the most negative 32-bit count has no 32-bit negation.
    const std::int64_t n = nrev < 0 ? -static_cast<std::int64_t>(nrev) : nrev;
    const double T = 2.0 * tf * std::sqrt(2.0 * gm / s) / s;
    const double tp = w.short_chord
                          ? (4.0 / 3.0) * ((w.lam >= 0.0 ? w.omlam2 / (1.0 + w.lam) : 1.0 - w.lam) + w.lam * w.omlam2)
                          : (4.0 / 3.0) * (1.0 - w.lam3);
    LambertTerms k;

    // Starting value, and for several revolutions whether T is reachable.
    double x;
    bool reachable = true;
    if (n == 0) {
        x = T < tp ? 1.5 : 0.0;
    } else {
        if (T < TWOPI * w.rn) {
            reachable = false;
        } else if (T <= TWOPI * (w.rn + 1.0)) {
            const double t0 = 2.0 * (w.rn * PI + std::acos(w.lam) + w.lam * std::sqrt(1.0 - w.lam2));
            if (t0 >= T) {
                // Secant search for dT/dx = 0, the least time of N revolutions.
                double xa = 0.0;
                double da = dtdxlm(w, xa, ttlm(w, xa, k), k);
                double xb = 0.1;
                double tb = 0.0;
                for (int pass = 0; pass < 25; ++pass) {
                    tb = ttlm(w, xb, k);
                    if (tb <= T) break;
                    const double db = dtdxlm(w, xb, tb, k);
                    if (std::fabs(db) <= 1e-17) break;
                    const double num = db * xa - da * xb;
                    if (num / 1e308 > db - da) break;
                    const double xnew = num / (db - da);
                    if (std::fabs(xb - xnew) < std::fabs(xnew - xa)) {
                        xa = xb;
                        da = db;
                    }
                    xb = xnew;
                }
                if (tb > T) reachable = false;
            }
        }
        x = nrev > 0 ? 1.0 / (2.0 * w.rn + 1.0) : 0.0;
    }
    if (!reachable) {
        if (tr) [[unlikely]]
            trace_record(" too many revs");
        FTRACE(tr, "lambrt");
        return false;
    }

    // Newton iteration on x. Evaluations 1 to 24 may converge; the 25th
    // counts as a failure.
    double rel_prev = kRelStart;
    double best_x = x;
    double best_rel = HUGE_VAL;
    int pass = 1;
    int limit = 25;
    bool converged = false;
    for (;; ++pass) {
        if (pass > limit) {
            // Not converged in 25 passes and no usable best iterate: a start
            // far from the root (x0 = 0 can send Newton's step next to x =
            // -1, from where it climbs back slowly) gets more passes.
            if (limit == 25 && best_rel > kRelStalled) {
                limit = kExtraPassLimit;
            } else {
                break;
            }
        }
        const double tx = ttlm(w, x, k);
        if (tr) [[unlikely]]
            trace_values("x", x, "tx", tx);
        const double dt = tx - T;
        const double rel = std::fabs(dt) / tx;
        if (rel < best_rel) {
            best_rel = rel;
            best_x = x;
        }
        if (rel <= 1e-17 || (rel < 1e-14 && !(rel < rel_prev))) {
            converged = true;
            break;
        }
        rel_prev = rel;
        const double dtdx = dtdxlm(w, x, tx, k);
        if (tr) [[unlikely]]
            trace_values("dtdx", dtdx);
        double xnew = x - dt / dtdx;
        if (xnew <= -1.0) xnew = (x - 2.0) / 3.0;
        if (n > 0 && xnew >= 1.0) xnew = (x + 1.0) / 2.0;
        x = xnew;
    }
    // Within the first 24 evaluations the converged x stands. When the pass
    // limit is reached (convergence on the 25th evaluation counts as
    // reaching it), the residual may have stalled in the rounding noise of
    // T: the best iterate is then as good as the data allow. Past the limit
    // only the extra passes above can converge. A zero-revolution problem
    // has a root whatever T is, and bisection finds it.
    const bool at_limit = pass == 25 || (!converged && limit == 25);
    if (at_limit || !converged) {
        if (best_rel <= kRelStalled) {
            x = best_x;
        } else if (n == 0) {
            x = bisect_root(w, T, tp, tr);
        } else {
            if (tr) [[unlikely]]
                trace_record(" failed to converge");
            FTRACE(tr, "lambrt");
            return false;
        }
    }

    const double E = x * x - 1.0;
    if (tr) [[unlikely]] {
        const double y = std::sqrt(1.0 + w.lam2 * E);
        const double z = std::sqrt(std::fabs(E));
        trace_values("e", E, "y", y, "z", z, "f", z * (y - w.lam * x), "g", x * y - w.lam * E);
    }
    bool solved = false;
    const bool exact = w.short_chord || on_series(w, x) || near_rectilinear(w, x, c, pts.h2);
    if (!exact && x != 1.0) {
        // The conic from e cos E1 and e sin E1, as it has always been taken
        // away from the parabola and from small angles.
        const double y = std::sqrt(1.0 + w.lam2 * E);
        const double a = s / (2.0 * (1.0 - x * x));
        const double Y1 = std::sqrt(2.0 * s / std::fabs(a)) * (w.lam * y * (s - r1) - x * (s - r2)) / c;
        const double X1 = 1.0 - r1 / a;
        double e = 1.0;
        double anomaly = 0.0;
        if (a > 0.0) {
            e = std::sqrt(X1 * X1 + Y1 * Y1);
            anomaly = std::atan2(Y1, X1);
        } else if (std::fabs(X1) > std::fabs(Y1)) {
            e = std::sqrt(X1 * X1 - Y1 * Y1);
            anomaly = 0.5 * std::log((1.0 + Y1 / X1) / (1.0 - Y1 / X1));
        }
        if (e != 1.0 && (a > 0.0) == (e < 1.0)) {
            out.a = a;
            out.e = e;
            out.nu1 = KEPLER("true", e, anomaly, "ecc");
            solved = true;
        }
    }
    // Also where that form has no answer: for a very fast hyperbola e cosh F1
    // and e sinh F1 are nearly equal and their squares cancel to e = 1.
    if (!solved) solved = conic_from_solution(out, w, x, c, s, r1, r2, pts.h2);
    if (!solved) {
        out = LambertConic{};
        if (tr) [[unlikely]]
            trace_record(" parabolic");
    }
    FTRACE(tr, "lambrt");
    return solved;
}

}  // namespace

LambertPoints lambert_points(double r1, double r2, double theta) {
    LambertPoints p;
    p.r1 = r1;
    p.r2 = r2;
    p.theta = theta;
    const double half = std::sin(0.5 * theta);
    p.h2 = 4.0 * r1 * r2 * half * half;
    return p;
}

LambertGeometry lambert_geometry(const LambertPoints& pts, std::int32_t nrev, double* chord, double* semiperimeter) {
    const double r1 = pts.r1, r2 = pts.r2, theta = pts.theta;
    const double c2 = std::fabs(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * std::cos(theta));
    LambertGeometry w;
    w.short_chord = c2 < kShortChord2 * r1 * r2;
    const double c = w.short_chord ? std::sqrt((r1 - r2) * (r1 - r2) + pts.h2) : std::sqrt(c2);
    const double s = (r1 + r2 + c) / 2.0;
    w.lam2 = 1.0 - c / s;
    w.omlam2 = c / s;
    w.lam = std::sqrt(w.lam2);
    if (!(theta >= 0.0 && theta <= PI)) w.lam = -w.lam;
    w.lam3 = w.lam2 * w.lam;
    w.lam5 = w.lam3 * w.lam2;
    const std::int64_t n = nrev < 0 ? -static_cast<std::int64_t>(nrev) : nrev;
    w.rn = static_cast<double>(n);
    if (chord) *chord = c;
    if (semiperimeter) *semiperimeter = s;
    return w;
}

double TTLM(const LambertGeometry& g, double x, LambertTerms& terms) { return ttlm(g, x, terms); }

double TTLM(const LambertGeometry& g, double x) {
    LambertTerms k;
    return ttlm(g, x, k);
}

void DTDXLM(double& dtdx, const LambertGeometry& g, double x, double t, const LambertTerms& terms) {
    dtdx = dtdxlm(g, x, t, terms);
}

bool lambert_conic(LambertConic& conic, const LambertPoints& points, double tf, std::int32_t nrev, double gm) {
    return solve(conic, points, tf, nrev, gm);
}

void LAMBRT(double result[3], double r1, double r2, double theta, double tf, std::int32_t nrev, double gm) {
    LambertConic k;
    if (solve(k, lambert_points(r1, r2, theta), tf, nrev, gm)) {
        result[0] = k.a;
        result[1] = k.e;
        result[2] = k.nu1;
    } else {
        zero_result(result);
    }
}

}  // namespace zelk
