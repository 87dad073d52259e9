// Cost of one Lambert solution and of one transfer evaluation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "include/constants.hpp"
#include "mechanics/lambert.hpp"
#include "mechanics/orbit_fit.hpp"
#include "mechanics/orbit_state.hpp"
#include "orbits/central_body.hpp"
#include "search/transfer.hpp"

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

// The same radii and angles flown within a minute of the parabolic time
// (Euler's equation), where T comes from its series.
std::vector<Geometry> near_parabola() {
    std::vector<Geometry> g = earth_mars_like();
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (Geometry& k : g) {
        const double c = std::sqrt(k.r1 * k.r1 + k.r2 * k.r2 - 2.0 * k.r1 * k.r2 * std::cos(k.theta));
        const double big = std::pow(k.r1 + k.r2 + c, 1.5), small = std::pow(k.r1 + k.r2 - c, 1.5);
        const double tp = (k.theta <= zelk::PI ? big - small : big + small) / (6.0 * std::sqrt(GM_SUN));
        k.tf = tp + 120.0 * (u01(rng) - 0.5);
    }
    return g;
}

// Earth-like radii (1 to 1.0001 AU) and transfer angles 1e-6 to 1e-1 rad
// from 0 or 2 pi, times of flight 100 to 400 days: the short-chord forms
// and the conic from the solution.
std::vector<Geometry> small_angles() {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    std::vector<Geometry> g(256);
    for (std::size_t i = 0; i < g.size(); ++i) {
        Geometry& k = g[i];
        k.r1 = AU;
        k.r2 = (1.0 + 1e-4 * u01(rng)) * AU;
        const double small = std::pow(10.0, -6.0 + 5.0 * u01(rng));
        k.theta = i % 2 ? small : zelk::TWOPI - small;
        k.tf = (100.0 + 300.0 * u01(rng)) * zelk::SECDAY;
    }
    return g;
}

void run_lambrt(benchmark::State& state, const std::vector<Geometry>& g) {
    std::size_t i = 0;
    double res[3];
    for (auto _ : state) {
        const Geometry& k = g[i++ & 255];
        zelk::LAMBRT(res, k.r1, k.r2, k.theta, k.tf, 0, GM_SUN);
        benchmark::DoNotOptimize(res);
    }
}

void BM_Lambrt(benchmark::State& state) { run_lambrt(state, earth_mars_like()); }
BENCHMARK(BM_Lambrt);

void BM_LambrtNearParabola(benchmark::State& state) { run_lambrt(state, near_parabola()); }
BENCHMARK(BM_LambrtNearParabola);

void BM_LambrtSmallAngle(benchmark::State& state) { run_lambrt(state, small_angles()); }
BENCHMARK(BM_LambrtSmallAngle);

// One objective evaluation of a date search: Earth to Mars about the 1996
// opportunity (type 2, the prograde long way), new dates at every call so
// that the ephemeris cache never answers.
void BM_Sparc(benchmark::State& state) {
    const std::int32_t ip[2] = {3, 4};
    double v[6];
    std::uint32_t i = 0;
    for (auto _ : state) {
        const double x[2] = {2450394.5 + 0.37 * static_cast<double>(i % 61),
                             2450703.5 + 0.53 * static_cast<double>((i * 7) % 53)};
        ++i;
        zelk::SPARC(v, x, ip, 0, 2);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_Sparc);

// The part of a transfer evaluation after the ephemeris: the fit (ORBFND,
// with its LAMBRT) and the two end velocities, on the same geometries as
// BM_Lambrt placed in the ecliptic.
void BM_FitAndVelocities(benchmark::State& state) {
    const std::vector<Geometry> g = earth_mars_like();
    zelk::CPLANN(2451545.0, 0);
    char stop[4] = {'s', 't', 'o', 'p'};
    std::size_t i = 0;
    double v[3];
    for (auto _ : state) {
        const Geometry& k = g[i++ & 255];
        const double r1[3] = {k.r1, 0.0, 0.0};
        const double r2[3] = {k.r2 * std::cos(k.theta), k.r2 * std::sin(k.theta), 0.0};
        zelk::ORBFND(r1, r2, k.tf, 0, std::span<char>(stop, 4));
        zelk::ORBVEL(v, 0.0);
        benchmark::DoNotOptimize(v);
        zelk::ORBVEL(v, k.tf);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_FitAndVelocities);

}  // namespace
