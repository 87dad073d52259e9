// The shortest round-trip digits of a double: write_shortest beside
// std::to_chars, nanoseconds a number, over the numbers of a porkchop CSV
// table (Julian dates, times of flight, speeds, C3, angles) and over random
// bit patterns of the range the exact integer path takes.
//
//   taskset -c 2 bench_shortest --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/shortest.hpp"

namespace {

// state.range(0): 0 the columns of a table, 1 random bit patterns from 1e-4 to 2^53.
const std::vector<double>& numbers(int kind) {
    static const std::vector<double> table = [] {
        std::mt19937_64 rng(30);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<double> v;
        for (int k = 0; k < 4096; ++k) {
            const double l = 2453371.5 + 0.365 * (k % 998), a = 2453552.5 + 0.73 * (k % 999);
            const double vinf = 2.5 + 10.0 * u(rng);
            v.push_back(a - l);
            v.push_back(vinf);
            v.push_back(vinf * vinf);
            v.push_back(-90.0 + 180.0 * u(rng));
            v.push_back(360.0 * u(rng));
        }
        return v;
    }();
    static const std::vector<double> random = [] {
        std::mt19937_64 rng(31);
        const std::uint64_t lo = std::bit_cast<std::uint64_t>(1e-4), hi = std::bit_cast<std::uint64_t>(9e15);
        std::vector<double> v(20480);
        for (double& x : v) x = std::bit_cast<double>(lo + rng() % (hi - lo));
        return v;
    }();
    return kind == 0 ? table : random;
}

void BM_WriteShortest(benchmark::State& state) {
    const std::vector<double>& v = numbers(static_cast<int>(state.range(0)));
    char buf[zelk::kShortestMaxChars * 4];
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        char* end = zelk::write_shortest(buf, v[i]);
        bytes += static_cast<std::size_t>(end - buf);
        benchmark::DoNotOptimize(buf);
        if (++i == v.size()) i = 0;
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_WriteShortest)->ArgName("random")->Arg(0)->Arg(1);

void BM_StdToChars(benchmark::State& state) {
    const std::vector<double>& v = numbers(static_cast<int>(state.range(0)));
    char buf[64];
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        char* end = std::to_chars(buf, buf + sizeof buf, v[i]).ptr;
        bytes += static_cast<std::size_t>(end - buf);
        benchmark::DoNotOptimize(buf);
        if (++i == v.size()) i = 0;
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_StdToChars)->ArgName("random")->Arg(0)->Arg(1);

}  // namespace
