// Global optimisation of a gravity-assist problem: an archipelago of islands
// on pagmo 2 (self-adaptive differential evolution, CMA-ES and monotonic
// basin hopping around pagmo's compass search), evolved in synchronous
// rounds on worker threads, with ring migration and restarts of stagnating
// islands.
//
// A round evolves every island once, each on its own thread and with its own
// random numbers; migration and restarts happen between rounds on the
// calling thread, in island order. A run is therefore repeatable: the same
// problem, seed and number of islands give the same islands' histories and,
// with an evaluation budget, the same result. A time limit ends the run at
// the first round boundary past it, so the number of rounds (and the result)
// then depends on the machine's speed.
//
// Built only with pagmo (cmake/zelk_mga.cmake); without it
// optimiser_available() is false and optimise() throws InputError saying
// what to install.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "mga/problem.hpp"

namespace zelk::mga {

struct OptimiserSettings {
    std::uint64_t seed = 0;         // the run's seed (see seed_given)
    bool seed_given = false;        // false: a fresh seed from the system, reported in the result
    int threads = 0;                // islands and worker threads; 0: one per usable processor
    double time_limit = 0.0;        // seconds; 0: none (see default_time_limit)
    std::uint64_t evaluations = 0;  // evaluation budget; 0: none
    // Decision vectors to start from (warm starts): each goes into an island
    // in turn. Every vector has the problem's dimension and lies within its
    // bounds (the caller checks).
    std::vector<std::vector<double>> starts;
};

// The time limit of a run given neither budget, in seconds.
inline constexpr double OPTIMISER_DEFAULT_TIME_LIMIT = 60.0;

// The state of a run between two rounds, for a progress line.
struct OptimiserProgress {
    double seconds = 0.0;
    std::uint64_t evaluations = 0;
    double best = 0.0;  // the least objective so far
    int rounds = 0;
    int restarts = 0;
    double time_limit = 0.0;        // the settings' budgets, for "x of y"
    std::uint64_t budget = 0;
};

struct IslandSummary {
    std::string algorithm;  // "mbh/compass_search", "sade", "de1220", "cmaes"
    double best = 0.0;      // the island's least objective
    std::uint64_t evaluations = 0;
    int restarts = 0;
};

struct OptimiserResult {
    std::vector<double> x;  // the best decision vector found
    double objective = 0.0;
    double initial_best = 0.0;  // the least objective of the islands' first points, before any round
    std::uint64_t seed = 0;  // the seed used (repeat the run with it)
    int threads = 0;
    double time_limit = 0.0;
    std::uint64_t budget = 0;  // the evaluation budget; 0: none
    std::uint64_t evaluations = 0;
    double seconds = 0.0;
    // When the best was found: the end of the round that found it.
    double best_seconds = 0.0;
    std::uint64_t best_evaluations = 0;
    int rounds = 0;
    int restarts = 0;
    int migration_interval = 0;  // rounds between migrations
    std::vector<IslandSummary> islands;
};

// True when the program was built with pagmo.
bool optimiser_available();

// Searches the problem's bounds for the least objective. The progress
// function, when given, is called on the calling thread after every round.
// Throws InputError when pagmo is not available.
OptimiserResult optimise(const Problem& problem, const OptimiserSettings& settings,
                         const std::function<void(const OptimiserProgress&)>& progress = {});

}  // namespace zelk::mga
