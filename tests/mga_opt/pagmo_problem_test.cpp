// A gravity-assist problem as a pagmo problem: pagmo's own algorithms,
// islands and archipelago run on it unchanged.
#include <gtest/gtest.h>

#if ZELK_HAVE_PAGMO

#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/archipelago.hpp>
#include <pagmo/islands/thread_island.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/topologies/ring.hpp>

#include "mga/evaluate.hpp"
#include "mga/pagmo_problem.hpp"
#include "mga/presets.hpp"

namespace zelk::mga {
namespace {

TEST(PagmoProblem, FitnessAndBoundsAreTheModels) {
    const Problem c2 = cassini2();
    const pagmo::problem prob{PagmoProblem(c2)};
    EXPECT_EQ(prob.get_nx(), 22u);
    EXPECT_EQ(prob.get_lb(), c2.lower);
    EXPECT_EQ(prob.get_ub(), c2.upper);
    // Constant safety lets several threads call one problem object at the same time, so islands
    // may evaluate it in parallel.
    EXPECT_EQ(prob.get_thread_safety(), pagmo::thread_safety::constant);
    // The published vector's value.
    EXPECT_NEAR(prob.fitness(cassini2_best())[0], 8.385154773, 1e-7 * 8.385154773);
    // Exact equality: the wrapper must return the model's own value, with no scaling or rounding
    // on the way.
    EXPECT_EQ(prob.fitness(cassini2_best())[0], evaluate(c2, cassini2_best()));
}

TEST(PagmoProblem, AnArchipelagoOfThreadIslandsImprovesOnItsStart) {
    const pagmo::problem prob{PagmoProblem(cassini1())};
    pagmo::archipelago archi{pagmo::topology{pagmo::ring{}}};
    double start = 1e300;
    for (unsigned k = 0; k < 4; ++k) {
        // Each island gets 20 members and its own seeds, 100 to 103 here and 0 to 3 for the
        // algorithm, so the four searches differ yet can be repeated.
        pagmo::population pop(prob, 20u, 100u + k);
        start = std::min(start, pop.champion_f()[0]);
        archi.push_back(pagmo::thread_island{}, pagmo::algorithm{pagmo::sade(50u, 2u, 1u, 1e-6, 1e-6, false, k)}, pop);
    }
    archi.evolve(5);
    // evolve returns at once and the islands work in the background. This waits for them and
    // rethrows an error from any island, so the champions read next are final.
    archi.wait_check();
    double best = 1e300;
    for (const auto& f : archi.get_champions_f()) best = std::min(best, f[0]);
    EXPECT_LT(best, start);
}

}  // namespace
}  // namespace zelk::mga

#else

TEST(PagmoProblem, NeedsPagmo) { GTEST_SKIP() << "built without pagmo"; }

#endif
