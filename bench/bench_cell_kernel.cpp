// The cell kernels alone, one thread: nanoseconds a cell of the scalar and
// the vector kernel over the grid of the speed anchor (launch 2005-01-01 +
// k 0.365 d, 998 dates; arrival 2005-07-01 + k 0.73 d, 999 dates), the
// planet states computed beforehand, every cell a full porkchop cell
// (transfer type, V-infinity vectors, speeds, both asymptotes).
//
//   taskset -c 2 bench_cell_kernel --benchmark_repetitions=5
//
// Pin it to one core: the machine's other work shows in the figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "diag/trace.hpp"
#include "grid/cell_kernel.hpp"
#include "grid/grid_cell.hpp"
#include "grid/porkchop.hpp"

namespace {

struct AnchorGrid {
    zelk::DateAxis launch{2453371.5, 0.365, 998}, arrival{2453552.5, 0.73, 999};
    std::vector<zelk::DateState> ls, as;
    zelk::GridFrames frames{};
    AnchorGrid() : ls(static_cast<std::size_t>(launch.count)), as(static_cast<std::size_t>(arrival.count)) {
        zelk::trace_quiet_thread();
        zelk::date_states(ls.data(), launch, 3, 0, launch.count);
        zelk::date_states(as.data(), arrival, 4, 0, arrival.count);
        frames = zelk::grid_frames();
    }
};

// Arguments: vector 0/1, the data file's nrev (0, or -1 and 1: one
// revolution, the branch of the smaller semi-major axis or the search's).
void BM_CellKernel(benchmark::State& state) {
    const zelk::CellKernel kernel = state.range(0) ? zelk::CellKernel::Vector : zelk::CellKernel::Scalar;
    const std::int32_t nrev = static_cast<std::int32_t>(state.range(1));
    if (kernel == zelk::CellKernel::Vector && !zelk::vector_kernel_available()) {
        state.SkipWithError("no AVX2 and FMA here");
        return;
    }
    static const AnchorGrid g;
    const std::int32_t IP[2] = {3, 4};
    std::vector<zelk::PorkchopCell> row(static_cast<std::size_t>(g.arrival.count));
    std::int32_t guess = 1;
    std::int64_t cells = 0, solved = 0;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < g.launch.count; ++i) {
            const zelk::CellRow r{&g.ls[static_cast<std::size_t>(i)], g.as.data(), g.launch.at(i), &g.arrival, IP, nrev,
                                  &g.frames, &guess};
            zelk::solve_row(kernel, r, 0, g.arrival.count, row.data());
            for (const zelk::PorkchopCell& c : row) solved += c.type != 0;
            benchmark::DoNotOptimize(row.data());
        }
        cells += static_cast<std::int64_t>(g.launch.count) * g.arrival.count;
    }
    // Seconds a cell (printed with an SI prefix: 56n is 56 ns).
    state.counters["s/cell"] =
        benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["solved"] = static_cast<double>(solved) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CellKernel)
    ->ArgNames({"vector", "nrev"})
    ->ArgsProduct({{0, 1}, {0, -1, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
