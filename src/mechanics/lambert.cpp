#include "mechanics/lambert.hpp"

#include <cmath>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "mechanics/conic.hpp"

namespace zelk {
namespace {

// Working state shared by LAMBRT, TTLM and DTDXLM; fully set by each LAMBRT
// call before it is read.
struct LambertWork {
    double lam;   // lambda, signed: negative for the long way round
    double lam2;  // lambda^2 = 1 - c/s
    double lam3;  // lambda^3
    double lam5;  // lambda^5
    double rn;    // N = |nrev|, as a double
    double E;     // x^2 - 1 of the last TTLM
    double y;     // sqrt(1 + lambda^2 E)
    double z;     // sqrt(|E|)
    double d;     // the angle-like term of the closed form
};
constinit thread_local LambertWork LW{};

// Coefficients of the series near the parabola, held in single precision.
constexpr double C1_3 = 0.3333333432674408;
constexpr double C1_2 = 0.5;
constexpr double C1_5 = 0.20000000298023224;
constexpr double C3_4 = 0.75;
constexpr double C1_7 = 0.1428571492433548;
constexpr double C5_6 = 0.8333333134651184;
constexpr double C1_9 = 0.1111111119389534;
constexpr double C7_8 = 0.875;
constexpr double C1_11 = 0.09090909361839294;
constexpr double C9_130 = 0.06923077255487442;

// Previous residual before the first Newton pass (1e20 in single precision).
constexpr double REL_START = 1.0000000200408773e+20;
// A stalled iteration is accepted at this residual (rounding-noise floor).
constexpr double REL_STALLED = 1e-11;
// Passes allowed in all when the first 25 neither converge nor stall.
constexpr int kExtraPassLimit = 100;

// S(w) = 1/3 - (w/2)(1/5 - (3w/4)(1/7 - (5w/6)(1/9 - (7w/8)(1/11 - (9/130)w)))).
inline double series(double w) {
    return C1_3 - (w * C1_2) * (C1_5 - (C3_4 * w) * (C1_7 - (C5_6 * w) * (C1_9 - (C7_8 * w) * (C1_11 - C9_130 * w))));
}

inline bool near_parabola(double x) { return std::fabs(1.0 - x) <= 1e-6 && LW.rn == 0.0; }

inline double ttlm(double x) {
    LambertWork& w = LW;
    const double E = x * x - 1.0;
    w.E = E;
    if (near_parabola(x)) return 4.0 * (series(E) - w.lam3 * series(w.lam2 * E));
    const double z = std::sqrt(std::fabs(E));
    const double y = std::sqrt(1.0 + w.lam2 * E);
    w.z = z;
    w.y = y;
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
    w.d = d;
    return 2.0 * (x - w.lam * y - d / z) / E;
}

inline double dtdxlm(double x, double t) {
    const LambertWork& w = LW;
    const double E = w.E;
    if (near_parabola(x)) {
        // Exactly at the parabola both quotients are 0/0: use the limit.
        if (x == 1.0) return -0.8 * (1.0 - w.lam5);
        const double pe = (2.0 / std::sqrt(1.0 + E) - 6.0 * series(E)) / E;
        // With lambda = 0 (transfer angle exactly pi) the lambda^5 term
        // vanishes; its quotient would be 0/0.
        if (w.lam2 == 0.0) return 2.0 * x * pe;
        const double le = w.lam2 * E;
        const double pu = (2.0 / std::sqrt(1.0 + le) - 6.0 * series(le)) / (-le);
        return 2.0 * x * (w.lam5 * pu + pe);
    }
    return -(3.0 * x * t - 4.0 + 4.0 * w.lam3 * x / w.y) / E;
}

void zero_result(double result[3]) {
    result[0] = 0.0;
    result[1] = 0.0;
    result[2] = 0.0;
}

}  // namespace

double TTLM(double x) { return ttlm(x); }

void DTDXLM(double& dtdx, double x, double t) { dtdx = dtdxlm(x, t); }

void LAMBRT(double result[3], double r1, double r2, double theta, double tf, std::int32_t nrev, double gm) {
    bool tr;
    BTRACE(tr, "lambrt");
    if (tr) [[unlikely]]
        trace_values("r1, r2, theta, tf, nrev, gm", r1, r2, theta, tf, nrev, gm);

    if (gm <= 0.0) ERROUT(" Lambrt error: gm=0");
    if (r1 <= 0.0 || r2 <= 0.0) ERROUT(" Lambrt error: r1 or r2=0");
    if (tf <= 0.0) ERROUT(" Lambrt error: tf<=0");

    LambertWork& w = LW;
    const double c = std::sqrt(std::fabs(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * std::cos(theta)));
    const double s = (r1 + r2 + c) / 2.0;
    w.lam2 = 1.0 - c / s;
    w.lam = std::sqrt(w.lam2);
    if (!(theta >= 0.0 && theta <= PI)) w.lam = -w.lam;
    w.lam3 = w.lam2 * w.lam;
    w.lam5 = w.lam3 * w.lam2;
    // |nrev| in 64 bits: the most negative 32-bit count has no 32-bit negation.
    const std::int64_t n = nrev < 0 ? -static_cast<std::int64_t>(nrev) : nrev;
    w.rn = static_cast<double>(n);
    w.E = 0.0;
    w.y = 0.0;
    w.z = 0.0;
    w.d = 0.0;
    const double T = 2.0 * tf * std::sqrt(2.0 * gm / s) / s;
    const double tp = (4.0 / 3.0) * (1.0 - w.lam3);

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
                double da = dtdxlm(xa, ttlm(xa));
                double xb = 0.1;
                double tb = 0.0;
                for (int pass = 0; pass < 25; ++pass) {
                    tb = ttlm(xb);
                    if (tb <= T) break;
                    const double db = dtdxlm(xb, tb);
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
        zero_result(result);
        FTRACE(tr, "lambrt");
        return;
    }

    // Newton iteration on x. Evaluations 1 to 24 may converge; the 25th
    // counts as a failure.
    double rel_prev = REL_START;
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
            if (limit == 25 && best_rel > REL_STALLED) {
                limit = kExtraPassLimit;
            } else {
                break;
            }
        }
        const double tx = ttlm(x);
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
        const double dtdx = dtdxlm(x, tx);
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
    // T near the parabola: the best iterate is then as good as the data
    // allow. Past the limit only the extra passes above can converge.
    const bool at_limit = pass == 25 || (!converged && limit == 25);
    if (at_limit || !converged) {
        if (best_rel <= REL_STALLED) {
            x = best_x;
        } else {
            if (tr) [[unlikely]]
                trace_record(" failed to converge");
            zero_result(result);
            FTRACE(tr, "lambrt");
            return;
        }
    }

    // The conic from the converged x. A parabola (x = 1 exactly, or e = 1)
    // has no finite a and is a soft failure.
    bool parabolic = x == 1.0;
    if (!parabolic) {
        const double E = x * x - 1.0;
        const double y = std::sqrt(1.0 + w.lam2 * E);
        const double a = s / (2.0 * (1.0 - x * x));
        const double Y1 = std::sqrt(2.0 * s / std::fabs(a)) * (w.lam * y * (s - r1) - x * (s - r2)) / c;
        const double X1 = 1.0 - r1 / a;
        if (tr) [[unlikely]] {
            const double z = std::sqrt(std::fabs(E));
            trace_values("e", E, "y", y, "z", z, "f", z * (y - w.lam * x), "g", x * y - w.lam * E);
        }
        double e = 1.0;
        double anomaly = 0.0;
        if (a > 0.0) {
            e = std::sqrt(X1 * X1 + Y1 * Y1);
            anomaly = std::atan2(Y1, X1);
        } else if (std::fabs(X1) > std::fabs(Y1)) {
            e = std::sqrt(X1 * X1 - Y1 * Y1);
            anomaly = 0.5 * std::log((1.0 + Y1 / X1) / (1.0 - Y1 / X1));
        }
        if (e == 1.0) {
            parabolic = true;
        } else {
            result[0] = a;
            result[1] = e;
            result[2] = KEPLER("true", e, anomaly, "ecc");
        }
    }
    if (parabolic) {
        if (tr) [[unlikely]]
            trace_record(" parabolic");
        zero_result(result);
    }
    FTRACE(tr, "lambrt");
}

}  // namespace zelk
