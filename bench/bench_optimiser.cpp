// One whole date search (C3MIN) on the Earth-to-Mars example, per option:
// time per search and objective evaluations per search.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bodies/constants_file.hpp"
#include "search/optimiser.hpp"

namespace {

void BM_C3min(benchmark::State& state) {
    zelk::PLCON();
    const std::int32_t IP[2] = {3, 4};
    const double X[2] = {2450393.5, 2450703.5};  // 1996-11-06, 1997-09-12
    const auto iopt = static_cast<std::int32_t>(state.range(0));
    double V[6], XF[2];
    for (auto _ : state) {
        zelk::C3MIN(V, XF, IP, X, 0, iopt);
        benchmark::DoNotOptimize(XF);
    }
    state.counters["evaluations"] = zelk::last_optimisation().evaluations;
}
BENCHMARK(BM_C3min)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
