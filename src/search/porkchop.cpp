#include "search/porkchop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "bodies/constants_file.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "orbits/frames.hpp"
#include "platform/process.hpp"
#include "search/transfer.hpp"

namespace zelk {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void clear(PorkchopCell& c) {
    for (double& v : c.vinf) v = NaN;
    c.launch_vinf = c.arrival_vinf = NaN;
    c.dla_b1950 = c.rla_b1950 = c.dla_j2000 = c.rla_j2000 = NaN;
    c.type = 0;
}

// A transfer has finite numbers only, C3 included: constants that make no
// orbit can give NaN or infinities without a fatal condition.
bool all_finite(const PorkchopCell& c) {
    bool ok = true;
    for (double v : c.vinf) ok = ok && std::isfinite(v);
    for (double v : {c.launch_vinf, c.arrival_vinf, c.launch_vinf * c.launch_vinf, c.arrival_vinf * c.arrival_vinf,
                     c.dla_b1950, c.rla_b1950, c.dla_j2000, c.rla_j2000})
        ok = ok && std::isfinite(v);
    return ok;
}

// One cell on the calling thread, with QuietErrors held by the caller.
// `guess` is the type tried first (a neighbouring cell's, which is right
// everywhere but where the transfer angle crosses 180 degrees); after the
// evaluation SPCTYP names the type the search would have chosen from the
// same positions, and a wrong guess is evaluated again with that type. The
// positions SPCTYP reads are stored by SPARC before its fit, so they are
// this cell's even when the fit failed. Returns the type SPCTYP chose.
std::int32_t evaluate(PorkchopCell& cell, const double X[2], const std::int32_t IP[2], std::int32_t nrev,
                      std::int32_t guess) {
    bool ok = false;
    try {
        SPARC(cell.vinf, X, IP, nrev, guess);
        ok = true;
    } catch (const Fatal&) {}
    std::int32_t type = guess;
    SPCTYP(type);
    if (type != guess) {
        ok = false;
        try {
            SPARC(cell.vinf, X, IP, nrev, type);
            ok = true;
        } catch (const Fatal&) {}
    }
    if (!ok) {
        clear(cell);
        return type;
    }
    try {
        // The launch asymptote in the Earth equator of B1950 and of J2000,
        // and both speeds as the report takes them (B1950 spherical form).
        double b[3], s[3];
        CTRANS(b, 11, cell.vinf, 10);
        CTRANS(s, 1, b, 11);
        cell.launch_vinf = s[0];
        cell.dla_b1950 = s[1];
        cell.rla_b1950 = s[2];
        CTRANS(b, 15, cell.vinf, 10);
        CTRANS(s, 5, b, 15);
        cell.dla_j2000 = s[1];
        cell.rla_j2000 = s[2];
        CTRANS(b, 11, cell.vinf + 3, 10);
        CTRANS(s, 1, b, 11);
        cell.arrival_vinf = s[0];
        cell.type = type;
        if (!all_finite(cell)) clear(cell);
    } catch (const Fatal&) {
        clear(cell);
    }
    return type;
}

void check_axis(const DateAxis& a, const char* name) {
    if (a.count <= 0) throw InputError(std::string("porkchop: the ") + name + " axis has no dates");
    if (!(a.step > 0.0) || !std::isfinite(a.step) || !std::isfinite(a.first) || !std::isfinite(a.at(a.count - 1)))
        throw InputError(std::string("porkchop: the ") + name + " axis needs finite dates and a positive step");
}

// The side of the square tiles handed to the workers: 32 (64 planet states
// for 1024 cells, well within the ephemeris's recent states), halved while
// the grid would have fewer than 16 tiles per worker, to balance the load.
// The tile and the ephemeris's store of recent states (256 per thread,
// kCacheSets x kCacheWays in bodies/ephemeris.cpp) are sized together: a
// tile of side n needs 2n states, and a tile whose states do not fit makes
// every cell compute its planet states again (the same bits, much slower).
std::int64_t tile_side(std::int64_t n, std::int64_t m, int threads, int asked) {
    if (asked > 0) return asked;
    std::int64_t side = 32;
    while (side > 1 && ((n + side - 1) / side) * ((m + side - 1) / side) < 16 * static_cast<std::int64_t>(threads))
        side /= 2;
    return side;
}

}  // namespace

bool porkchop_cell(PorkchopCell& cell, double launch, double arrival, const std::int32_t IP[2], std::int32_t nrev) {
    clear(cell);
    if (!(arrival > launch)) return false;
    QuietErrors quiet;
    const double X[2] = {launch, arrival};
    evaluate(cell, X, IP, nrev, 1);
    return cell.type != 0;
}

void porkchop_scan(PorkchopGrid& grid, const PorkchopOptions& options) {
    check_axis(grid.launch, "launch");
    check_axis(grid.arrival, "arrival");
    const std::int64_t n = grid.launch.count, m = grid.arrival.count;
    if (n * m > PORKCHOP_MAX_CELLS)
        throw InputError("porkchop: " + std::to_string(n * m) + " cells is more than the limit of " +
                         std::to_string(PORKCHOP_MAX_CELLS));
    const std::int64_t total = n * m;
    grid.cells.assign(static_cast<std::size_t>(total), PorkchopCell{});
    grid.solved = 0;

    // The tables are shared by every worker: fill them from the constants
    // file here, before any worker can read them.
    PLCON();

    int threads = options.threads;
    if (threads <= 0) threads = platform::usable_cpu_count();
    threads = static_cast<int>(std::min<std::int64_t>(threads, total));
    const std::int64_t TILE = tile_side(n, m, threads, options.tile);
    const std::int64_t tile_rows = (n + TILE - 1) / TILE, tile_columns = (m + TILE - 1) / TILE;
    const std::int64_t tiles = tile_rows * tile_columns;
    threads = static_cast<int>(std::min<std::int64_t>(threads, tiles));

    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> solved{0};
    std::atomic<int> running{threads};
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr failure;

    const DateAxis la = grid.launch, aa = grid.arrival;
    const std::int32_t IP[2] = {grid.IP[0], grid.IP[1]};
    const std::int32_t nrev = grid.nrev;
    PorkchopCell* const cells = grid.cells.data();

    auto work = [&] {
        try {
            trace_quiet_thread();
            QuietErrors quiet;
            std::int32_t guess = 1, above = 1;
            std::int64_t mine = 0;
            for (;;) {
                const std::int64_t c = next.fetch_add(1, std::memory_order_relaxed);
                if (c >= tiles) break;
                // Tile c, launch-major; its cells row by row.
                const std::int64_t i0 = c / tile_columns * TILE, j0 = c % tile_columns * TILE;
                const std::int64_t i1 = std::min(n, i0 + TILE), j1 = std::min(m, j0 + TILE);
                for (std::int64_t i = i0; i < i1; ++i) {
                    const double launch = la.at(static_cast<std::int32_t>(i));
                    guess = above;  // the type of the cell above, at a row's start
                    for (std::int64_t j = j0; j < j1; ++j) {
                        PorkchopCell& cell = cells[i * m + j];
                        const double X[2] = {launch, aa.at(static_cast<std::int32_t>(j))};
                        if (!(X[1] > X[0])) {
                            clear(cell);
                            continue;
                        }
                        guess = evaluate(cell, X, IP, nrev, guess);
                        if (j == j0) above = guess;
                        if (cell.type != 0) ++mine;
                    }
                }
                done.fetch_add((i1 - i0) * (j1 - j0), std::memory_order_relaxed);
            }
            solved.fetch_add(mine, std::memory_order_relaxed);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            next.store(tiles);
        }
        if (running.fetch_sub(1) == 1) {
            std::lock_guard lock(mutex);
            finished.notify_all();
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    try {
        for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    } catch (...) {
        next.store(tiles);
        for (auto& th : pool) th.join();
        throw;
    }
    {
        std::unique_lock lock(mutex);
        while (running.load() > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(100));
            if (options.progress && running.load() > 0) {
                lock.unlock();
                options.progress(done.load(std::memory_order_relaxed), total);
                lock.lock();
            }
        }
    }
    for (auto& th : pool) th.join();
    if (failure) std::rethrow_exception(failure);
    grid.solved = solved.load();
    if (options.progress) options.progress(total, total);
}

void porkchop_min_c3(std::int32_t& i, std::int32_t& j, const PorkchopGrid& grid) {
    i = j = -1;
    double best = std::numeric_limits<double>::infinity();
    const std::int64_t m = grid.arrival.count;
    for (std::size_t k = 0; k < grid.cells.size(); ++k) {
        const PorkchopCell& c = grid.cells[k];
        if (c.type != 0 && c.launch_vinf < best) {
            best = c.launch_vinf;
            i = static_cast<std::int32_t>(static_cast<std::int64_t>(k) / m);
            j = static_cast<std::int32_t>(static_cast<std::int64_t>(k) % m);
        }
    }
}

}  // namespace zelk
