// Porkchop scans: cells per second for a 1000 x 1000 grid of the 2005
// Earth-to-Mars window, on one thread and on several; the grid path with
// and without the CSV table, into a grid it reuses and into a new one, the
// exact path, and a bare scan to measure them against; atlases of several
// layers and their reductions; then the cost of the parts of one exact cell.
//
//   taskset -c 0-7 bench_porkchop --benchmark_min_time=2 --benchmark_repetitions=3
//
// Counters: cells/s of the whole scan, and cells/s/thread (the parallel
// efficiency is cells/s/thread on T threads over cells/s on one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "bodies/ephemeris.hpp"
#include "diag/trace.hpp"
#include "grid/atlas.hpp"
#include "grid/grid_cell.hpp"
#include "grid/porkchop.hpp"
#include "mechanics/lambert_grid.hpp"
#include "orbits/frames.hpp"
#include "search/transfer.hpp"

namespace {

constexpr std::int32_t EARTH_MARS[2] = {3, 4};
constexpr double GM_SUN = 132712441933.00783;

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

void rates(benchmark::State& state, double cells, int threads) {
    const double all = cells * static_cast<double>(state.iterations());
    state.counters["cells/s"] = benchmark::Counter(all, benchmark::Counter::kIsRate);
    state.counters["cells/s/thread"] = benchmark::Counter(all / threads, benchmark::Counter::kIsRate);
}

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void thread_args(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    for (int t = 2; t < cores(); t *= 2) b->Arg(t);
    b->Arg(cores());
}

// The baseline: the planet states once per date, then for every cell the
// grid solver (prograde), launch C3 and arrival V-infinity only, nothing
// else: no transfer type, no asymptote, no empty cells, no output.
void BM_BareScan(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::int32_t n = 1000;
    const zelk::PorkchopGrid g = window(n);
    std::vector<zelk::DateState> ls(n), as(n);
    std::vector<double> c3(static_cast<std::size_t>(n) * n, 0.0), v2(c3.size(), 0.0);
    for (auto _ : state) {
        std::atomic<std::int64_t> next{0};
        auto work = [&](int t) {
            zelk::trace_quiet_thread();
            const std::int32_t per = (n + threads - 1) / threads;
            const std::int32_t d0 = std::min(n, t * per), d1 = std::min(n, d0 + per);
            zelk::date_states(ls.data() + d0, g.launch, 3, d0, d1);
            zelk::date_states(as.data() + d0, g.arrival, 4, d0, d1);
        };
        auto cells = [&] {
            for (;;) {
                const std::int64_t k0 = next.fetch_add(4096);
                if (k0 >= static_cast<std::int64_t>(c3.size())) break;
                const std::int64_t k1 = std::min<std::int64_t>(k0 + 4096, static_cast<std::int64_t>(c3.size()));
                for (std::int64_t k = k0; k < k1; ++k) {
                    const zelk::DateState &L = ls[static_cast<std::size_t>(k / n)],
                                          &A = as[static_cast<std::size_t>(k % n)];
                    const double tof = (g.arrival.at(static_cast<std::int32_t>(k % n)) -
                                        g.launch.at(static_cast<std::int32_t>(k / n))) *
                                       86400.0;
                    const zelk::LambertSolution s =
                        zelk::lambert({L.r[0], L.r[1], L.r[2]}, {A.r[0], A.r[1], A.r[2]}, tof, GM_SUN, 0, 0, true);
                    const double a[3] = {s.v1[0] - L.v[0], s.v1[1] - L.v[1], s.v1[2] - L.v[2]};
                    const double b[3] = {s.v2[0] - A.v[0], s.v2[1] - A.v[1], s.v2[2] - A.v[2]};
                    c3[static_cast<std::size_t>(k)] = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
                    v2[static_cast<std::size_t>(k)] = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
                }
            }
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
        for (auto& th : pool) th.join();
        pool.clear();
        for (int t = 0; t < threads; ++t) pool.emplace_back(cells);
        for (auto& th : pool) th.join();
        benchmark::DoNotOptimize(c3.data());
        benchmark::DoNotOptimize(v2.data());
    }
    rates(state, static_cast<double>(c3.size()), threads);
}
BENCHMARK(BM_BareScan)->Apply(thread_args)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The scan, arguments (threads, exact 0/1, csv 0/1): with the CSV table the
// rows go to a sink that only counts them.
void BM_PorkchopScan(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const bool exact = state.range(1) != 0, csv = state.range(2) != 0;
    const std::int32_t n = 1000;
    zelk::PorkchopGrid g = window(n);
    zelk::PorkchopOptions opt;
    opt.threads = threads;
    opt.exact = exact;
    std::size_t bytes = 0;
    if (csv)
        opt.csv = [&bytes](std::string_view b) {
            bytes += b.size();
            return true;
        };
    for (auto _ : state) {
        zelk::porkchop_scan(g, opt);
        benchmark::DoNotOptimize(g.cells.data());
    }
    rates(state, static_cast<double>(n) * n, threads);
    if (csv)
        state.counters["bytes/cell"] = static_cast<double>(bytes) / (1e6 * static_cast<double>(state.iterations()));
}
void scan_args(benchmark::internal::Benchmark* b) {
    for (int exact = 0; exact < 2; ++exact)
        for (int csv = 0; csv < 2; ++csv) {
            b->Args({1, exact, csv});
            for (int t = 2; t < cores(); t *= 2) b->Args({t, exact, csv});
            b->Args({cores(), exact, csv});
        }
}
BENCHMARK(BM_PorkchopScan)
    ->ArgNames({"threads", "exact", "csv"})
    ->Apply(scan_args)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// Atlases, arguments (threads, revs, csv): 1000 x 1000 cells of the 2005
// Earth-to-Venus window with flights of 120 to 1050 days, where one and two
// revolutions have their two solutions in most cells; counters per cell and
// per cell and layer (2 revs + 1 layers), and the plain scan of the same grid
// (revs -1) to compare a layer with. keep 0: the command's scan of a table
// alone, which keeps no cells and reduces as it goes.
void BM_AtlasScan(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0)), revs = static_cast<int>(state.range(1));
    const bool csv = state.range(2) != 0, keep = state.range(3) != 0;
    const std::int32_t n = 1000;
    const zelk::DateAxis launch{2453614.5, 150.0 / (n - 1), n}, arrival{2453736.5, 900.0 / (n - 1), n};
    std::size_t bytes = 0;
    auto sink = [&bytes](std::string_view b) {
        bytes += b.size();
        return true;
    };
    zelk::PorkchopAtlas a;
    a.launch = launch;
    a.arrival = arrival;
    a.IP[0] = 3;
    a.IP[1] = 2;
    a.layers = zelk::atlas_layers(std::max(0, revs));
    zelk::PorkchopGrid g;
    g.launch = launch;
    g.arrival = arrival;
    g.IP[0] = 3;
    g.IP[1] = 2;
    for (auto _ : state) {
        if (revs < 0) {
            zelk::PorkchopOptions opt;
            opt.threads = threads;
            if (csv) opt.csv = sink;
            zelk::porkchop_scan(g, opt);
            benchmark::DoNotOptimize(g.cells.data());
        } else {
            zelk::AtlasScanOptions opt;
            opt.threads = threads;
            if (csv) opt.csv = sink;
            opt.keep_cells = keep;
            if (!keep) opt.reduce = zelk::AtlasObjective::Launch;
            zelk::atlas_scan(a, opt);
            benchmark::DoNotOptimize(a.cells.data());
        }
    }
    const double cells = static_cast<double>(n) * n, layers = static_cast<double>(a.layers.size());
    rates(state, cells, threads);
    const double all = cells * layers * static_cast<double>(state.iterations());
    state.counters["layer-cells/s"] = benchmark::Counter(all, benchmark::Counter::kIsRate);
    state.counters["layer-cells/s/thread"] = benchmark::Counter(all / threads, benchmark::Counter::kIsRate);
    if (revs >= 0) state.counters["rows/cell"] = static_cast<double>(a.rows) / cells;
    if (csv)
        state.counters["bytes/cell"] = static_cast<double>(bytes) / (cells * static_cast<double>(state.iterations()));
}
void atlas_args(benchmark::internal::Benchmark* b) {
    for (int csv = 0; csv < 2; ++csv)
        for (int revs : {-1, 0, 1, 2}) {
            b->Args({1, revs, csv, 1});
            b->Args({cores(), revs, csv, 1});
        }
    for (int revs : {2, 5}) {
        b->Args({1, revs, 1, 0});
        b->Args({cores(), revs, 1, 0});
    }
}
BENCHMARK(BM_AtlasScan)
    ->ArgNames({"threads", "revs", "csv", "keep"})
    ->Apply(atlas_args)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// The reductions of an atlas over its finished cells: envelope, summary and
// launch period of the 5-layer Earth-to-Venus atlas above, with constraints.
void BM_AtlasReductions(benchmark::State& state) {
    const std::int32_t n = 1000;
    zelk::PorkchopAtlas a;
    a.launch = {2453614.5, 150.0 / (n - 1), n};
    a.arrival = {2453736.5, 900.0 / (n - 1), n};
    a.IP[0] = 3;
    a.IP[1] = 2;
    a.layers = zelk::atlas_layers(2);
    a.constraints.max_c3 = 30.0;
    a.constraints.dla = zelk::AtlasBounds{-28.5, 28.5};
    zelk::atlas_scan(a);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zelk::atlas_envelope(a, zelk::AtlasObjective::Launch));
        benchmark::DoNotOptimize(zelk::atlas_summary(a, zelk::AtlasObjective::Launch));
        benchmark::DoNotOptimize(zelk::launch_period(a, zelk::AtlasObjective::Launch));
    }
    state.counters["layer-cells/s"] =
        benchmark::Counter(5.0 * n * n * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AtlasReductions)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grid path with a stop flag that never becomes true, as the
// explorer's scans run (threads): the flag is read once per chunk.
void BM_PorkchopScanStoppable(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    zelk::PorkchopGrid g = window(1000);
    std::atomic<bool> stop{false};
    zelk::PorkchopOptions opt;
    opt.threads = threads;
    opt.stop = &stop;
    for (auto _ : state) {
        zelk::porkchop_scan(g, opt);
        benchmark::DoNotOptimize(g.cells.data());
    }
    rates(state, 1e6, threads);
}
BENCHMARK(BM_PorkchopScanStoppable)->Apply(thread_args)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The atlas of 0 to 2 revolutions of BM_AtlasScan with a stop flag that
// never becomes true, as the explorer's scans run (threads).
void BM_AtlasScanStoppable(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::int32_t n = 1000;
    zelk::PorkchopAtlas a;
    a.launch = {2453614.5, 150.0 / (n - 1), n};
    a.arrival = {2453736.5, 900.0 / (n - 1), n};
    a.IP[0] = 3;
    a.IP[1] = 2;
    a.layers = zelk::atlas_layers(2);
    std::atomic<bool> stop{false};
    zelk::AtlasScanOptions opt;
    opt.threads = threads;
    opt.stop = &stop;
    for (auto _ : state) {
        zelk::atlas_scan(a, opt);
        benchmark::DoNotOptimize(a.cells.data());
    }
    const double all = 5.0 * n * n * static_cast<double>(state.iterations());
    state.counters["layer-cells/s"] = benchmark::Counter(all, benchmark::Counter::kIsRate);
    state.counters["layer-cells/s/thread"] = benchmark::Counter(all / threads, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AtlasScanStoppable)->Apply(thread_args)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The grid path as the command's plot and zelk.porkchop run it: a new grid
// every time, so the scan's workers also fault in the pages of its cells
// (120 MB here).
void BM_PorkchopScanNewGrid(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    zelk::PorkchopOptions opt;
    opt.threads = threads;
    for (auto _ : state) {
        zelk::PorkchopGrid g = window(1000);
        zelk::porkchop_scan(g, opt);
        benchmark::DoNotOptimize(g.cells.data());
    }
    rates(state, 1e6, threads);
}
BENCHMARK(BM_PorkchopScanNewGrid)
    ->ArgNames({"threads"})
    ->Apply(thread_args)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// One cell as the exact path evaluates it (SPARC, SPCTYP, the asymptotes).
// The launch date changes at every call and the arrival date every 1000
// calls, so of the two planet states one is computed and the other is a
// recent one of the ephemeris (in a scan, tiles make nearly both recent).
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

// One grid-path cell from two states (the transfer type, the solver, the
// asymptote), over the window's cells.
void BM_GridCell(benchmark::State& state) {
    zelk::trace_quiet_thread();
    const zelk::GridFrames f = zelk::grid_frames();
    const zelk::PorkchopGrid g = window(1000);
    std::vector<zelk::DateState> ls(1000), as(1000);
    zelk::date_states(ls.data(), g.launch, 3, 0, 1000);
    zelk::date_states(as.data(), g.arrival, 4, 0, 1000);
    zelk::PorkchopCell c;
    std::int64_t k = 0;
    for (auto _ : state) {
        const std::int32_t i = static_cast<std::int32_t>((k * 7919) % 1000), j = static_cast<std::int32_t>(k % 1000);
        zelk::grid_cell(c, ls[static_cast<std::size_t>(i)], as[static_cast<std::size_t>(j)],
                        (g.arrival.at(j) - g.launch.at(i)) * 86400.0, 0, f);
        benchmark::DoNotOptimize(c);
        ++k;
    }
}
BENCHMARK(BM_GridCell);

}  // namespace
