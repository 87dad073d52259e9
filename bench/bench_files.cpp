// Files: what the limits of the readers cost and what the safe writer costs.
//
//   bench_files --benchmark_min_time=0.2
//
//   BM_HostileInputMemory  the program's peak memory (max_rss_kB, from
//                          wait4) on inputs made to exhaust it: zero bytes,
//                          random bytes, an endless pipe, an oversized data
//                          file, and a valid file at every limit at once
//   BM_ReadDataFileAtLimits  reading that largest valid data file (bytes/s)
//   BM_CsvThroughWriter    a porkchop table written through the safe writer
//                          (anonymous temporary, sync and rename) against the
//                          same table written to a plain stdio file (bytes/s)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "report/inputs.hpp"
#include "porkchop/output.hpp"
#include "platform/output_file.hpp"
#include "grid/porkchop.hpp"

namespace fs = std::filesystem;

namespace {

// A scratch directory for the benchmarks' files, removed at exit.
const fs::path& scratch() {
    static const struct Dir {
        fs::path path;
        Dir() {
            std::string t = (fs::temp_directory_path() / "zelk-bench-XXXXXX").string();
            path = ::mkdtemp(t.data());
        }
        ~Dir() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } dir;
    return dir.path;
}

// A data file at every limit: 999 description lines of 4096 characters
// (almost the 4 MiB), then the group.
const fs::path& largest_valid_file() {
    static const fs::path p = [] {
        const fs::path f = scratch() / "largest.dat";
        std::ofstream out(f, std::ios::binary);
        const std::string line(zelk::kMaxDataFileLine, 'x');
        for (int k = 1; k < 1000 && (k + 1) * (line.size() + 1) < zelk::kMaxDataFileBytes; ++k) out << line << '\n';
        out << "&INPUTS IP=3,4, LDATE=7,30,2020,12,0,0, ADATE=2,18,2021,20,55,0, NREV=0, IOPT=4 &END\n";
        return f;
    }();
    return p;
}

// Peak resident memory of one run of `bash -c SCRIPT` with zelk as $Z.
long run_max_rss_kb(const std::string& script) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("Z", ZELK_BINARY, 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    return ru.ru_maxrss;  // kB; bash execs zelk last, so this is zelk's
}

void BM_HostileInputMemory(benchmark::State& state) {
    const std::string big = (scratch() / "big.dat").string();
    if (!fs::exists(big)) std::ofstream(big) << std::string(5 << 20, '\n');
    struct Case {
        const char* label;
        std::string script;
    } cases[] = {
        {"zero bytes", "exec \"$Z\" --batch /dev/zero"},
        {"random bytes", "exec \"$Z\" --batch /dev/urandom"},
        {"endless pipe", "yes | exec \"$Z\" --batch /dev/stdin"},
        {"endless file name at the prompt", "exec \"$Z\" </dev/zero"},
        {"5 MiB data file", "exec \"$Z\" --batch " + big},
        {"valid file at every limit", "exec \"$Z\" --batch " + largest_valid_file().string()},
    };
    const Case& c = cases[state.range(0)];
    long peak = 0;
    for (auto _ : state) peak = std::max(peak, run_max_rss_kb(c.script));
    state.counters["max_rss_kB"] = static_cast<double>(peak);
    state.SetLabel(c.label);
}
BENCHMARK(BM_HostileInputMemory)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_ReadDataFileAtLimits(benchmark::State& state) {
    const std::string path = largest_valid_file().string();
    for (auto _ : state) benchmark::DoNotOptimize(zelk::read_inputs_file(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_ReadDataFileAtLimits)->Unit(benchmark::kMillisecond);

// A 200 x 200 scan of the 2005 Earth-to-Mars window, about 9 MB of CSV.
const zelk::PorkchopGrid& grid() {
    static const zelk::PorkchopGrid g = [] {
        zelk::PorkchopGrid g;
        g.launch = {2453490.5, 0.8, 200};
        g.arrival = {2453690.5, 2.0, 200};
        g.IP[0] = 3;
        g.IP[1] = 4;
        zelk::porkchop_scan(g);
        return g;
    }();
    return g;
}

void BM_CsvThroughWriter(benchmark::State& state) {
    const bool safe = state.range(0) == 1;
    const std::string path = (scratch() / "table.csv").string();
    const zelk::PorkchopGrid& g = grid();
    for (auto _ : state) {
        if (safe) {
            zelk::platform::OutputFile out(path, "CSV file");
            zelk::write_porkchop_csv(out.stream(), g, 0);
            out.commit();
        } else {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            zelk::write_porkchop_csv(f, g, 0);
            std::fclose(f);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(path)));
    state.SetLabel(safe ? "safe writer" : "plain stdio file");
}
BENCHMARK(BM_CsvThroughWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
