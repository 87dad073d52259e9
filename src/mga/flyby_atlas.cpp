/*
 * Fills a grid of launch and arrival dates with the cheapest transfer found for each pair. A
 * cell's dates fix two components of the decision vector, so a search moves the rest and lets the
 * last leg absorb what is left of the total time. Results pass from search to search through the
 * cells: rows are swept forth and back in parallel, then tried again from a frozen copy of the
 * rows above and below. A cell is replaced only by a strictly lower objective, so later passes
 * cannot make it worse.
 */
#include "mga/flyby_atlas.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "diag/errout.hpp"
#include "mga/evaluate.hpp"
#include "platform/process.hpp"

#if ZELK_HAVE_NLOPT
#include <nlopt.h>
#endif

namespace zelk::mga {

#if !ZELK_HAVE_NLOPT

bool flyby_atlas_available() { return false; }

FlybyAtlas flyby_atlas(const Problem&, const FlybyAtlasSettings&) {
    throw InputError("a flyby atlas needs NLopt: install libnlopt-dev (scripts/setup) and rebuild");
}

#else

bool flyby_atlas_available() { return true; }

namespace {

// Days of a time of flight outside its bounds cost this much objective.
constexpr double kTofPenalty = 0.1;

// One cell's reduced problem: the free components of the decision vector
// (all but the launch date and the last leg's time of flight, which the
// cell's dates fix).
struct CellProblem {
    const Problem& problem;
    std::vector<std::size_t> free;  // indices into x
    std::size_t first_tof = 0, last_tof = 0;
    double launch = 0.0, total = 0.0;
    std::vector<double> x;  // the full vector, as last assembled
    std::uint64_t evals = 0;

    // The full vector from the free values, and the penalty of the last leg.
    double assemble(const double* y) {
        for (std::size_t k = 0; k < free.size(); ++k) x[free[k]] = y[k];
        x[0] = launch;
        double sum = 0.0;
        for (std::size_t k = first_tof; k < last_tof; ++k) sum += x[k];
        // The last leg takes the remainder, held to its bounds so that evaluate gets a vector
        // inside them; the excess is charged instead. With an upper bound of 100 days and 130 left
        // over, x gets 100 and the penalty is 30 * 0.1 = 3.
        const double last = total - sum;
        const double lo = problem.lower[last_tof], hi = problem.upper[last_tof];
        x[last_tof] = std::clamp(last, lo, hi);
        return kTofPenalty * (last < lo ? lo - last : last > hi ? last - hi : 0.0);
    }
    double value(const double* y) {
        const double penalty = assemble(y);
        ++evals;
        return evaluate(problem, x) + penalty;
    }
};

double cell_objective(unsigned n, const double* y, double* grad, void* data) {
    auto& c = *static_cast<CellProblem*>(data);
    const double f = c.value(y);
    if (grad) {
        std::vector<double> z(y, y + n);
        for (unsigned k = 0; k < n; ++k) {
            const std::size_t i = c.free[k];
            const double h0 = 1e-7 * (c.problem.upper[i] - c.problem.lower[i]);
            // At the upper bound the step turns backward to keep the probe in range. Probing a
            // time of flight also shifts the last leg the opposite way, unless that leg is
            // clamped.
            const double h = y[k] + h0 <= c.problem.upper[i] ? h0 : -h0;
            z[k] = y[k] + h;
            grad[k] = (c.value(z.data()) - f) / h;
            z[k] = y[k];
        }
    }
    return f;
}

// A local search from the full vector `start` (its times of flight scaled
// to the cell's total); the result when it is better than `best`.
void search_from(CellProblem& c, const std::vector<double>& start, FlybyAtlasCell& best) {
    const unsigned n = static_cast<unsigned>(c.free.size());
    std::vector<double> y(n), lo(n), hi(n);
    double sum = 0.0;
    for (std::size_t k = c.first_tof; k <= c.last_tof; ++k) sum += start[k];
    // The sum includes the last leg, though it is not free, since total covers it too. A start of
    // 600 days in a 300-day cell gives scale 0.5, so its legs keep their proportions before the
    // clamp.
    const double scale = sum > 0.0 ? c.total / sum : 1.0;
    for (unsigned k = 0; k < n; ++k) {
        const std::size_t i = c.free[k];
        lo[k] = c.problem.lower[i];
        hi[k] = c.problem.upper[i];
        const double v = i >= c.first_tof && i <= c.last_tof ? start[i] * scale : start[i];
        y[k] = std::clamp(v, lo[k], hi[k]);
    }
    double f = 0.0;
    if (n > 0) {
        nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, n);
        nlopt_set_lower_bounds(opt, lo.data());
        nlopt_set_upper_bounds(opt, hi.data());
        nlopt_set_min_objective(opt, cell_objective, &c);
        nlopt_set_xtol_rel(opt, 1e-7);
        nlopt_set_ftol_rel(opt, 1e-9);
        nlopt_set_maxeval(opt, 400);
        nlopt_optimize(opt, y.data(), &f);
        nlopt_destroy(opt);
        for (unsigned k = 0; k < n; ++k) y[k] = std::clamp(y[k], lo[k], hi[k]);
    }
    // Gradient probes leave c.x at some other point, so the vector is rebuilt from y before it is
    // scored and copied out.
    const double penalty = c.assemble(y.data());
    f = evaluate(c.problem, c.x) + penalty;
    ++c.evals;
    if (f < best.objective) {
        best.objective = f;
        // A lower objective may still carry a last leg outside its bounds: it is kept as a start
        // for neighbours but not marked feasible.
        best.feasible = penalty == 0.0 && f < kInfeasible;
        best.x = c.x;
    }
}

CellProblem cell_problem(const Problem& p, double launch, double arrival) {
    CellProblem c{p, {}, 0, 0, launch, arrival - launch, std::vector<double>(p.dimension()), 0};
    c.first_tof = p.legs == LegKind::Lambert ? 1 : 4;
    c.last_tof = c.first_tof + p.leg_count() - 1;
    for (std::size_t k = 1; k < p.dimension(); ++k)
        if (k != c.last_tof) c.free.push_back(k);
    return c;
}

void random_starts(CellProblem& c, int count, std::uint64_t seed, FlybyAtlasCell& cell) {
    std::mt19937_64 rng(seed);
    std::vector<double> x(c.problem.dimension());
    for (int s = 0; s < count; ++s) {
        for (std::size_t k = 0; k < x.size(); ++k)
            x[k] = std::uniform_real_distribution<double>(c.problem.lower[k], c.problem.upper[k])(rng);
        search_from(c, x, cell);
    }
}

}  // namespace

FlybyAtlas flyby_atlas(const Problem& p, const FlybyAtlasSettings& s) {
    const auto t0 = std::chrono::steady_clock::now();
    FlybyAtlas a;
    a.launch = s.launch;
    a.arrival = s.arrival;
    a.threads = s.threads > 0 ? s.threads : platform::usable_cpu_count();
    const int rows = s.launch.count, cols = s.arrival.count;
    a.cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), FlybyAtlasCell{kInfeasible, false, {}});
    std::atomic<std::uint64_t> evals{0};
    auto cell_seed = [&](int i, int j, int pass) {
        // Built from the cell's place in the larger grid, not from the worker: row 2 of a tile
        // with first_row 10 gets the seed of row 12 of the whole grid. The pass number gives a
        // retry new draws.
        return s.seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(i + s.first_row) * 1000003u +
               static_cast<std::uint64_t>(j + s.first_col) * 7919u + static_cast<std::uint64_t>(pass);
    };
    // A pass over rows in parallel: work(i) for each row.
    auto parallel_rows = [&](auto&& work) {
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < std::min(a.threads, rows); ++t)
            pool.emplace_back([&] {
                // Each row index is handed out once, so one worker owns a row for the whole pass
                // and its cells need no lock.
                for (int i = next++; i < rows; i = next++) work(i);
            });
        for (std::thread& t : pool) t.join();
    };
    auto at = [&](int i, int j) -> FlybyAtlasCell& {
        return a.cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j)];
    };
    auto try_cell = [&](int i, int j, const std::vector<double>* from, int pass) {
        const double launch = s.launch.at(i), arrival = s.arrival.at(j);
        // No transfer: the cell keeps kInfeasible and an empty x, which the next cell sees as no
        // start.
        if (!(arrival > launch)) return;
        CellProblem c = cell_problem(p, launch, arrival);
        FlybyAtlasCell& cell = at(i, j);
        if (from && !from->empty()) search_from(c, *from, cell);
        if (!cell.feasible) random_starts(c, s.random_starts, cell_seed(i, j, pass), cell);
        evals += c.evals;
    };
    // Along each row and back, each cell from the one before.
    parallel_rows([&](int i) {
        for (int j = 0; j < cols; ++j) try_cell(i, j, j > 0 ? &at(i, j - 1).x : nullptr, 0);
        for (int j = cols - 2; j >= 0; --j) try_cell(i, j, &at(i, j + 1).x, 1);
    });
    // From the rows above and below (their first-pass solutions).
    const std::vector<FlybyAtlasCell> first = a.cells;
    // Reading the copy, not a.cells, keeps workers from seeing a neighbour row half updated, so
    // the result does not hang on their timing.
    parallel_rows([&](int i) {
        for (int j = 0; j < cols; ++j) {
            // For row 0 the unsigned up wraps round, and for the last row down lies past the end;
            // the tests below keep both from being used as an index. With 10 columns, cell (3, 4)
            // reads 24 and 44.
            const std::size_t up = static_cast<std::size_t>(i - 1) * cols + j, down = static_cast<std::size_t>(i + 1) * cols + j;
            if (i > 0) try_cell(i, j, &first[up].x, 2);
            if (i + 1 < rows) try_cell(i, j, &first[down].x, 3);
        }
    });
    a.evaluations = evals.load();
    a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return a;
}

#endif

}  // namespace zelk::mga
