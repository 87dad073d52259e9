// Porkchop scans: the transfer between two planets evaluated over a grid of
// launch and arrival dates, on several threads, with the CSV table written
// as the scan goes.
//
// Two ways to a cell, with the same fields and the same meaning:
//   - the grid path (the default): the planets' states once per grid date,
//     the transfer by the grid Lambert solver (mechanics/lambert_grid.hpp),
//     V-infinity and the launch asymptote by direct arithmetic. Every cell
//     agrees with the date search's own evaluation at its dates to about
//     1e-12 (at least 1e-9 in C3 and V-infinity, 1e-7 degrees in the
//     asymptote), with the same transfer type, except within 0.01 degree of
//     a 0 or 180 degree transfer angle, where the plane is ill-defined, and
//     in flights of a few days at hundreds of km/s, where the search's
//     evaluation itself loses digits (see Note 5 for revolutions).
//   - the exact path (PorkchopOptions::exact): every cell is the transfer
//     the date search would evaluate at those dates, SPARC itself, to the
//     last bit.
// Both choose the transfer type the search would choose for the geometry
// (SPCTYP, from the same planet positions: 1 when the arrival position is at
// most 180 degrees ahead of the departure position about the Sun's pole,
// else 2, the prograde long way).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "platform/byte_sink.hpp"

namespace zelk {

// One axis of the grid: Julian dates first, first + step, ...,
// first + (count - 1) * step. Date k is computed as first + k * step (no
// running sum), so it does not drift.
struct DateAxis {
    double first = 0.0;  // Julian date
    double step = 1.0;   // days, > 0
    std::int32_t count = 0;
    double at(std::int32_t k) const { return first + static_cast<double>(k) * step; }
};

// The largest grid a scan takes: about 120 bytes of memory per cell (3 GB
// at the limit) and about 250 bytes per row of the CSV file.
inline constexpr std::int64_t PORKCHOP_MAX_CELLS = 25'000'000;

// One cell. type 0: no solution (arrival at or before launch, no transfer
// with the requested revolutions, any fatal condition of the evaluation, or
// a result with a number that is not finite); every other field is then NaN.
// A default-constructed cell is not initialised (a scan's workers write
// every cell of its array, which their threads touch first); an empty cell
// is PorkchopCell::empty().
struct PorkchopCell {
    double vinf[6];       // launch then arrival V-infinity vector, km/s,
                          // standard coordinates (SPARC's V)
    double launch_vinf;   // |launch V-infinity|, km/s  } as the report takes
    double arrival_vinf;  // |arrival V-infinity|, km/s } them: magnitude of
                          //   the Earth equator B1950 spherical form
    double dla_b1950;     // launch asymptote declination, deg  } Earth equator
    double rla_b1950;     // right ascension, deg, 0..360       } and equinox
                          //                                      of B1950
    double dla_j2000;     // the same in the Earth equator and equinox of
    double rla_j2000;     //   J2000, deg
    std::int32_t type;    // 1 or 2: transfer type used; 0: no solution

    PorkchopCell() noexcept {}  // NOLINT: deliberately leaves the fields unset
    static PorkchopCell empty() noexcept;
};

// Launch-major: cell (i, j), launch date i and arrival date j, is
// cells[i * arrival.count + j].
struct PorkchopGrid {
    DateAxis launch;
    DateAxis arrival;
    std::int32_t IP[2] = {0, 0};  // departure, destination body
    std::int32_t nrev = 0;
    std::vector<PorkchopCell> cells;
    std::int64_t solved = 0;  // cells with a solution
    // The cell with the least launch C3 (as porkchop_min_c3 finds it) and
    // its indices, set by every scan, also one that keeps no cells; type 0
    // and (-1, -1) when no cell has a solution.
    PorkchopCell best = PorkchopCell::empty();
    std::int32_t best_i = -1, best_j = -1;

    const PorkchopCell& at(std::int32_t i, std::int32_t j) const {
        return cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(arrival.count) +
                     static_cast<std::size_t>(j)];
    }
};

struct PorkchopOptions {
    // Worker threads; 0 or less: one per processor the process may use.
    int threads = 0;
    // The exact path: every cell by SPARC, bit for bit the date search's
    // evaluation (several times slower than the grid path).
    bool exact = false;
    // On the exact path a worker takes the cells of its stretch of launch
    // dates tile arrival dates at a time, so that its ephemeris still holds
    // their states; 0 or less: 32. The cells are the same for any tile size
    // and thread count, on either path.
    int tile = 0;
    // Called on the calling thread about ten times a second while the
    // workers run, and once at the end, with cells done and cells in all.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // When set, the CSV table (see grid/porkchop_csv.hpp) goes here while
    // the scan runs: each worker formats the rows of the cells it computed,
    // and they are handed over in launch-date order, on whichever of the
    // scan's threads is free to (one call at a time).
    ByteSink csv;
    // false: the cells go only to the CSV table and to the reductions
    // (solved, best); grid.cells is left empty. For tables larger than
    // memory would hold, and a little faster.
    bool keep_cells = true;
    // With csv: no byte is written until a cell has a transfer, and none at
    // all when no cell has one although some arrival date is after its
    // launch date (a scan whose evaluations all fail writes no table). The
    // bytes wait in memory meanwhile.
    bool csv_needs_a_transfer = false;
    // When set, the scan stops soon after it holds true (another thread,
    // or the progress callback, sets it): the workers finish the chunk they
    // are on (at most a few thousand cells) and take no other, and
    // porkchop_scan throws PorkchopStopped. A flag set once every cell has
    // been taken changes nothing. Reading it costs nothing measurable.
    const std::atomic<bool>* stop = nullptr;
};

// Thrown by porkchop_scan when options.stop ended it before every cell was
// computed. grid.cells then holds unset cells among the computed ones (use
// none of them), grid.solved and grid.best cover the computed ones only, and
// the CSV sink has had the rows of the first cells at most.
class PorkchopStopped : public std::exception {
public:
    const char* what() const noexcept override { return "porkchop: the scan was stopped"; }
};

// Fills grid.cells (and grid.solved) for the axes, bodies and revolutions
// already set in grid, and writes the CSV table when options.csv is set: the
// grid engine's one scan (atlas_scan, grid/atlas.hpp) of the one layer
// nrev_layer(grid.nrev), the grid's array lent to it.
// Returns false when the CSV sink reported a failure (the rest of the table
// is then not written, but every cell is still computed).
// Notes:
//   1) The constants file is applied (PLCON) on the calling thread before
//      any worker starts. The workers never trace, and a fatal condition
//      inside a cell's evaluation is recorded as an empty cell without a
//      message; the scan goes on.
//   2) The calling thread's current orbit, central body and trace state are
//      not touched: all evaluations run on worker threads (one worker when
//      threads is 1).
//   3) Throws zelk::InputError for an axis with no dates or a step that is
//      not positive and finite, or a grid above PORKCHOP_MAX_CELLS, before
//      any work. An exception of the sink, or a fatal error while
//      writing a calendar date, is rethrown when the workers have stopped.
//   4) A constants file that gives the Sun an oblateness (J2) bends the
//      search's transfer orbits in a way the grid solver does not model:
//      the grid path then evaluates every cell by the exact path.
//   5) With NREV = N > 0 or < 0 the grid path takes the N-revolution
//      solution the search's Lambert solver reaches: for NREV < 0 the one
//      of the smaller semi-major axis, for NREV > 0 the one on the side of
//      the least time where x = 1/(2N + 1) lies (see lambert_grid.hpp).
//      Within a few parts in 1e8 of the least time of N revolutions the two
//      solvers may disagree on whether there is a transfer at all.
//   6) With options.stop, throws PorkchopStopped when it stopped the scan.
bool porkchop_scan(PorkchopGrid& grid, const PorkchopOptions& options = {});

// The evaluation of one cell as the exact path does it, on the calling
// thread: SPARC at the dates (launch, arrival) with the transfer type SPCTYP
// would choose. Returns false (and an empty cell) where there is no
// solution. Fatal conditions propagate as zelk::Fatal; arrival <= launch
// gives false.
bool porkchop_cell(PorkchopCell& cell, double launch, double arrival, const std::int32_t IP[2], std::int32_t nrev);

// Index (i, j) of the cell with the least launch C3, or (-1, -1) when no
// cell has a solution. Ties go to the first in launch-major order.
void porkchop_min_c3(std::int32_t& i, std::int32_t& j, const PorkchopGrid& grid);
// The same over launch-major cells with arrival_count arrival dates.
void porkchop_min_c3(std::int32_t& i, std::int32_t& j, const std::vector<PorkchopCell>& cells,
                     std::int32_t arrival_count);

}  // namespace zelk
