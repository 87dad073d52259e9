#include "grid/porkchop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "bodies/constants_file.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "grid/cell_kernel.hpp"
#include "grid/grid_cell.hpp"
#include "grid/porkchop_csv.hpp"
#include "grid/scan_dates.hpp"
#include "grid/scan_engine.hpp"
#include "include/constants.hpp"
#include "platform/process.hpp"

namespace zelk {
namespace {

void check_axis(const DateAxis& a, const char* name) {
    if (a.count <= 0) throw InputError(std::string("porkchop: the ") + name + " axis has no dates");
    if (!(a.step > 0.0) || !std::isfinite(a.step) || !std::isfinite(a.first) || !std::isfinite(a.at(a.count - 1)))
        throw InputError(std::string("porkchop: the ") + name + " axis needs finite dates and a positive step");
}

// What one worker keeps from cell to cell.
struct Worker {
    GridFrames frames;
    bool frames_ok = false;
    std::int32_t guess = 1;             // the exact path's first type to try
    std::vector<PorkchopCell> scratch;  // the chunk's cells when the grid keeps none
};
thread_local Worker t_worker;

// The cell with the least launch C3 so far, the first in launch-major order
// on a tie (as porkchop_min_c3).
struct Best {
    double launch_vinf = std::numeric_limits<double>::infinity();
    std::int64_t index = -1;
    PorkchopCell cell = PorkchopCell::empty();
    void take(const PorkchopCell& c, std::int64_t k) {
        if (c.type != 0 && (c.launch_vinf < launch_vinf || (c.launch_vinf == launch_vinf && k < index))) {
            launch_vinf = c.launch_vinf;
            index = k;
            cell = c;
        }
    }
};

// The cells of [first, last) on the exact path, into out[0 ..]: the launch
// rows of the stretch, tile arrival dates at a time, so that the
// ephemeris's recent states hold both ends.
void exact_cells(PorkchopCell* out, const PorkchopGrid& g, std::int64_t first, std::int64_t last, std::int64_t tile) {
    const std::int64_t m = g.arrival.count;
    const std::int32_t IP[2] = {g.IP[0], g.IP[1]};
    QuietErrors quiet;
    const std::int64_t i0 = first / m, i1 = (last - 1) / m;
    for (std::int64_t j0 = 0; j0 < m; j0 += tile) {
        const std::int64_t j1 = std::min(m, j0 + tile);
        for (std::int64_t i = i0; i <= i1; ++i) {
            const std::int64_t a = std::max(j0, first - i * m), b = std::min(j1, last - i * m);
            const double launch = g.launch.at(static_cast<std::int32_t>(i));
            for (std::int64_t j = a; j < b; ++j) {
                PorkchopCell& cell = out[i * m + j - first];
                const double X[2] = {launch, g.arrival.at(static_cast<std::int32_t>(j))};
                if (!(X[1] > X[0])) {
                    cell = PorkchopCell::empty();
                    continue;
                }
                t_worker.guess = exact_cell(cell, X, IP, g.nrev, t_worker.guess);
            }
        }
    }
}

}  // namespace

bool porkchop_cell(PorkchopCell& cell, double launch, double arrival, const std::int32_t IP[2], std::int32_t nrev) {
    cell = PorkchopCell::empty();
    if (!(arrival > launch)) return false;
    QuietErrors quiet;
    const double X[2] = {launch, arrival};
    exact_cell(cell, X, IP, nrev, 1);
    return cell.type != 0;
}

bool porkchop_scan(PorkchopGrid& grid, const PorkchopOptions& options) {
    check_axis(grid.launch, "launch");
    check_axis(grid.arrival, "arrival");
    const std::int64_t n = grid.launch.count, m = grid.arrival.count;
    if (n * m > PORKCHOP_MAX_CELLS)
        throw InputError("porkchop: " + std::to_string(n * m) + " cells is more than the limit of " +
                         std::to_string(PORKCHOP_MAX_CELLS));
    const std::int64_t total = n * m;
    const bool keep = options.keep_cells;
    // Not initialised here: each worker writes its own cells first.
    if (!keep) {
        grid.cells = std::vector<PorkchopCell>();
    } else if (grid.cells.size() != static_cast<std::size_t>(total)) {
        grid.cells = std::vector<PorkchopCell>();
        grid.cells = std::vector<PorkchopCell>(static_cast<std::size_t>(total));
        platform::advise_huge_pages(grid.cells.data(), grid.cells.size() * sizeof(PorkchopCell));
    }
    grid.solved = 0;
    grid.best = PorkchopCell::empty();
    grid.best_i = grid.best_j = -1;

    // The tables are shared by every worker: fill them from the constants
    // file here, before any worker can read them.
    PLCON();

    int threads = options.threads;
    if (threads <= 0) threads = platform::usable_cpu_count();
    const bool exact = options.exact;
    const CellKernel kernel = cell_kernel();
    const std::int64_t tile = options.tile > 0 ? options.tile : 32;
    const bool csv = static_cast<bool>(options.csv);

    std::vector<DateState> launch_states(exact ? 0 : static_cast<std::size_t>(n));
    std::vector<DateState> arrival_states(exact ? 0 : static_cast<std::size_t>(m));
    std::vector<DateText> launch_texts(csv ? static_cast<std::size_t>(n) : 0);
    std::vector<DateText> arrival_texts(csv ? static_cast<std::size_t>(m) : 0);
    std::string header;
    if (csv) {
        header = porkchop_csv_header();
        header.push_back('\n');
    }
    PorkchopGrid& g = grid;

    ScanJob job;
    job.cells = total;
    job.threads = threads;
    job.start = [&] {
        trace_quiet_thread();
        t_worker = Worker{};
        if (!exact) t_worker.frames_ok = try_grid_frames(t_worker.frames);
    };
    // The states and texts of every date: launch dates, then arrival dates.
    const ScanDates dates(g.launch, g.arrival, g.IP, launch_states, arrival_states, launch_texts, arrival_texts);
    job.prepare_items = dates.items();
    job.prepare = [&dates](std::int64_t first, std::int64_t last) { dates.prepare(first, last); };
    // Where the cells of [first, last) go: the grid, or the worker's scratch.
    auto cells_of = [&](std::int64_t first, std::int64_t last) -> PorkchopCell* {
        if (keep) return g.cells.data() + first;
        t_worker.scratch.resize(static_cast<std::size_t>(last - first));
        return t_worker.scratch.data();
    };
    std::mutex best_mutex;
    Best best;
    job.compute = [&](std::int64_t first, std::int64_t last) -> std::int64_t {
        PorkchopCell* const out = cells_of(first, last);
        if (exact || !t_worker.frames_ok || t_worker.frames.sun_oblate) {
            exact_cells(out, g, first, last, tile);
        } else {
            // Launch row by launch row.
            for (std::int64_t k = first; k < last;) {
                const std::int64_t i = k / m, j0 = k % m, j1 = std::min(m, j0 + (last - k));
                const CellRow row{&launch_states[static_cast<std::size_t>(i)], arrival_states.data(),
                                  g.launch.at(static_cast<std::int32_t>(i)), &g.arrival, g.IP, g.nrev,
                                  &t_worker.frames, &t_worker.guess};
                solve_row(kernel, row, static_cast<std::int32_t>(j0), static_cast<std::int32_t>(j1), out + (k - first));
                k += j1 - j0;
            }
        }
        // The chunk's share of the reductions.
        std::int64_t solved = 0;
        Best mine;
        for (std::int64_t k = first; k < last; ++k) {
            const PorkchopCell& cell = out[k - first];
            if (cell.type != 0) ++solved;
            mine.take(cell, k);
        }
        if (mine.index >= 0) {
            std::lock_guard lock(best_mutex);
            best.take(mine.cell, mine.index);
        }
        return solved;
    };
    if (csv) {
        job.sink = &options.csv;
        job.header = header;
        job.row_bytes = kPorkchopCsvRowBytes;
        // On the worker that computed the chunk, right after: its cells are
        // where cells_of put them.
        job.format = [&](char* out, std::int64_t first, std::int64_t last) {
            const PorkchopCell* cells = keep ? g.cells.data() + first : t_worker.scratch.data();
            return porkchop_csv_rows(out, g, cells, launch_texts.data(), arrival_texts.data(), first, last);
        };
    }
    // A transfer is possible when some arrival is after the first launch.
    job.hold_until_solved = options.csv_needs_a_transfer && g.arrival.at(g.arrival.count - 1) > g.launch.first;
    job.progress = options.progress;
    job.stop = options.stop;
    ScanOutcome outcome;
    auto record = [&] {
        grid.solved = outcome.solved;
        grid.best = best.cell;
        grid.best_i = best.index < 0 ? -1 : static_cast<std::int32_t>(best.index / m);
        grid.best_j = best.index < 0 ? -1 : static_cast<std::int32_t>(best.index % m);
    };
    try {
        run_scan(job, outcome);
    } catch (...) {
        record();
        throw;
    }
    record();
    if (outcome.stopped) throw PorkchopStopped();
    return outcome.written;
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
