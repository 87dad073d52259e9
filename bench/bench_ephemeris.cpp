// Planet state from the mean-element ephemeris, the inner loop of the date
// search: every call is at a new date, so the one-entry cache never hits.
// Then the same from ERFA and from SPK kernels made by the test writer (in
// temporary files): the raw readers and PLSTT over them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "bodies/ephemeris.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "bodies/erfa_states.hpp"
#include "bodies/spk.hpp"
#include "orbits/frames.hpp"
#include "support/erfa_kernel.hpp"
#include "support/spk_writer.hpp"
#include "time/time_scales.hpp"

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

// A kernel of 2000 days from 2020-01-01 with DE440's layout for the Earth
// and Mars: the Sun (11 coefficients, 16 days), the Earth-Moon barycentre
// (13, 16 days) and Mars's barycentre (11, 32 days) relative to the
// solar-system barycentre, the Earth relative to the Earth-Moon barycentre
// (13, 4 days). Random coefficients: the cost does not depend on them.
const std::string& kernel_path() {
    static const std::string path = [] {
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        const double t0 = (2458849.5 - 2451545.0) * 86400.0;
        auto seg = [&](int target, int center, int n, double days) {
            zelk::test::ChebSegment g;
            g.target = target;
            g.center = center;
            g.init = t0;
            g.interval = days * 86400.0;
            g.coefficients = n;
            for (int r = 0; r < static_cast<int>(2000 / days); ++r) {
                g.words.push_back(t0 + (r + 0.5) * g.interval);
                g.words.push_back(g.interval / 2);
                for (int c = 0; c < 3 * n; ++c) g.words.push_back(1e8 * u(rng) / (c % n + 1));
            }
            return g;
        };
        zelk::test::SpkLayout layout;
        layout.segments = {seg(10, 0, 11, 16), seg(3, 0, 13, 16), seg(4, 0, 11, 32), seg(399, 3, 13, 4)};
        const std::string p = (std::filesystem::temp_directory_path() / "zelk-bench-de-like.bsp").string();
        std::ofstream(p, std::ios::binary) << zelk::test::spk_bytes(layout);
        return p;
    }();
    return path;
}

double next_date(double& date) {
    date += 0.37;
    if (date > 2458849.5 + 1900.0) date = 2458849.5;
    return date;
}

// A kernel of the Earth and Mars fitted to the ERFA states over 1904 days
// from 2020-01-01, for PLSTT: real orbits, as the elements need.
const std::string& fitted_kernel_path() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "zelk-bench-erfa.bsp").string();
        std::ofstream(p, std::ios::binary) << zelk::test::spk_bytes(zelk::test::erfa_kernel({3, 4}, 2458849.5, 1904));
        return p;
    }();
    return path;
}

// One SPK state: the Earth (399) relative to the Sun, three segments.
void BM_SpkEarthFromSun(benchmark::State& st) {
    const auto k = zelk::SpkKernel::open(kernel_path());
    double s[6];
    double date = 2458849.5;
    for (auto _ : st) {
        k->state(s, 399, zelk::kNaifSun, zelk::spk_seconds(next_date(date)));
        benchmark::DoNotOptimize(s);
    }
}

// One ERFA state: eraEpv00 for the Earth, eraPlan94 for Mars.
void erfa_state(benchmark::State& st, int planet) {
    double s[6];
    double date = 2458849.5;
    for (auto _ : st) {
        zelk::erfa_heliocentric(s, next_date(date), planet);
        benchmark::DoNotOptimize(s);
    }
}
void BM_ErfaEarth(benchmark::State& st) { erfa_state(st, 3); }
void BM_ErfaMars(benchmark::State& st) { erfa_state(st, 4); }

// The conversion of a UTC date to the TDB instant ERFA and the kernels are
// read at, part of every state of theirs.
void BM_TdbMinusUtc(benchmark::State& st) {
    double date = 2458849.5;
    for (auto _ : st) benchmark::DoNotOptimize(zelk::tdb_minus_utc(next_date(date)));
}

// PLSTT over each choice, as the date search and the scans call it.
void plstt_with(benchmark::State& st, const std::string& choice, int planet) {
    zelk::select_ephemeris(choice);
    double s[6];
    double date = 2458849.5;
    zelk::PLSTT(s, date, planet);
    for (auto _ : st) {
        zelk::PLSTT(s, next_date(date), planet);
        benchmark::DoNotOptimize(s);
    }
    zelk::select_ephemeris("mean");
}
void BM_PlsttErfaEarth(benchmark::State& st) { plstt_with(st, "erfa", 3); }
void BM_PlsttErfaMars(benchmark::State& st) { plstt_with(st, "erfa", 4); }
void BM_PlsttKernelEarth(benchmark::State& st) { plstt_with(st, fitted_kernel_path(), 3); }
void BM_PlsttKernelMars(benchmark::State& st) { plstt_with(st, fitted_kernel_path(), 4); }

}  // namespace

BENCHMARK(BM_SpkEarthFromSun);
BENCHMARK(BM_ErfaEarth);
BENCHMARK(BM_ErfaMars);
BENCHMARK(BM_TdbMinusUtc);
BENCHMARK(BM_PlsttErfaEarth);
BENCHMARK(BM_PlsttErfaMars);
BENCHMARK(BM_PlsttKernelEarth);
BENCHMARK(BM_PlsttKernelMars);
BENCHMARK(BM_PlsttEarth);
BENCHMARK(BM_PlsttMars);
BENCHMARK(BM_Ctrans16to10);
