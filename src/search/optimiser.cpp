/*
 * Minimises a V-infinity objective over two dates. C3MIN puts the problem in a per-thread record,
 * fixes the transfer type from the first guess and hands C3VINF to SIMPLX, which passes it nothing
 * but day offsets. C3VINF reads the rest from that record and leaves its vectors there for C3MIN
 * to return.
 */
#include "search/optimiser.hpp"

#include <cmath>
#include <span>

#include "bodies/constants.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "mechanics/vector/vector.hpp"
#include "search/simplex.hpp"
#include "search/transfer.hpp"

namespace zelk {
namespace {

// The optimiser state shared by C3MIN and C3VINF (C3VINF has no other way
// to learn the problem). One per thread, like every per-run record.
struct OptimiserState {
    double V[6];
    double X[2];
    std::int32_t IP[2];
    std::int32_t nrev;
    std::int32_t iopt;
    std::int32_t type;
    double simplex[6];  // 2 rows x 3 columns, column by column
    double step[2];     // initial steps in, solution offsets out
    double tol[2];
    double trial[2];
    double period;
    double fmin;
    int evaluations;
};

// Zero until the thread's first C3MIN call, and overwritten by the next one, so searches on one
// thread cannot be nested.
constinit thread_local OptimiserState t_opt{};

}  // namespace

void C3MIN(double V[6], double XF[2], const std::int32_t IP[2], const double X[2], std::int32_t NREV,
           std::int32_t IOPT) {
    bool trace;
    BTRACE(trace, "c3min");
    if (trace) trace_values(IP[0], IP[1], X[0], X[1], NREV, IOPT);
    if (IOPT < 0 || IOPT > 3) ERROUT("0c3min: bad value for option");

    OptimiserState& s = t_opt;
    s.nrev = NREV;
    s.iopt = IOPT;
    s.IP[0] = IP[0];
    s.IP[1] = IP[1];
    s.X[0] = X[0];
    s.X[1] = X[1];
    VZERO(s.simplex, 6);
    s.evaluations = 0;

    // Must precede SPCTYP, which takes the type from this geometry. It bypasses C3VINF and so is
    // not counted in evaluations.
    SPARC(s.V, s.X, s.IP, s.nrev, 0);
    SPCTYP(s.type);

    for (int i = 0; i < 2; ++i) {
        PSCONS(s.period, "period", 0, s.IP[i]);
        // For a period of 365.25 days this is 365.25 / 100 / 6.2832, about 0.58 day, and the first
        // step is about 2.9 days.
        s.tol[i] = s.period / 100.0 / TWOPI / SECDAY;
        s.step[i] = 5.0 * s.tol[i];
    }

    SIMPLX(s.fmin, s.simplex, s.step, s.tol, 2, C3VINF);

    for (int i = 0; i < 2; ++i) XF[i] = s.X[i] + s.step[i];
    // s.V holds the vectors of the latest C3VINF call, so V matches XF only if SIMPLX ends with an
    // evaluation at the offsets it returns.
    VEQUAL(V, s.V, 6);

    FTRACE(trace, "c3min");
    if (trace) trace_values(std::span<const double>(V, 6), XF[0], XF[1]);
}

void C3VINF(double& F, const double* DX) {
    bool trace;
    BTRACE(trace, "c3vinf");
    if (trace) trace_values(DX[0], DX[1]);

    OptimiserState& s = t_opt;
    // Offsets are added to the unchanged first guess, not to the previous trial.
    s.trial[0] = s.X[0] + DX[0];
    s.trial[1] = s.X[1] + DX[1];
    SPARC(s.V, s.trial, s.IP, s.nrev, s.type);
    ++s.evaluations;

    const double* v1 = s.V;
    const double* v2 = s.V + 3;
    switch (s.iopt) {
        case 1:
            F = ABSV(v1, 3);
            break;
        case 2:
            F = ABSV(v2, 3);
            break;
        case 3:
            F = std::sqrt(DOT(v2, v2, 3)) + std::sqrt(DOT(v1, v1, 3));
            break;
        default:
            F = ABSV(v1, 3) + ABSV(v2, 3);
            break;
    }

    FTRACE(trace, "c3vinf");
    if (trace) trace_values(F);
}

OptimiserSummary last_optimisation() { return {t_opt.evaluations, t_opt.fmin, t_opt.type}; }

}  // namespace zelk
