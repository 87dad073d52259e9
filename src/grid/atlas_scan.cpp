// The one scan of the grid engine: every layer of every cell on worker
// threads, the table written as the chunks finish, the counts and the best
// cell reduced per chunk. A plain scan is the one layer of a data file's
// NREV (porkchop_scan is this scan of one layer).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bodies/constants_file.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "grid/atlas.hpp"
#include "grid/atlas_reducer.hpp"
#include "grid/cell_kernel.hpp"
#include "grid/grid_cell.hpp"
#include "grid/porkchop_csv.hpp"
#include "grid/scan_dates.hpp"
#include "grid/scan_engine.hpp"
#include "include/orbit.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "search/transfer.hpp"

namespace zelk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kMaxLayers = 2 * ATLAS_MAX_REVS + 1;

// What one worker keeps from cell to cell.
struct AtlasWorker {
    GridFrames frames;
    bool frames_ok = false;
    std::int32_t guess = 1;             // the exact path's first type to try
    // The chunk's cells, angles and branches when the scan keeps none.
    std::vector<PorkchopCell> scratch;
    std::vector<double> scratch_angle;
    std::vector<std::int8_t> scratch_branch;
    AtlasCells chunk;                       // where the last chunk's cells are
    std::vector<std::uint8_t> grid_failed;  // by arrival date: the cell goes the exact way
    std::vector<std::uint8_t> least_none;   // by arrival date: CellRow::least_none of the row
};
thread_local AtlasWorker t_atlas;

void check_axis(const DateAxis& a, const char* name) {
    if (a.count <= 0) throw InputError(std::string("porkchop: the ") + name + " axis has no dates");
    if (!(a.step > 0.0) || !std::isfinite(a.step) || !std::isfinite(a.first) || !std::isfinite(a.at(a.count - 1)))
        throw InputError(std::string("porkchop: the ") + name + " axis needs finite dates and a positive step");
}

bool valid_layer(const AtlasLayer& l, std::int32_t nrev) {
    if (l == nrev_layer(nrev)) return true;
    if (l.revs == 0) return l.branch == 0;
    return l.revs >= 1 && l.revs <= ATLAS_MAX_REVS && (l.branch == 1 || l.branch == 2);
}

std::string layer_text(const AtlasLayer& l) {
    return std::to_string(l.revs) + ":" +
           (l.branch == SEARCH_BRANCH ? std::string("search") : std::to_string(l.branch));
}

void check_scan(const PorkchopAtlas& atlas, const AtlasScanOptions& options) {
    check_axis(atlas.launch, "launch");
    check_axis(atlas.arrival, "arrival");
    if (atlas.layers.empty()) throw InputError("porkchop: an atlas needs at least one layer");
    for (const AtlasLayer& l : atlas.layers)
        if (!valid_layer(l, atlas.nrev)) throw InputError("porkchop: there is no layer " + layer_text(l));
    // The engine's names of the values: the fronts check them first, in
    // their own words.
    static constexpr const char* kNames[] = {"max_c3", "dla", "max_arrival_vinf", "tof", "ridge"};
    for (const auto& fault : {constraints_fault(atlas.constraints), ridge_fault(atlas.ridge_deg)})
        if (fault) {
            std::string text = fault->text;
            text.replace(text.find("{}"), 2, kNames[static_cast<int>(fault->value)]);
            throw InputError("porkchop: " + text);
        }
    if (options.plain_csv && atlas.layers.size() != 1)
        throw InputError("porkchop: the plain table holds one layer, not " + std::to_string(atlas.layers.size()));
    const std::int64_t total = atlas.cell_count(), L = static_cast<std::int64_t>(atlas.layers.size());
    if (total > PORKCHOP_MAX_CELLS || total * L > ATLAS_MAX_ROWS)
        throw InputError("porkchop: " + std::to_string(total) + " cells times " + std::to_string(L) +
                         " layers is more than the limit of " + std::to_string(ATLAS_MAX_ROWS));
}

bool has_search_layer(const PorkchopAtlas& atlas) {
    for (const AtlasLayer& l : atlas.layers)
        if (l.branch == SEARCH_BRANCH) return true;
    return false;
}

// The arrays the scan fills. Not initialised here: each worker writes its
// own cells first. A layer of the right size is reused (a scan again pays no
// page faults); a new one is asked for huge pages when several workers
// write it, whose 4 KiB page faults contend with each other. One worker
// pays less for 4 KiB pages: on the virtual machines measured a huge page
// costs the kernel several times as long to fault in as its 512 small ones
// (an atlas of 11 layers of 1,000,000 cells on one thread: 1.3 s against
// 1.6 to 3 s).
void prepare_arrays(PorkchopAtlas& atlas, const AtlasScanOptions& options) {
    const int workers = options.threads > 0 ? options.threads : platform::usable_cpu_count();
    const std::int64_t total = atlas.cell_count();
    const bool keep = options.keep_cells;
    const bool search_layer = has_search_layer(atlas);
    atlas.cells.resize(keep ? atlas.layers.size() : 0);
    for (auto& layer : atlas.cells) {
        if (layer.size() == static_cast<std::size_t>(total)) continue;
        layer = std::vector<PorkchopCell>();
        layer = std::vector<PorkchopCell>(static_cast<std::size_t>(total));
        if (workers > 1) platform::advise_huge_pages(layer.data(), layer.size() * sizeof(PorkchopCell));
    }
    // The atlas table's near_180 column reads the angles.
    const bool angles = keep && (options.angles || !options.plain_csv);
    atlas.angle.assign(angles ? static_cast<std::size_t>(total) : 0, kNaN);
    atlas.search_branch.assign(keep && search_layer ? static_cast<std::size_t>(total) : 0, 0);
    atlas.kept.clear();
    atlas.scanned_summary.reset();
    atlas.scanned_period.reset();
    atlas.solved = atlas.rows = 0;
    atlas.best = PorkchopCell::empty();
    atlas.best_layer = atlas.best_i = atlas.best_j = -1;
}

// The least launch C3 so far, the first in (cell, layer) order on a tie.
struct Best {
    double launch_vinf = std::numeric_limits<double>::infinity();
    std::int64_t order = -1;  // cell * layers + layer
    PorkchopCell cell = PorkchopCell::empty();
    void take(const PorkchopCell& c, std::int64_t at) {
        if (c.type != 0 && (c.launch_vinf < launch_vinf || (c.launch_vinf == launch_vinf && at < order))) {
            launch_vinf = c.launch_vinf;
            order = at;
            cell = c;
        }
    }
};

// One scan: the record it fills, its options and the dates' states and
// texts, with the work of one chunk of cells.
class AtlasScan {
public:
    AtlasScan(PorkchopAtlas& atlas, const AtlasScanOptions& options);
    bool run();

private:
    AtlasCells chunk_cells(std::int64_t first, std::int64_t last) const;
    std::int64_t compute(std::int64_t first, std::int64_t last);
    void compute_cell(const AtlasCells& out, std::int64_t i, std::int64_t j, bool exact) const;
    void exact_layers(const AtlasCells& out, std::int64_t k, const double X[2], const DateState& L, const DateState& A,
                      double tof) const;
    void kernel_rows(const AtlasCells& out, std::int64_t i, std::int64_t jb, std::int64_t je) const;
    std::int64_t reduce(const AtlasCells& out, std::int64_t first, std::int64_t last);
    char* format(char* out, std::int64_t first, std::int64_t last) const;
    void record(const ScanOutcome& outcome);

    PorkchopAtlas& a_;
    const AtlasScanOptions& options_;
    const std::int64_t m_;
    const std::size_t layers_;
    // On the grid path the layers go row by row through the cell kernel.
    const CellKernel kernel_;
    std::vector<DateState> launch_states_, arrival_states_;
    std::vector<DateText> launch_texts_, arrival_texts_;
    PorkchopGrid axes_;  // the axes of the plain table's rows
    std::atomic<std::int64_t> rows_{0};
    std::mutex best_mutex_;
    Best best_;
    // A scan that keeps no cells computes the angles and a search layer's
    // branches only for the atlas table and the reductions.
    bool angles_ = false, branches_ = false;
    std::optional<AtlasReducer> reducer_;
};

AtlasScan::AtlasScan(PorkchopAtlas& atlas, const AtlasScanOptions& options)
    : a_(atlas),
      options_(options),
      m_(atlas.arrival.count),
      layers_(atlas.layers.size()),
      kernel_(cell_kernel()),
      launch_states_(static_cast<std::size_t>(atlas.launch.count)),
      arrival_states_(static_cast<std::size_t>(atlas.arrival.count)),
      launch_texts_(options.csv ? static_cast<std::size_t>(atlas.launch.count) : 0),
      arrival_texts_(options.csv ? static_cast<std::size_t>(atlas.arrival.count) : 0) {
    axes_.launch = atlas.launch;
    axes_.arrival = atlas.arrival;
    if (options.keep_cells) return;
    if (options.reduce) reducer_.emplace(atlas, *options.reduce);
    angles_ = options.reduce || (options.csv && !options.plain_csv);
    branches_ = angles_ && has_search_layer(atlas);
}

AtlasCells AtlasScan::chunk_cells(std::int64_t first, std::int64_t last) const {
    AtlasCells out;
    out.layers = layers_;
    out.first = first;
    if (options_.keep_cells) {
        for (std::size_t l = 0; l < layers_; ++l) out.layer[l] = a_.cells[l].data() + first;
        if (!a_.angle.empty()) out.angle = a_.angle.data() + first;
        if (!a_.search_branch.empty()) out.search_branch = a_.search_branch.data() + first;
        return out;
    }
    // Every layer of the chunk in the worker's scratch, and the angles and
    // branches where the table or the reductions read them.
    const std::size_t n = static_cast<std::size_t>(last - first);
    t_atlas.scratch.resize(n * layers_);
    for (std::size_t l = 0; l < layers_; ++l) out.layer[l] = t_atlas.scratch.data() + l * n;
    if (angles_) {
        t_atlas.scratch_angle.resize(n);
        out.angle = t_atlas.scratch_angle.data();
    }
    if (branches_) {
        t_atlas.scratch_branch.resize(n);
        out.search_branch = t_atlas.scratch_branch.data();
    }
    return out;
}

// Every layer of cell k at dates X by the exact path, the quiet errors held
// by the caller. A SEARCH_BRANCH layer's branch is grid_cell's rule on the
// same positions (which are the ones SPARC takes).
void AtlasScan::exact_layers(const AtlasCells& out, std::int64_t k, const double X[2], const DateState& L,
                             const DateState& A, double tof) const {
    // The semi-major axis of branch 1 of each revolution count, once found.
    double a1[ATLAS_MAX_REVS + 1];
    bool have_a1[ATLAS_MAX_REVS + 1] = {};
    auto branch1 = [&](std::int32_t revs) -> double {
        if (!have_a1[revs]) {
            PorkchopCell scratch;
            t_atlas.guess = exact_cell(scratch, X, a_.IP, -revs, t_atlas.guess);
            a1[revs] = scratch.type != 0 ? CURORB.a : kNaN;
            have_a1[revs] = true;
        }
        return a1[revs];
    };
    for (std::size_t l = 0; l < layers_; ++l) {
        const AtlasLayer& layer = a_.layers[l];
        PorkchopCell& c = out.at(l, k);
        if (layer.branch == SEARCH_BRANCH) {
            t_atlas.guess = exact_cell(c, X, a_.IP, a_.nrev, t_atlas.guess);
            if (out.search_branch)
                out.search_branch[k - out.first] = static_cast<std::int8_t>(
                    c.type != 0 && t_atlas.frames_ok ? lambrt_branch(L, A, tof, a_.nrev, t_atlas.frames) : 0);
            continue;
        }
        if (layer.branch != 2) {
            t_atlas.guess = exact_cell(c, X, a_.IP, -layer.revs, t_atlas.guess);
            if (layer.branch == 1) {
                a1[layer.revs] = c.type != 0 ? CURORB.a : kNaN;
                have_a1[layer.revs] = true;
            }
            continue;
        }
        // Branch 2 is what NREV = +k reaches where its semi-major axis is
        // the larger of the two; where it lands on branch 1 the search has
        // no way to branch 2.
        t_atlas.guess = exact_cell(c, X, a_.IP, layer.revs, t_atlas.guess);
        if (c.type == 0) continue;
        const double a2 = CURORB.a;
        const double smaller = branch1(layer.revs);
        if (!(a2 > smaller * (1.0 + 1e-9))) c = PorkchopCell::empty();
    }
}

void AtlasScan::compute_cell(const AtlasCells& out, std::int64_t i, std::int64_t j, bool exact) const {
    const std::int64_t k = i * m_ + j;
    const DateState& Ls = launch_states_[static_cast<std::size_t>(i)];
    const DateState& As = arrival_states_[static_cast<std::size_t>(j)];
    const double launch = a_.launch.at(static_cast<std::int32_t>(i));
    const double arrival = a_.arrival.at(static_cast<std::int32_t>(j));
    if (out.angle) out.angle[k - out.first] = position_angle(Ls, As);
    if (!(arrival > launch)) {
        for (std::size_t l = 0; l < layers_; ++l) out.at(l, k) = PorkchopCell::empty();
        if (out.search_branch) out.search_branch[k - out.first] = 0;
        return;
    }
    if (exact || t_atlas.grid_failed[static_cast<std::size_t>(j)]) {
        const double X[2] = {launch, arrival};
        exact_layers(out, k, X, Ls, As, flight_seconds(launch, arrival));
    }
}

// Every layer's cells of launch date i and arrival dates jb .. je - 1 by
// the grid path, the layers of a cell together (and the branch a search
// layer took); the cells the grid path cannot take are marked in
// grid_failed for the exact path. A cell whose arrival is not after its
// launch is left to compute_cell.
void AtlasScan::kernel_rows(const AtlasCells& out, std::int64_t i, std::int64_t jb, std::int64_t je) const {
    const DateState& Ls = launch_states_[static_cast<std::size_t>(i)];
    const double launch = a_.launch.at(static_cast<std::int32_t>(i));
    std::fill(t_atlas.grid_failed.begin() + jb, t_atlas.grid_failed.begin() + je, std::uint8_t{0});
    // A layer of revolutions skips the cells where fewer revolutions were
    // below their least time, in whatever order the layers come.
    std::fill(t_atlas.least_none.begin() + jb, t_atlas.least_none.begin() + je, std::uint8_t{255});
    CellRow row{&Ls, arrival_states_.data(), launch, &a_.arrival, a_.IP, 0, &t_atlas.frames, &t_atlas.guess};
    row.grid_failed = t_atlas.grid_failed.data();
    row.least_none = t_atlas.least_none.data();
    // The search layer is the data file's nrev; another is its revolutions
    // and branch (0 for none).
    CellLayer layers[kMaxLayers];
    int search = -1;
    for (std::size_t l = 0; l < layers_; ++l) {
        const AtlasLayer& layer = a_.layers[l];
        if (layer.branch == SEARCH_BRANCH) search = static_cast<int>(l);
        layers[l] = layer.branch == SEARCH_BRANCH ? CellLayer{a_.nrev, 0, nullptr}
                                                  : CellLayer{layer.revs, layer.branch, nullptr};
        layers[l].out = &out.at(l, i * m_ + jb);
    }
    solve_row_layers(kernel_, row, layers, layers_, static_cast<std::int32_t>(jb), static_cast<std::int32_t>(je));
    if (search < 0 || !out.search_branch) return;
    for (std::int64_t j = jb; j < je; ++j) {
        const DateState& As = arrival_states_[static_cast<std::size_t>(j)];
        const double tof = flight_seconds(launch, a_.arrival.at(static_cast<std::int32_t>(j)));
        out.search_branch[i * m_ + j - out.first] =
            static_cast<std::int8_t>(out.at(static_cast<std::size_t>(search), i * m_ + j).type != 0
                                         ? lambrt_branch(Ls, As, tof, a_.nrev, t_atlas.frames)
                                         : 0);
    }
}

std::int64_t AtlasScan::compute(std::int64_t first, std::int64_t last) {
    const AtlasCells out = chunk_cells(first, last);
    t_atlas.chunk = out;
    const bool exact = options_.exact || !t_atlas.frames_ok || t_atlas.frames.sun_oblate;
    t_atlas.grid_failed.resize(static_cast<std::size_t>(m_));
    t_atlas.least_none.resize(static_cast<std::size_t>(m_));
    QuietErrors quiet;
    // Launch rows, tile arrival dates at a time: on the exact path the
    // ephemeris's recent states then hold both ends.
    const std::int64_t tile = !exact ? m_ : options_.tile > 0 ? options_.tile : 32;
    const std::int64_t i0 = first / m_, i1 = (last - 1) / m_;
    for (std::int64_t j0 = 0; j0 < m_; j0 += tile) {
        const std::int64_t j1 = std::min(m_, j0 + tile);
        for (std::int64_t i = i0; i <= i1; ++i) {
            const std::int64_t jb = std::max(j0, first - i * m_), je = std::min(j1, last - i * m_);
            if (!exact) kernel_rows(out, i, jb, je);
            for (std::int64_t j = jb; j < je; ++j) compute_cell(out, i, j, exact);
        }
    }
    return reduce(out, first, last);
}

// The chunk's share of the counts and of the best cell.
std::int64_t AtlasScan::reduce(const AtlasCells& out, std::int64_t first, std::int64_t last) {
    std::int64_t solved = 0, found = 0;
    Best mine;
    const std::int64_t L = static_cast<std::int64_t>(layers_);
    for (std::int64_t k = first; k < last; ++k) {
        std::int64_t here = 0;
        for (std::int64_t l = 0; l < L; ++l) {
            const PorkchopCell& c = out.at(static_cast<std::size_t>(l), k);
            here += c.type != 0;
            mine.take(c, k * L + l);
        }
        found += here;
        solved += here > 0;
    }
    rows_.fetch_add(found, std::memory_order_relaxed);
    if (reducer_) reducer_->add(out, first, last);
    if (mine.order >= 0) {
        std::lock_guard lock(best_mutex_);
        best_.take(mine.cell, mine.order);
    }
    return solved;
}

// On the worker that computed the chunk, right after: its cells are where
// chunk_cells put them.
char* AtlasScan::format(char* out, std::int64_t first, std::int64_t last) const {
    const AtlasCells& cells = t_atlas.chunk;
    if (options_.plain_csv)
        return porkchop_csv_rows(out, axes_, &cells.at(0, first), launch_texts_.data(), arrival_texts_.data(), first,
                                 last);
    return porkchop_atlas_csv_rows(out, a_, cells, launch_texts_.data(), arrival_texts_.data(), first, last);
}

void AtlasScan::record(const ScanOutcome& outcome) {
    if (reducer_) reducer_->finish(a_);
    a_.solved = outcome.solved;
    a_.rows = rows_.load();
    a_.best = best_.cell;
    if (best_.order < 0) return;
    const std::int64_t L = static_cast<std::int64_t>(layers_), k = best_.order / L;
    a_.best_layer = static_cast<int>(best_.order % L);
    a_.best_i = static_cast<std::int32_t>(k / m_);
    a_.best_j = static_cast<std::int32_t>(k % m_);
}

bool AtlasScan::run() {
    PLCON();  // the tables, before any worker reads them
    ScanJob job;
    job.cells = a_.cell_count();
    job.threads = options_.threads > 0 ? options_.threads : platform::usable_cpu_count();
    job.start = [] {
        trace_quiet_thread();
        t_atlas = AtlasWorker{};
        t_atlas.frames_ok = try_grid_frames(t_atlas.frames);
    };
    const ScanDates dates(a_.launch, a_.arrival, a_.IP, launch_states_, arrival_states_, launch_texts_,
                          arrival_texts_);
    job.prepare_items = dates.items();
    job.prepare = [&dates](std::int64_t first, std::int64_t last) { dates.prepare(first, last); };
    job.compute = [this](std::int64_t first, std::int64_t last) { return compute(first, last); };
    std::string header;
    if (options_.csv) {
        header = std::string(options_.plain_csv ? porkchop_csv_header() : porkchop_atlas_csv_header()) + "\n";
        job.sink = &options_.csv;
        job.header = header;
        job.row_bytes = layers_ * kPorkchopCsvRowBytes;
        job.format = [this](char* out, std::int64_t first, std::int64_t last) { return format(out, first, last); };
    }
    // A transfer is possible when some arrival is after the first launch.
    job.hold_until_solved = options_.csv_needs_a_transfer && a_.arrival.at(a_.arrival.count - 1) > a_.launch.first;
    job.progress = options_.progress;
    job.stop = options_.stop;
    ScanOutcome outcome;
    try {
        run_scan(job, outcome);
    } catch (...) {
        record(outcome);
        throw;
    }
    record(outcome);
    if (outcome.stopped) throw PorkchopStopped();
    return outcome.written;
}

}  // namespace

bool atlas_scan(PorkchopAtlas& atlas, const AtlasScanOptions& options) {
    check_scan(atlas, options);
    prepare_arrays(atlas, options);
    AtlasScan scan(atlas, options);
    return scan.run();
}

}  // namespace zelk
