// The grid Lambert solver beside LAMBRT on the same geometries: the cells
// of the 2005 Earth-to-Mars window (launch 2005-04-30 to 2005-10-07, arrival
// 2005-11-16 to 2006-12-21), both transfer types as the search chooses
// them, zero and one revolution, at random dates and in scan order.
//
//   bench_lambert_grid --benchmark_repetitions=5
//
// LAMBRT alone gives (a, e, nu1) only; LAMBRT through the fit (ORBFND, two
// ORBVEL) gives the two velocities the grid solver gives.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bodies/ephemeris.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "mechanics/lambert.hpp"
#include "mechanics/lambert_grid.hpp"
#include "mechanics/orbit_fit.hpp"
#include "mechanics/orbit_state.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/central_body.hpp"

namespace {

struct Geometry {
    zelk::Vec3 r1, r2;
    double tof;            // s
    bool long_way;         // transfer type 2
    double R1, R2, theta;  // LAMBRT's scalar form
};

std::vector<Geometry> make_window(bool scan_order);

// 4096 cells of the window: at random dates (state.range(2) == 0), or a
// stretch of a grid in scan order, launch date by launch date (1), where
// neighbouring solves are alike.
const std::vector<Geometry>& window(bool scan_order) {
    static const std::vector<Geometry> random_order = make_window(false), grid_order = make_window(true);
    return scan_order ? grid_order : random_order;
}
std::vector<Geometry> make_window(bool scan_order) {
    {
        zelk::CPLANN(2451545.0, 0);
        std::mt19937_64 rng(2005);
        std::uniform_real_distribution<double> u01(0.0, 1.0);
        std::vector<Geometry> v(4096);
        int n = 0;
        for (Geometry& k : v) {
            double l = 2453490.5 + 160.0 * u01(rng), a = 2453690.5 + 400.0 * u01(rng);
            if (scan_order) {
                l = 2453490.5 + 2.5 * (n / 64);
                a = 2453690.5 + 6.25 * (n % 64);
            }
            ++n;
            zelk::PLPOS(k.r1.data(), l, 3);
            zelk::PLPOS(k.r2.data(), a, 4);
            k.tof = (a - l) * zelk::SECDAY;
            const double angle = zelk::ANGVR(k.r1.data(), k.r2.data(), "radian", zelk::CENBOD.pole);
            k.long_way = angle < 0.0;
            k.R1 = zelk::ABSV(k.r1.data(), 3);
            k.R2 = zelk::ABSV(k.r2.data(), 3);
            k.theta = k.long_way ? zelk::TWOPI + angle : angle;
        }
        return v;
    }
}

void BM_LambertGrid(benchmark::State& state) {
    const std::vector<Geometry>& g = window(state.range(2) != 0);
    const int revs = static_cast<int>(state.range(0)), branch = static_cast<int>(state.range(1));
    const double mu = zelk::CENBOD.gm;
    std::size_t i = 0;
    std::int64_t passes = 0, solved = 0;
    for (auto _ : state) {
        const Geometry& k = g[i++ & 4095];
        const zelk::LambertSolution s = zelk::lambert_way(
            k.r1, k.r2, k.tof, mu, revs, branch, k.long_way ? zelk::LambertWay::Long : zelk::LambertWay::Short);
        benchmark::DoNotOptimize(s);
        passes += s.iterations;
        solved += s.ok;
    }
    state.counters["passes"] = solved > 0 ? static_cast<double>(passes) / static_cast<double>(solved) : 0.0;
    state.counters["solved"] = static_cast<double>(solved) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LambertGrid)
    ->ArgNames({"revs", "branch", "scan_order"})
    ->Args({0, 0, 0})
    ->Args({0, 0, 1})
    ->Args({1, 1, 0})
    ->Args({1, 2, 0});

void BM_Lambrt(benchmark::State& state) {
    const std::vector<Geometry>& g = window(state.range(1) != 0);
    const std::int32_t nrev = static_cast<std::int32_t>(state.range(0));
    const double mu = zelk::CENBOD.gm;
    std::size_t i = 0;
    double res[3];
    for (auto _ : state) {
        const Geometry& k = g[i++ & 4095];
        zelk::LAMBRT(res, k.R1, k.R2, k.theta, k.tof, nrev, mu);
        benchmark::DoNotOptimize(res);
    }
}
BENCHMARK(BM_Lambrt)->ArgNames({"nrev", "scan_order"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({-1, 0});

void BM_LambrtThroughTheFit(benchmark::State& state) {
    const std::vector<Geometry>& g = window(false);
    const std::int32_t nrev = static_cast<std::int32_t>(state.range(0));
    std::size_t i = 0;
    char status[5] = {'x', 'x', 'x', 'x', 'x'};
    double v1[3], v2[3];
    for (auto _ : state) {
        const Geometry& k = g[i++ & 4095];
        zelk::ORBFND(k.r1.data(), k.r2.data(), k.long_way ? -k.tof : k.tof, nrev, std::span<char>(status, 5));
        zelk::ORBVEL(v1, 0.0);
        zelk::ORBVEL(v2, k.tof);
        benchmark::DoNotOptimize(v1);
        benchmark::DoNotOptimize(v2);
    }
}
BENCHMARK(BM_LambrtThroughTheFit)->Arg(0)->Arg(1);

}  // namespace
