// One evaluation of a gravity-assist decision vector: the GTOP problems at
// random vectors within their bounds and at their best vectors, and the
// pieces (one GTOP planet state, one powered flyby, one coast).
//
//   taskset -c 2 bench_mga --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bodies/gtop_elements.hpp"
#include "mga/evaluate.hpp"
#include "mga/flyby.hpp"
#include "mga/presets.hpp"

namespace {

using namespace zelk::mga;

// The generator is seeded with a constant, so the vectors are the same in every run and depend
// only on the problem's dimension and bounds. Each component is drawn uniformly between its own
// lower and upper bound.
std::vector<std::vector<double>> random_vectors(const Problem& p, int count) {
    std::mt19937_64 rng(12345);
    std::vector<std::vector<double>> out(count, std::vector<double>(p.dimension()));
    for (auto& x : out)
        for (std::size_t k = 0; k < x.size(); ++k)
            x[k] = std::uniform_real_distribution<double>(p.lower[k], p.upper[k])(rng);
    return out;
}

// The problem and its 4096 vectors are built before the timed loop, so only evaluate and the index
// step are measured.
void evaluate_random(benchmark::State& state, Problem (*make)()) {
    const Problem p = make();
    const auto xs = random_vectors(p, 4096);
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate(p, xs[k]));
        // The mask wraps the index because 4096 is a power of two: after 4095, 4096 & 4095 gives
        // 0. A different vector count needs a matching mask, here and in the loops below.
        k = (k + 1) & 4095;
    }
}

// The same vector is evaluated on every pass, so the branches repeat exactly, unlike in
// evaluate_random.
void evaluate_best(benchmark::State& state, Problem (*make)(), std::vector<double> (*best)()) {
    const Problem p = make();
    const std::vector<double> x = best();
    for (auto _ : state) benchmark::DoNotOptimize(evaluate(p, x));
}

void BM_Cassini1Random(benchmark::State& s) { evaluate_random(s, cassini1); }
void BM_MessengerRandom(benchmark::State& s) { evaluate_random(s, messenger); }
void BM_Cassini2Random(benchmark::State& s) { evaluate_random(s, cassini2); }
void BM_Cassini1Best(benchmark::State& s) { evaluate_best(s, cassini1, cassini1_best); }
void BM_MessengerBest(benchmark::State& s) { evaluate_best(s, messenger, messenger_best); }
void BM_Cassini2Best(benchmark::State& s) { evaluate_best(s, cassini2, cassini2_best); }

// Cassini1 with a search over 0 to 2 revolutions on every leg.
void BM_Cassini1RevsSearch(benchmark::State& state) {
    Problem p = cassini1();
    p.revolutions.assign(p.leg_count(), Revolutions{2, 1, true});
    // Changing the revolutions leaves the bounds alone, so these are the vectors of
    // BM_Cassini1Random and the two times compare directly.
    const auto xs = random_vectors(p, 4096);
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate(p, xs[k]));
        k = (k + 1) & 4095;
    }
}

// Cassini1 on the program's selected ephemeris (the built-in mean
// elements, through PLSTT and its per-thread cache) instead of GTOP's.
void BM_Cassini1SelectedEphemeris(benchmark::State& state) {
    Problem p = cassini1();
    p.ephemeris.kind = Ephemeris::Kind::Selected;
    // Again the vectors of BM_Cassini1Random, so the difference in time comes from the ephemeris.
    const auto xs = random_vectors(p, 4096);
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate(p, xs[k]));
        k = (k + 1) & 4095;
    }
}

void BM_GtopPlanetState(benchmark::State& state) {
    double r[3], v[3], d = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zelk::gtop_planet_state(2, d, r, v));
        d += 1.37;
        // The date changes at every call and starts again after 3650 values, the last being 3649 *
        // 1.37 = 4999.13.
        if (d > 5000.0) d = 0.0;
    }
}

void BM_PoweredFlyby(benchmark::State& state) {
    double alpha = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(powered_flyby(5.0, 5.7, alpha, 324860.0));
        alpha += 0.001;
        // The sweep from 0.1 to 2.5 takes about 2400 calls, so the figure is an average over that
        // range.
        if (alpha > 2.5) alpha = 0.1;
    }
}

void BM_Coast(benchmark::State& state) {
    const Vec3 r = {1.2e8, -6.0e7, 1.0e6}, v = {9.0, 28.0, 0.5};
    double dt = 1e6;
    Vec3 r1, v1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(propagate(r, v, dt, zelk::kGtopMuSun, r1, v1));
        dt += 3e4;
        // 967 values of dt are used, from 1e6 to 2.998e7; the next, 3.001e7, passes the limit and
        // restarts the sweep.
        if (dt > 3e7) dt = 1e6;
    }
}

}  // namespace

BENCHMARK(BM_Cassini1Random);
BENCHMARK(BM_MessengerRandom);
BENCHMARK(BM_Cassini2Random);
BENCHMARK(BM_Cassini1Best);
BENCHMARK(BM_MessengerBest);
BENCHMARK(BM_Cassini2Best);
BENCHMARK(BM_Cassini1RevsSearch);
BENCHMARK(BM_Cassini1SelectedEphemeris);
BENCHMARK(BM_GtopPlanetState);
BENCHMARK(BM_PoweredFlyby);
BENCHMARK(BM_Coast);
