// A gravity-assist problem as a pagmo user-defined problem, so that any
// pagmo algorithm, island or archipelago can search it:
//
//   pagmo::problem prob{zelk::mga::PagmoProblem(problem)};
//   pagmo::population pop{prob, 20, seed};
//   pop = pagmo::algorithm{pagmo::sade(100)}.evolve(pop);
//
// The fitness is the evaluator's objective (km/s, or days for a time of
// flight); a vector the evaluator cannot evaluate gets PAGMO_FAILED_FITNESS,
// so that every comparison an algorithm makes stays ordered. The evaluator
// keeps no state between calls, so the problem is thread_safety::constant:
// thread islands evolve it in parallel. Include only where pagmo is built
// (cmake/zelk_mga.cmake).
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <pagmo/problem.hpp>
#include <pagmo/threading.hpp>
#include <pagmo/types.hpp>

#include "mga/evaluate.hpp"
#include "mga/problem.hpp"

namespace zelk::mga {

// The fitness of a vector the evaluator reports as not finite.
inline constexpr double PAGMO_FAILED_FITNESS = 1.0e30;

class PagmoProblem {
public:
    PagmoProblem() = default;  // pagmo needs it; such a problem has one variable in [0, 1]
    explicit PagmoProblem(const Problem& problem) : problem_(std::make_shared<const Problem>(problem)) {}

    pagmo::vector_double fitness(const pagmo::vector_double& x) const {
        if (!problem_) return {0.0};
        const double f = evaluate(*problem_, x);
        return {std::isfinite(f) ? f : PAGMO_FAILED_FITNESS};
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
        if (!problem_) return {{0.0}, {1.0}};
        return {problem_->lower, problem_->upper};
    }
    pagmo::thread_safety get_thread_safety() const { return pagmo::thread_safety::constant; }
    std::string get_name() const { return problem_ ? "zelk gravity-assist problem " + problem_->name : "zelk"; }

    const Problem* problem() const { return problem_.get(); }

private:
    // Shared and read-only: copies of the problem (one per population) cost
    // a pointer.
    std::shared_ptr<const Problem> problem_;
};

}  // namespace zelk::mga
