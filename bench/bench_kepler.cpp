// Kepler's equation and conic state: time per call.
//
//   bench_kepler --benchmark_min_time=0.2
//
// Each benchmark cycles through a fixed table of (e, M) pairs so that the
// branch predictor sees the mix a planet ephemeris or a Lambert search gives.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

#include "include/constants.hpp"
#include "mechanics/conic.hpp"
#include "mechanics/kepler.hpp"

namespace {

constexpr std::size_t N = 256;

struct Case {
    double e;
    double m;
};

// Planetary eccentricities (Venus 0.0068 ... Pluto 0.25) and mean anomalies
// spread over a revolution, some beyond 2pi.
std::array<Case, N> planetary() {
    const double es[] = {0.0068, 0.0167, 0.0205, 0.0484, 0.0541, 0.0934, 0.2056, 0.25};
    std::array<Case, N> t{};
    for (std::size_t k = 0; k < N; ++k) t[k] = {es[k % 8], -3.0 + 0.0517 * static_cast<double>(k)};
    return t;
}

// Hyperbolic departures and arrivals: e from 1.05 to 5, M from -20 to 20.
std::array<Case, N> hyperbolic() {
    const double es[] = {1.05, 1.2, 1.5, 2.0, 3.0, 5.0};
    std::array<Case, N> t{};
    for (std::size_t k = 0; k < N; ++k) t[k] = {es[k % 6], -20.0 + 0.157 * static_cast<double>(k)};
    return t;
}

// Near-parabolic ellipses (0.9 to 0.999), where the series branch runs.
std::array<Case, N> eccentric() {
    const double es[] = {0.9, 0.97, 0.99, 0.999};
    std::array<Case, N> t{};
    for (std::size_t k = 0; k < N; ++k) t[k] = {es[k % 4], -3.1 + 0.0243 * static_cast<double>(k)};
    return t;
}

void run_fkeplr(benchmark::State& state, const std::array<Case, N>& t, const char* out, const char* in) {
    std::size_t k = 0;
    for (auto _ : state) {
        const Case& c = t[k];
        benchmark::DoNotOptimize(zelk::FKEPLR(out, c.e, c.m, in));
        k = (k + 1) % N;
    }
}

void BM_FkeplrTrueFromMean_Planetary(benchmark::State& state) { run_fkeplr(state, planetary(), "true", "mean"); }
void BM_FkeplrEccFromMean_Planetary(benchmark::State& state) { run_fkeplr(state, planetary(), "ecc", "mean"); }
void BM_FkeplrTrueFromMean_NearParabolic(benchmark::State& state) { run_fkeplr(state, eccentric(), "true", "mean"); }
void BM_FkeplrTrueFromMean_Hyperbolic(benchmark::State& state) { run_fkeplr(state, hyperbolic(), "true", "mean"); }
void BM_FkeplrMeanFromTrue_Planetary(benchmark::State& state) {
    std::array<Case, N> t = planetary();
    for (Case& c : t) c.m = zelk::FKEPLR("true", c.e, c.m, "mean");
    run_fkeplr(state, t, "mean", "true");
}

void BM_Cartes_Planetary(benchmark::State& state) {
    const std::array<Case, N> t = planetary();
    double s[6];
    std::size_t k = 0;
    for (auto _ : state) {
        const Case& c = t[k];
        zelk::CARTES(s, 1.32712440018e11, 2.279e8, c.e, 0.0323, 0.865, 5.0, c.m);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
        k = (k + 1) % N;
    }
}

// TAXYZ alone: CARTES without Kepler's equation (the table's M used as nu).
void BM_Taxyz_Planetary(benchmark::State& state) {
    const std::array<Case, N> t = planetary();
    double s[6];
    std::size_t k = 0;
    for (auto _ : state) {
        const Case& c = t[k];
        zelk::TAXYZ(s, 1.32712440018e11, 2.279e8, c.e, 0.0323, 0.865, 5.0, c.m);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
        k = (k + 1) % N;
    }
}

void BM_Conic_Planetary(benchmark::State& state) {
    const std::array<Case, N> t = planetary();
    std::array<std::array<double, 6>, N> states{};
    for (std::size_t k = 0; k < N; ++k)
        zelk::CARTES(states[k].data(), 1.32712440018e11, 2.279e8, t[k].e, 0.0323, 0.865, 5.0, t[k].m);
    double el[6];
    std::size_t k = 0;
    for (auto _ : state) {
        zelk::CONIC(el[0], el[1], el[2], el[3], el[4], el[5], 1.32712440018e11, states[k].data());
        benchmark::DoNotOptimize(el);
        benchmark::ClobberMemory();
        k = (k + 1) % N;
    }
}

}  // namespace

BENCHMARK(BM_FkeplrTrueFromMean_Planetary);
BENCHMARK(BM_FkeplrEccFromMean_Planetary);
BENCHMARK(BM_FkeplrMeanFromTrue_Planetary);
BENCHMARK(BM_FkeplrTrueFromMean_NearParabolic);
BENCHMARK(BM_FkeplrTrueFromMean_Hyperbolic);
BENCHMARK(BM_Cartes_Planetary);
BENCHMARK(BM_Taxyz_Planetary);
BENCHMARK(BM_Conic_Planetary);
