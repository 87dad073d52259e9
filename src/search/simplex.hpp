// Downhill simplex minimiser of up to 10 variables.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>

namespace zelk {

// The objective handed to SIMPLX: called as func(value, point), the point
// being n doubles. A non-owning reference: a plain function such as
// void C3VINF(double& f, const double* dx), or any callable (a lambda) that
// outlives the SIMPLX call. Nothing is allocated to hold or call it.
class Objective {
public:
    using Function = void (*)(double& f, const double* x);

    Objective(Function fn) noexcept : call_(&call_function) { target_.fn = fn; }

    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, Objective> &&
             std::invocable<std::remove_reference_t<F>&, double&, const double*>) Objective(F&& f)
    noexcept : call_(&call_object<std::remove_reference_t<F>>) {
        target_.obj = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
    }

    void operator()(double& f, const double* x) const { call_(target_, f, x); }

private:
    union Target {
        void* obj;
        Function fn;
    };
    static void call_function(const Target& t, double& f, const double* x) { t.fn(f, x); }
    template <class T>
    static void call_object(const Target& t, double& f, const double* x) {
        (*static_cast<T*>(t.obj))(f, x);
    }

    Target target_{};
    void (*call_)(const Target&, double&, const double*);
};

// Minimises func over n variables by a downhill simplex search.
//
//   Given:    s     double[n*(n+1)]  column 1: the starting point (the other
//                                    columns are overwritten)
//             b     double[n]        initial step in each variable
//             tol   double[n]        convergence tolerance of each variable
//             n     int              number of variables, 0..10
//             func  Objective        the objective
//   Returned: fmin  double           func at the returned point
//             s                      the final simplex, one vertex a column
//             b                      the solution: the centroid of the final
//                                    simplex
//
//   Notes:
//   1) The starting simplex is the start point and, for each variable i, the
//      start displaced by b(i) along i. Its vertices are evaluated in order.
//   2) Each iteration takes the worst vertex w (MAXI: excluded points are
//      never the worst) and the best (MINI), the step d from w to the centroid
//      of the others, and tries w + 0.5d, then w + 2d, then w + 3d:
//      the contraction if it beats the best vertex; else the reflection unless
//      it is worse than the contraction; the expansion if the reflection was
//      at least as good as the best and the expansion beats the reflection.
//      The chosen point always replaces w, even when it is worse.
//   3) The search stops when |d(i)| <= tol(i) for every i (d of the iteration
//      just done) or after 999 iterations; the centroid is then returned and
//      func is called last at it, so side effects of func belong to the
//      solution.
//   4) A function may return the excluded-point value (EXCLUDED) to mark an
//      inadmissible point. It is fatal at a starting vertex; during the
//      iterations it may be chosen like any large value.
//   5) Fatal (ERROUT): "0simplx error: too many variables" (n > 10),
//      "0simplx error: negative number of variables" (n < 0),
//      "0simplex error: trial region excluded" (a starting vertex excluded),
//      "0simplx error: every vertex excluded" (no vertex left to replace).
//   6) Traced as "simplx" (b and tol on entry, fmin and b on exit); the
//      iteration trace of "simplx" prints the simplex under "x" and the
//      vertex values under "y" each iteration.
void SIMPLX(double& fmin, double* s, double* b, const double* tol, int n, Objective func);

}  // namespace zelk
