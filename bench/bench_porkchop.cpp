// Porkchop scans: cells per second for a 1000 x 1000 grid of the 2005
// Earth-to-Mars window, on one thread and on every core, and the cost of
// the parts of one cell.
//
//   bench_porkchop --benchmark_min_time=1
//
// Counters: cells/s of the whole scan, and cells/s/thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "bodies/ephemeris.hpp"
#include "orbits/frames.hpp"
#include "search/porkchop.hpp"
#include "search/transfer.hpp"

namespace {

constexpr std::int32_t EARTH_MARS[2] = {3, 4};

// Launch 2005-04-30 to 2005-10-07, arrival 2005-11-16 to 2006-12-21.
zelk::PorkchopGrid window(std::int32_t n) {
    zelk::PorkchopGrid g;
    g.launch = {2453490.5, 160.0 / (n - 1), n};
    g.arrival = {2453690.5, 400.0 / (n - 1), n};
    g.IP[0] = EARTH_MARS[0];
    g.IP[1] = EARTH_MARS[1];
    g.nrev = 0;
    return g;
}

void BM_PorkchopScan(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::int32_t n = static_cast<std::int32_t>(state.range(1));
    zelk::PorkchopGrid g = window(n);
    zelk::PorkchopOptions opt;
    opt.threads = threads;
    for (auto _ : state) {
        zelk::porkchop_scan(g, opt);
        benchmark::DoNotOptimize(g.cells.data());
    }
    const double cells = static_cast<double>(n) * n * static_cast<double>(state.iterations());
    state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsRate);
    state.counters["cells/s/thread"] = benchmark::Counter(cells / threads, benchmark::Counter::kIsRate);
}

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void scan_args(benchmark::internal::Benchmark* b) {
    b->Args({1, 1000});
    for (int t = 2; t < cores(); t *= 2) b->Args({t, 1000});
    b->Args({cores(), 1000});
}
BENCHMARK(BM_PorkchopScan)->Apply(scan_args)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// One cell as the scan evaluates it (SPARC, SPCTYP, the asymptotes). The
// launch date changes at every call and the arrival date every 1000 calls,
// so of the two planet states one is computed and the other is a recent
// one of the ephemeris (in a scan, tiles make nearly both recent).
void BM_PorkchopCell(benchmark::State& state) {
    zelk::PorkchopCell c;
    std::int64_t k = 0;
    for (auto _ : state) {
        const double l = 2453490.5 + 0.16 * static_cast<double>(k % 1000);
        const double a = 2453690.5 + 0.4 * static_cast<double>((k / 1000) % 1000);
        zelk::porkchop_cell(c, l, a, EARTH_MARS, 0);
        benchmark::DoNotOptimize(c);
        ++k;
    }
}
BENCHMARK(BM_PorkchopCell);

// Its parts: the transfer evaluation, of which the two planet states ...
void BM_Sparc(benchmark::State& state) {
    double V[6];
    std::int64_t k = 0;
    for (auto _ : state) {
        const double X[2] = {2453490.5 + 0.16 * static_cast<double>(k % 1000),
                             2453690.5 + 0.4 * static_cast<double>((k / 1000) % 1000)};
        zelk::SPARC(V, X, EARTH_MARS, 0, 1);
        benchmark::DoNotOptimize(V);
        ++k;
    }
}
BENCHMARK(BM_Sparc);

void BM_TwoPlanetStates(benchmark::State& state) {
    double r[3], v[3];
    std::int64_t k = 0;
    for (auto _ : state) {
        const double l = 2453490.5 + 0.16 * static_cast<double>(k % 1000);
        const double a = 2453690.5 + 0.4 * static_cast<double>((k / 1000) % 1000);
        zelk::PLPOS(r, l, 3);
        zelk::PLVEL(v, l, 3);
        benchmark::DoNotOptimize(v);
        zelk::PLPOS(r, a, 4);
        zelk::PLVEL(v, a, 4);
        benchmark::DoNotOptimize(v);
        ++k;
    }
}
BENCHMARK(BM_TwoPlanetStates);

// ... and the six frame changes of the asymptotes and speeds.
void BM_AsymptoteFrames(benchmark::State& state) {
    double v[3] = {2.1, -3.0, 0.4}, b[3], s[3];
    for (auto _ : state) {
        zelk::CTRANS(b, 11, v, 10);
        zelk::CTRANS(s, 1, b, 11);
        benchmark::DoNotOptimize(s);
        zelk::CTRANS(b, 15, v, 10);
        zelk::CTRANS(s, 5, b, 15);
        benchmark::DoNotOptimize(s);
        zelk::CTRANS(b, 11, v, 10);
        zelk::CTRANS(s, 1, b, 11);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_AsymptoteFrames);

}  // namespace
