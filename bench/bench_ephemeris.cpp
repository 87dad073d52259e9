// Planet state from the mean-element ephemeris, the inner loop of the date
// search: every call is at a new date, so the one-entry cache never hits.
#include <benchmark/benchmark.h>

#include "bodies/ephemeris.hpp"
#include "orbits/frames.hpp"

namespace {

void state_at_changing_dates(benchmark::State& st, int planet) {
    double s[6];
    double date = 2450000.5;
    zelk::PLSTT(s, date, planet);  // first-call work (constants, frames) out of the loop
    for (auto _ : st) {
        date += 0.37;
        if (date > 2470000.5) date = 2450000.5;
        zelk::PLSTT(s, date, planet);
        benchmark::DoNotOptimize(s);
    }
}

void BM_PlsttEarth(benchmark::State& st) { state_at_changing_dates(st, 3); }
void BM_PlsttMars(benchmark::State& st) { state_at_changing_dates(st, 4); }

// For comparison: one frame change 16 -> 10 of the path.
void BM_Ctrans16to10(benchmark::State& st) {
    double v[3] = {1.2e8, -3.4e7, 5.6e6};
    double out[3];
    for (auto _ : st) {
        zelk::CTRANS(out, 10, v, 16);
        benchmark::DoNotOptimize(out);
        v[0] += 1.0;
    }
}

}  // namespace

BENCHMARK(BM_PlsttEarth);
BENCHMARK(BM_PlsttMars);
BENCHMARK(BM_Ctrans16to10);
