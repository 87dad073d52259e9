/*
 * Fills a porkchop grid by running it as a one-layer atlas scan, evaluates a lone cell by the
 * exact path, and finds the cell with the least launch V-infinity. The scan checks both axes and
 * the cell count before it touches the grid, so a rejected grid keeps its cells and results. It
 * then moves the cell array into a temporary atlas, and moves it back with the counts and the best
 * cell whether the scan returns or throws.
 */
#include "grid/porkchop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "diag/errout.hpp"
#include "grid/atlas.hpp"
#include "grid/grid_cell.hpp"

namespace zelk {
namespace {

void check_axis(const DateAxis& a, const char* name) {
    if (a.count <= 0) throw InputError(std::string("porkchop: the ") + name + " axis has no dates");
    // The negated test also rejects a NaN step. The last date is tested as well because a finite
    // first date and step can still overflow to infinity at count - 1.
    if (!(a.step > 0.0) || !std::isfinite(a.step) || !std::isfinite(a.first) || !std::isfinite(a.at(a.count - 1)))
        throw InputError(std::string("porkchop: the ") + name + " axis needs finite dates and a positive step");
}

}  // namespace

bool porkchop_cell(PorkchopCell& cell, double launch, double arrival, const std::int32_t IP[2], std::int32_t nrev) {
    cell = PorkchopCell::empty();
    // Written as a negation so that a NaN date also returns false, with the cell already empty.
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
    // Both counts were widened to 64 bits, so the product of two 32-bit counts cannot overflow
    // before it is compared.
    if (n * m > PORKCHOP_MAX_CELLS)
        throw InputError("porkchop: " + std::to_string(n * m) + " cells is more than the limit of " +
                         std::to_string(PORKCHOP_MAX_CELLS));
    // The scan of one layer, the grid's cells lent to it and taken back.
    PorkchopAtlas one;
    one.launch = grid.launch;
    one.arrival = grid.arrival;
    one.IP[0] = grid.IP[0];
    one.IP[1] = grid.IP[1];
    one.nrev = grid.nrev;
    one.layers = {nrev_layer(grid.nrev)};
    if (options.keep_cells) one.cells.push_back(std::move(grid.cells));
    // Leaves the grid with a truly empty vector, which also frees an array from an earlier scan
    // when the cells are not kept.
    grid.cells = std::vector<PorkchopCell>();
    AtlasScanOptions opt;
    opt.threads = options.threads;
    opt.exact = options.exact;
    opt.tile = options.tile;
    opt.keep_cells = options.keep_cells;
    opt.angles = false;
    opt.progress = options.progress;
    opt.csv = options.csv;
    opt.plain_csv = true;
    opt.csv_needs_a_transfer = options.csv_needs_a_transfer;
    opt.stop = options.stop;
    auto take_back = [&] {
        if (options.keep_cells && !one.cells.empty()) grid.cells = std::move(one.cells[0]);
        grid.solved = one.solved;
        grid.best = one.best;
        grid.best_i = one.best_i;
        grid.best_j = one.best_j;
    };
    try {
        const bool written = atlas_scan(one, opt);
        take_back();
        return written;
    } catch (...) {
        // A stopped or failed scan must still return the array, or the grid would lose the storage
        // moved out of it above.
        take_back();
        throw;
    }
}

void porkchop_min_c3(std::int32_t& i, std::int32_t& j, const std::vector<PorkchopCell>& cells,
                     std::int32_t arrival_count) {
    i = j = -1;
    double best = std::numeric_limits<double>::infinity();
    const std::int64_t m = arrival_count;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const PorkchopCell& c = cells[k];
        // C3 is the square of this magnitude, so the least of one is the least of the other. The
        // strict comparison keeps the first of equal cells.
        if (c.type != 0 && c.launch_vinf < best) {
            best = c.launch_vinf;
            // With 3 arrival dates, k = 7 gives i = 2 and j = 1.
            i = static_cast<std::int32_t>(static_cast<std::int64_t>(k) / m);
            j = static_cast<std::int32_t>(static_cast<std::int64_t>(k) % m);
        }
    }
}

void porkchop_min_c3(std::int32_t& i, std::int32_t& j, const PorkchopGrid& grid) {
    porkchop_min_c3(i, j, grid.cells, grid.arrival.count);
}

}  // namespace zelk
