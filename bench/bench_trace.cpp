// Cost of the trace protocol when tracing is off: one BTRACE/FTRACE pair, as
// every traced routine pays it on each call, and one ITRACE.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diag/trace.hpp"
#include "include/state.hpp"

namespace {

// The first entry call checks the command line (no -Q): tracing is off.
void tracing_off() {
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    zelk::platform::set_command_line(std::vector<std::string>{});
    bool flag;
    zelk::BTRACE(flag, "start");
    zelk::FTRACE(flag, "start");
}

// A routine's entry and exit with its body opaque in between (the compiler
// may not merge or move the protocol's loads and stores across it).
void BM_TracePairOff(benchmark::State& state) {
    tracing_off();
    for (auto _ : state) {
        bool flag;
        zelk::BTRACE(flag, "sparc");
        benchmark::DoNotOptimize(flag);
        zelk::FTRACE(flag, "sparc");
        benchmark::DoNotOptimize(flag);
    }
}
BENCHMARK(BM_TracePairOff);

// Two nested routines (entry a, entry b, exit b, exit a): the current name
// changes at every call, as in a real call tree. Time per pair is half.
void BM_NestedPairsOff(benchmark::State& state) {
    tracing_off();
    for (auto _ : state) {
        bool outer, inner;
        zelk::BTRACE(outer, "sparc");
        benchmark::DoNotOptimize(outer);
        zelk::BTRACE(inner, "lambrt");
        benchmark::DoNotOptimize(inner);
        zelk::FTRACE(inner, "lambrt");
        benchmark::DoNotOptimize(inner);
        zelk::FTRACE(outer, "sparc");
        benchmark::DoNotOptimize(outer);
    }
}
BENCHMARK(BM_NestedPairsOff);

// Entry and exit back to back, nothing in between.
void BM_TracePairOffInlined(benchmark::State& state) {
    tracing_off();
    for (auto _ : state) {
        bool flag;
        zelk::BTRACE(flag, "sparc");
        zelk::FTRACE(flag, "sparc");
        benchmark::DoNotOptimize(flag);
    }
}
BENCHMARK(BM_TracePairOffInlined);

void BM_IterationTraceOff(benchmark::State& state) {
    tracing_off();
    for (auto _ : state) {
        bool flag;
        zelk::ITRACE(flag, "simplx");
        benchmark::DoNotOptimize(flag);
    }
}
BENCHMARK(BM_IterationTraceOff);

// The same two flag stores without the protocol, for comparison.
void BM_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        bool flag = false;
        benchmark::DoNotOptimize(flag);
        flag = false;
        benchmark::DoNotOptimize(flag);
    }
}
BENCHMARK(BM_Baseline);

}  // namespace
