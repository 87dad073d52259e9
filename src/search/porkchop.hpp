// Porkchop scans: the transfer between two planets evaluated over a grid of
// launch and arrival dates, on several threads.
//
// Every cell is the transfer the date search would evaluate at those dates:
// the same ephemeris, fit and evaluation (SPARC), with the transfer type the
// search would choose for that geometry (SPCTYP: 1 when the arrival
// position is at most 180 degrees ahead of the departure position about the
// Sun's pole, else 2), so a cell's numbers are those of a single SPARC call
// at its dates, to the last bit.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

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

// The largest grid a scan takes: about 100 bytes of memory per cell (2.6 GB
// at the limit) and about 350 bytes per row of the CSV file.
inline constexpr std::int64_t PORKCHOP_MAX_CELLS = 25'000'000;

// One cell. type 0: no solution (arrival at or before launch, no transfer
// with the requested revolutions, any fatal condition of the evaluation, or
// a result with a number that is not finite); every other field is then NaN.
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

    const PorkchopCell& at(std::int32_t i, std::int32_t j) const {
        return cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(arrival.count) +
                     static_cast<std::size_t>(j)];
    }
};

struct PorkchopOptions {
    // Worker threads; 0 or less: one per processor the process may use.
    int threads = 0;
    // A worker takes the grid a tile of tile x tile cells (launch dates x
    // arrival dates) at a time, so that its ephemeris still holds the
    // tile's launch and arrival states; 0 or less: 32, or smaller when the
    // grid has too few tiles to share among the threads. The cells are the
    // same for any tile size and thread count.
    int tile = 0;
    // Called on the calling thread about ten times a second while the
    // workers run, and once at the end, with cells done and cells in all.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
};

// Fills grid.cells (and grid.solved) for the axes, bodies and revolutions
// already set in grid.
// Notes:
//   1) The constants file is applied (PLCON) on the calling thread before
//      any worker starts. The workers never trace, and a fatal condition
//      inside a cell's evaluation is recorded as an empty cell without a
//      message; the scan goes on.
//   2) The calling thread's current orbit, central body and trace state are
//      not touched: all evaluations run on worker threads (one worker when
//      threads is 1).
//   3) Throws zelk::InputError for an axis with no dates or a step
//      that is not positive and finite, or a grid above PORKCHOP_MAX_CELLS.
void porkchop_scan(PorkchopGrid& grid, const PorkchopOptions& options = {});

// The evaluation of one cell as the scan does it, on the calling thread:
// SPARC at the dates (launch, arrival) with the transfer type SPCTYP would
// choose. Returns false (and an empty cell) where there is no solution.
// Fatal conditions propagate as zelk::Fatal; arrival <= launch gives false.
bool porkchop_cell(PorkchopCell& cell, double launch, double arrival, const std::int32_t IP[2], std::int32_t nrev);

// Index (i, j) of the cell with the least launch C3, or (-1, -1) when no
// cell has a solution. Ties go to the first in launch-major order.
void porkchop_min_c3(std::int32_t& i, std::int32_t& j, const PorkchopGrid& grid);

}  // namespace zelk
