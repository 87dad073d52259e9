#include "search/simplex.hpp"

#include <cmath>
#include <cstddef>
#include <span>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "mechanics/vector/vector.hpp"
#include "search/matrix.hpp"

namespace zelk {

void SIMPLX(double& fmin, double* s, double* b, const double* tol, int n, Objective func) {
    bool trace;
    BTRACE(trace, "simplx");
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (trace) trace_values(std::span<const double>(b, count), std::span<const double>(tol, count));

    if (n > 10) ERROUT("0simplx error: too many variables");
    // A negative count would leave the vertex values unset and the matrix
    // without columns; nothing sensible can be searched.
    if (n < 0) ERROUT("0simplx error: negative number of variables");

    // Working state of this run: the vertex values and the three trial
    // points with their values (at most 10 variables, 11 vertices).
    double y[11];
    double p[3][10];
    double f[3];
    const int nv = n + 1;
    auto at = [s, n](int i, int j) -> double& { return s[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * n]; };
    auto column = [s, n](int j) { return s + static_cast<std::ptrdiff_t>(j - 1) * n; };

    // Start point and, for each variable i, the start displaced by b(i).
    for (int j = 2; j <= nv; ++j)
        for (int i = 1; i <= n; ++i) at(i, j) = at(i, 1);
    for (int i = 1; i <= n; ++i) at(i, i + 1) += b[i - 1];

    for (int j = 1; j <= nv; ++j) {
        func(y[j - 1], column(j));
        if (is_excluded(y[j - 1])) ERROUT("0simplex error: trial region excluded");
    }

    int iteration = 1;
    bool more = true;
    while (iteration < 1000 && more) {
        bool detail;
        ITRACE(detail, "simplx");
        if (detail) {
            MTRACE(s, n, nv, "x");
            trace_values("y", std::span<const double>(y, static_cast<std::size_t>(nv)));
        }

        int worst;
        int best;
        MAXI(worst, y, nv);
        MINI(best, y, nv);
        // Every vertex excluded: there is no worst vertex to replace and no
        // direction left to search.
        if (worst == 0) ERROUT("0simplx error: every vertex excluded");

        // b <- step from the worst vertex to the centroid of the others.
        const double* w = column(worst);
        for (int i = 1; i <= n; ++i) {
            double sum = 0.0;
            for (int j = 1; j <= nv; ++j)
                if (j != worst) sum += at(i, j);
            b[i - 1] = sum / n - w[i - 1];
        }

        // Contraction, reflection, expansion.
        int chosen = 0;
        VINCR(p[0], w, b, 0.5, n);
        func(f[0], p[0]);
        if (!(f[0] < y[best - 1])) {
            VINCR(p[1], w, b, 2.0, n);
            func(f[1], p[1]);
            if (!(f[1] > f[0])) {
                chosen = 1;
                if (f[1] <= y[best - 1]) {
                    VINCR(p[2], w, b, 3.0, n);
                    func(f[2], p[2]);
                    if (f[2] < f[1]) chosen = 2;
                }
            }
        }

        // The worst vertex is always replaced, even by a worse point.
        MIMBED(s, n, nv, p[chosen], n, 1, 1, worst);
        y[worst - 1] = f[chosen];

        more = false;
        for (int i = 1; i <= n; ++i) {
            if (std::fabs(b[i - 1]) > tol[i - 1]) {
                more = true;
                break;
            }
        }
        ++iteration;
    }

    // The centroid is the solution; evaluating it last leaves the side
    // effects of func (the caller's transfer record) at the solution.
    for (int i = 1; i <= n; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= nv; ++j) sum += at(i, j);
        b[i - 1] = sum / nv;
    }
    func(fmin, b);

    FTRACE(trace, "simplx");
    if (trace) trace_values(fmin, std::span<const double>(b, count));
}

}  // namespace zelk
