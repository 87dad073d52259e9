// Cost of one Lambert solution and of one transfer evaluation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "include/constants.hpp"
#include "mechanics/lambert.hpp"

namespace {

constexpr double AU = 149597870.7;
constexpr double GM_SUN = 132712441933.00783;

struct Geometry {
    double r1, r2, theta, tf;
};

// Zero-revolution Earth-to-Mars-like geometries: radii 1 to 1.6 AU, transfer
// angles 60 to 300 degrees, times of flight 100 to 400 days.
std::vector<Geometry> earth_mars_like() {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    std::vector<Geometry> g(256);
    for (Geometry& k : g) {
        k.r1 = (1.0 + 0.6 * u01(rng)) * AU;
        k.r2 = (1.0 + 0.6 * u01(rng)) * AU;
        k.theta = (60.0 + 240.0 * u01(rng)) * zelk::DEGRAD;
        k.tf = (100.0 + 300.0 * u01(rng)) * zelk::SECDAY;
    }
    return g;
}

void BM_Lambrt(benchmark::State& state) {
    const std::vector<Geometry> g = earth_mars_like();
    std::size_t i = 0;
    double res[3];
    for (auto _ : state) {
        const Geometry& k = g[i++ & 255];
        zelk::LAMBRT(res, k.r1, k.r2, k.theta, k.tf, 0, GM_SUN);
        benchmark::DoNotOptimize(res);
    }
}
BENCHMARK(BM_Lambrt);

}  // namespace
