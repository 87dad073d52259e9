/*
 * Searches the decision space with a set of islands, one per thread, each a basin hopper or a
 * pagmo population. A run alternates two phases: worker threads advance the islands by one round,
 * each touching only its own, and once they are joined the calling thread alone passes solutions
 * round the ring, restarts spent islands and reports progress. An island's best and best_x outlive
 * its restarts, and the answer is the lowest of them. Random draws and pagmo's seeds come from the
 * island's own generator, so thread timing does not enter them. Without pagmo, optimise just
 * throws.
 */
#include "mga/optimiser.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "diag/errout.hpp"
#include "platform/process.hpp"

#if ZELK_HAVE_PAGMO
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/compass_search.hpp>
#include <pagmo/algorithms/de1220.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>

#include "mga/pagmo_problem.hpp"
#endif
#if ZELK_HAVE_PAGMO && ZELK_HAVE_NLOPT
#include <nlopt.h>
#endif

namespace zelk::mga {

#if !ZELK_HAVE_PAGMO

bool optimiser_available() { return false; }

OptimiserResult optimise(const Problem&, const OptimiserSettings&, const std::function<void(const OptimiserProgress&)>&) {
    throw InputError("optimising needs pagmo: install libpagmo-dev (scripts/setup) and rebuild; --evaluate works without it");
}

#else

bool optimiser_available() { return true; }

namespace {

enum class Kind { BasinHopping, Sade, De1220, Cmaes };

const char* kind_name(Kind k) {
    switch (k) {
    case Kind::BasinHopping: return ZELK_HAVE_NLOPT ? "mbh/slsqp" : "mbh/compass_search";
    case Kind::Sade: return "sade";
    case Kind::De1220: return "de1220";
    case Kind::Cmaes: return "cmaes";
    }
    return "";
}

// Half the islands hop between basins, the rest are populations of the
// three kinds in turn: basin hopping finds the deep funnels of these
// problems, the populations keep exploring and polish what migrates in.
Kind kind_of(int island) {
    // With one thread the only island is a basin hopper; 8 islands give four hoppers, two sade,
    // one de1220 and one cmaes, as islands 6 and 7 start the pattern again.
    static constexpr Kind pattern[6] = {Kind::BasinHopping, Kind::Sade,         Kind::BasinHopping,
                                        Kind::De1220,       Kind::BasinHopping, Kind::Cmaes};
    return pattern[island % 6];
}

constexpr unsigned kPopulation = 20;        // individuals of a population island
constexpr std::uint64_t kRoundEvals = 100000;  // an island's evaluations per round, at most
constexpr int kMigrationInterval = 5;       // rounds
constexpr int kStallRounds = 25;            // rounds without improvement before a restart
constexpr double kHopPerturbation = 0.05;   // of each variable's range
constexpr int kHopFailures = 50;            // hops without improvement before a new start
constexpr unsigned kLocalEvals = 20000;     // one local search, at most

// Holds one island's state. A hopper uses x, f and failures; a population island uses pop and
// algo, which stay empty for a hopper. best and best_x serve both kinds and change only for a
// lower objective, while x, f and pop are replaced at a restart.
struct Island {
    Kind kind = Kind::Sade;
    std::mt19937_64 rng;
    std::optional<pagmo::population> pop;  // population islands
    std::optional<pagmo::algorithm> algo;
    std::vector<double> x;  // basin hopping: the current point
    double f = std::numeric_limits<double>::infinity();
    int failures = 0;
    // Every island.
    std::vector<double> best_x;
    double best = std::numeric_limits<double>::infinity();
    int stall_rounds = 0;
    bool converged = false;
    std::uint64_t evaluations = 0;
    int restarts = 0;
    // An exception leaving a std::thread's function would end the program, so it is parked here
    // and rethrown after the join.
    std::exception_ptr error;
};

unsigned next_seed(std::mt19937_64& rng) { return static_cast<unsigned>(rng() >> 32); }

pagmo::algorithm make_algorithm(Kind kind, unsigned generations, unsigned seed) {
    switch (kind) {
    // The true before the seed is pagmo's memory switch: the island keeps its algorithm between
    // rounds, so the adapted parameters carry over from one evolve to the next.
    case Kind::Sade: return pagmo::algorithm{pagmo::sade(generations, 2u, 1u, 1e-8, 1e-8, true, seed)};
    case Kind::De1220:
        return pagmo::algorithm{pagmo::de1220(generations, pagmo::de1220_statics<void>::allowed_variants, 1u, 1e-8,
                                              1e-8, true, seed)};
    case Kind::Cmaes:
        return pagmo::algorithm{pagmo::cmaes(generations, -1, -1, -1, -1, 0.3, 1e-8, 1e-8, true, true, seed)};
    case Kind::BasinHopping: break;
    }
    return pagmo::algorithm{pagmo::compass_search(kLocalEvals, 0.1, 1e-5, 0.5)};
}

struct Run {
    const pagmo::problem& problem;
    const Problem& model;
    std::uint64_t round_evals;
};

std::vector<double> random_point(const pagmo::problem& p, std::mt19937_64& rng) {
    const auto& [lb, ub] = p.get_bounds();
    std::vector<double> x(lb.size());
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = std::uniform_real_distribution<double>(lb[k], ub[k])(rng);
    return x;
}

#if ZELK_HAVE_NLOPT
// lower and upper refer to vectors owned by the caller, which must live until the solver returns.
// y is scratch for the probes, reused from call to call.
struct LocalObjective {
    const Problem& problem;
    const std::vector<double>& lower;
    const std::vector<double>& upper;
    std::vector<double> y;
    std::uint64_t evals = 0;
};

// The objective and, when asked, its gradient by forward differences (a
// backward one at an upper bound).
double local_objective(unsigned n, const double* x, double* grad, void* data) {
    auto& o = *static_cast<LocalObjective*>(data);
    const double f = evaluate(o.problem, std::span<const double>(x, n));
    ++o.evals;
    if (grad) {
        o.y.assign(x, x + n);
        for (unsigned k = 0; k < n; ++k) {
            const double h0 = 1e-7 * (o.upper[k] - o.lower[k]);
            // For a variable with a range of 1000 days the step is 1e-4 day; at the bound it is
            // -1e-4, and dividing by the signed h keeps the slope's sign.
            const double h = x[k] + h0 <= o.upper[k] ? h0 : -h0;
            o.y[k] = x[k] + h;
            grad[k] = (evaluate(o.problem, o.y) - f) / h;
            o.y[k] = x[k];
        }
        o.evals += n;
    }
    return f;
}
#endif

// A local search from x (objective f): the better point and its
// objective. SLSQP with NLopt, else pagmo's compass search.
std::pair<std::vector<double>, double> local_search(const Run& run, const std::vector<double>& x, double f,
                                                    std::mt19937_64& rng, std::uint64_t& evals) {
#if ZELK_HAVE_NLOPT
    (void)rng;
    const auto& [lb, ub] = run.problem.get_bounds();
    LocalObjective o{run.model, lb, ub, {}, 0};
    const unsigned n = static_cast<unsigned>(x.size());
    nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, n);
    nlopt_set_lower_bounds(opt, lb.data());
    nlopt_set_upper_bounds(opt, ub.data());
    nlopt_set_min_objective(opt, local_objective, &o);
    nlopt_set_xtol_rel(opt, 1e-8);
    nlopt_set_ftol_rel(opt, 1e-10);
    // This limit counts calls of the objective; a call that wants a gradient costs n + 1
    // evaluations, and those are what o.evals records.
    nlopt_set_maxeval(opt, kLocalEvals);
    std::vector<double> z = x;
    double fz = f;
    nlopt_optimize(opt, z.data(), &fz);
    nlopt_destroy(opt);
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = std::clamp(z[k], lb[k], ub[k]);
    // The point's own value, whatever the solver's last step was.
    fz = run.problem.fitness(z)[0];
    evals += o.evals + 1;
    // Written so that a NaN also fails: the caller gets its own point back unless the search found
    // a strictly lower one.
    if (!(fz < f)) return {x, f};
    return {z, fz};
#else
    pagmo::population pop(run.problem, 0u, next_seed(rng));
    // Handing over the known f spares a second evaluation of x.
    pop.push_back(x, {f});
    pop = pagmo::algorithm{pagmo::compass_search(kLocalEvals, 0.1, 1e-5, 0.5)}.evolve(pop);
    evals += pop.get_problem().get_fevals();
    return {pop.champion_x(), pop.champion_f()[0]};
#endif
}

// A new start: a random population, or a random point searched locally.
void start_island(Island& is, const Run& run) {
    if (is.kind == Kind::BasinHopping) {
        std::vector<double> x = random_point(run.problem, is.rng);
        const double f = run.problem.fitness(x)[0];
        ++is.evaluations;
        // Replaces x and f even by a worse point, so a hopper's last result must be saved to best
        // before a restart, as hop_round does.
        std::tie(is.x, is.f) = local_search(run, x, f, is.rng, is.evaluations);
        is.failures = 0;
    } else {
        // A generation costs about one evaluation per individual: 100000 evaluations and 20
        // individuals make 5000 generations, and the max keeps a tiny round from asking for none.
        const unsigned generations = static_cast<unsigned>(std::max<std::uint64_t>(1, run.round_evals / kPopulation));
        is.pop.emplace(run.problem, kPopulation, next_seed(is.rng));
        is.evaluations += kPopulation;
        is.algo.emplace(make_algorithm(is.kind, generations, next_seed(is.rng)));
    }
    is.stall_rounds = 0;
    is.converged = false;
}

void hop_round(Island& is, const Run& run) {
    const auto& [lb, ub] = run.problem.get_bounds();
    const std::uint64_t end = is.evaluations + run.round_evals;
    while (is.evaluations < end) {
        std::vector<double> y = is.x;
        for (std::size_t k = 0; k < y.size(); ++k) {
            // A variable with a range of 400 moves by up to 20 either way.
            const double d = kHopPerturbation * (ub[k] - lb[k]);
            y[k] = std::clamp(y[k] + std::uniform_real_distribution<double>(-d, d)(is.rng), lb[k], ub[k]);
        }
        const double fy = run.problem.fitness(y)[0];
        ++is.evaluations;
        auto [z, fz] = local_search(run, y, fy, is.rng, is.evaluations);
        // Only downhill moves are taken; a hop that ends no lower is dropped and the next one
        // starts from the same x.
        if (fz < is.f) {
            is.x = std::move(z);
            is.f = fz;
            is.failures = 0;
        } else if (++is.failures >= kHopFailures) {
            if (is.f < is.best) {
                is.best = is.f;
                is.best_x = is.x;
            }
            ++is.restarts;
            start_island(is, run);
        }
    }
    if (is.f < is.best) {
        is.best = is.f;
        is.best_x = is.x;
    }
}

void population_round(Island& is, const Run& run) {
    const std::uint64_t before = is.pop->get_problem().get_fevals();
    *is.pop = is.algo->evolve(*is.pop);
    // For a round of 100000, use below 50000 marks the island converged, and restart_stalled then
    // renews it.
    const std::uint64_t used = is.pop->get_problem().get_fevals() - before;
    is.evaluations += used;
    // An algorithm that stops early has met its tolerances: converged.
    is.converged = used < run.round_evals / 2;
    const double f = is.pop->champion_f()[0];
    if (f < is.best) {
        is.best = f;
        is.best_x = is.pop->champion_x();
    }
}

void evolve_round(Island& is, const Run& run) {
    try {
        const double before = is.best;
        if (is.kind == Kind::BasinHopping) hop_round(is, run);
        else population_round(is, run);
        // Progress must exceed one part in 1e9: from a best of 10, a new best has to fall below 10
        // - 1e-8 to reset the count.
        if (is.best < before - 1e-9 * std::abs(before)) is.stall_rounds = 0;
        else ++is.stall_rounds;
    } catch (...) {
        is.error = std::current_exception();
    }
}

// Ring migration: each island's best goes to the next island, replacing
// its worst individual when better. Basin hoppers only send: their own
// restarts keep them spread over the funnels.
void migrate(std::vector<Island>& islands, const pagmo::problem&) {
    const std::size_t n = islands.size();
    if (n < 2) return;
    std::vector<std::pair<std::vector<double>, double>> migrants;
    // Copied before the first replacement, so a solution advances one island per migration and
    // does not run round the whole ring at once.
    for (const Island& is : islands) migrants.emplace_back(is.best_x, is.best);
    for (std::size_t k = 0; k < n; ++k) {
        Island& to = islands[(k + 1) % n];
        const auto& [x, f] = migrants[k];
        if (to.kind == Kind::BasinHopping || x.empty()) continue;
        const auto w = to.pop->worst_idx();
        if (f < to.pop->get_f()[w][0]) to.pop->set_xf(w, x, {f});
    }
}

// Restarts: a population that has converged, or any island stalled for
// kStallRounds rounds, starts afresh, except the island holding the best.
void restart_stalled(std::vector<Island>& islands, const Run& run, std::size_t best_island) {
    for (std::size_t k = 0; k < islands.size(); ++k) {
        Island& is = islands[k];
        // The best island is spared a restart for stalling, but not once converged; its best and
        // best_x survive, as start_island leaves them alone.
        if (k == best_island && !is.converged) continue;
        if (is.converged || is.stall_rounds >= kStallRounds) {
            ++is.restarts;
            start_island(is, run);
        }
    }
}

std::size_t best_of(const std::vector<Island>& islands) {
    std::size_t b = 0;
    for (std::size_t k = 1; k < islands.size(); ++k)
        if (islands[k].best < islands[b].best) b = k;
    return b;
}

// Needs start_island to have run, as a population must exist. A hopper takes the point only when
// it beats its current one; a population gives up its worst individual for it whatever the value.
// A lower value also goes to best, so it is not lost if a later start pushes the point out again.
void place_start(Island& is, const pagmo::problem& p, const std::vector<double>& x) {
    const double f = p.fitness(x)[0];
    ++is.evaluations;
    if (is.kind == Kind::BasinHopping) {
        if (f < is.f) {
            is.x = x;
            is.f = f;
        }
    } else {
        is.pop->set_xf(is.pop->worst_idx(), x, {f});
    }
    if (f < is.best) {
        is.best = f;
        is.best_x = x;
    }
}

// The islands of a run, each with its kind and its own random numbers drawn
// from the run's seed.
std::vector<Island> seeded_islands(int count, std::uint64_t seed) {
    std::vector<Island> islands(static_cast<std::size_t>(count));
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
    // seed_seq yields 32-bit words, so each generator's 64-bit seed takes two: words 1 and 2 make
    // 0x100000002. The words depend on how many are asked for, so the same seed with another
    // thread count gives another run.
    std::vector<std::uint64_t> seeds(islands.size() * 2);
    seq.generate(seeds.begin(), seeds.end());
    for (std::size_t k = 0; k < islands.size(); ++k) {
        Island& is = islands[k];
        is.kind = kind_of(static_cast<int>(k));
        is.rng.seed(seeds[2 * k] << 32 ^ seeds[2 * k + 1]);
    }
    return islands;
}

}  // namespace

OptimiserResult optimise(const Problem& problem, const OptimiserSettings& settings,
                         const std::function<void(const OptimiserProgress&)>& progress) {
    OptimiserResult r;
    // A seed drawn here is kept in the result, so that the run can be asked for again.
    r.seed = settings.seed_given ? settings.seed : (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                                       std::random_device{}();
    r.threads = settings.threads > 0 ? settings.threads : platform::usable_cpu_count();
    r.budget = settings.evaluations;
    // The default applies only when neither limit was given, since the loop below would otherwise
    // never end; a budget alone runs with no clock limit.
    r.time_limit = settings.time_limit > 0.0 || settings.evaluations > 0 ? settings.time_limit
                                                                         : OPTIMISER_DEFAULT_TIME_LIMIT;
    r.migration_interval = kMigrationInterval;
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };

    const pagmo::problem prob{PagmoProblem(problem)};
    // With a budget of 1000000 and 8 threads, a round gets 1000000 / 240 = 4166 evaluations per
    // island; a budget of 10000 would give 41 and is raised to 200.
    Run run{prob, problem, kRoundEvals};
    // A small budget still makes a few dozen rounds, so that migration and
    // restarts take part.
    if (r.budget > 0)
        run.round_evals = std::clamp<std::uint64_t>(r.budget / (static_cast<std::uint64_t>(r.threads) * 30), 200,
                                                    kRoundEvals);

    std::vector<Island> islands = seeded_islands(r.threads, r.seed);
    auto total = [&] {
        std::uint64_t n = 0;
        for (const Island& is : islands) n += is.evaluations;
        return n;
    };
    auto run_parallel = [&](auto&& work) {
        std::vector<std::thread> workers;
        workers.reserve(islands.size());
        for (Island& is : islands) workers.emplace_back([&is, &work] { work(is); });
        // The threads are joined before an error is rethrown, as they hold work and the islands by
        // reference.
        for (std::thread& t : workers) t.join();
        for (Island& is : islands)
            if (is.error) std::rethrow_exception(is.error);
    };
    run_parallel([&](Island& is) {
        try {
            start_island(is, run);
        } catch (...) {
            is.error = std::current_exception();
        }
    });
    for (std::size_t k = 0; k < settings.starts.size(); ++k)
        place_start(islands[k % islands.size()], prob, settings.starts[k]);

    r.initial_best = std::numeric_limits<double>::infinity();
    for (const Island& is : islands) {
        // start_island leaves a hopper's best unset, so its current f is read here.
        double f = is.kind == Kind::BasinHopping ? is.f : is.pop->champion_f()[0];
        if (f < r.initial_best) r.initial_best = f;
    }
    double best_so_far = r.initial_best;
    while (true) {
        // Tested between rounds, so a run can overshoot either limit by what one round uses.
        if (r.budget > 0 && total() >= r.budget) break;
        if (r.time_limit > 0.0 && elapsed() >= r.time_limit) break;
        run_parallel([&](Island& is) { evolve_round(is, run); });
        ++r.rounds;
        if (r.rounds % kMigrationInterval == 0) migrate(islands, prob);
        restart_stalled(islands, run, best_of(islands));
        r.restarts = 0;
        for (const Island& is : islands) r.restarts += is.restarts;
        if (const double b = islands[best_of(islands)].best; b < best_so_far) {
            best_so_far = b;
            r.best_seconds = elapsed();
            r.best_evaluations = total();
        }
        if (progress) progress({elapsed(), total(), islands[best_of(islands)].best, r.rounds, r.restarts, r.time_limit, r.budget});
    }
    const Island& best = islands[best_of(islands)];
    r.x = best.best_x;
    r.objective = best.best;
    r.evaluations = total();
    r.seconds = elapsed();
    for (const Island& is : islands) r.islands.push_back({kind_name(is.kind), is.best, is.evaluations, is.restarts});
    return r;
}

#endif

}  // namespace zelk::mga
