// The cells of one launch date against a run of consecutive arrival dates,
// by the grid path: one cell at a time (the scalar kernel), or, where the
// processor has AVX2 and FMA, four cells at once (the vector kernel), with
// every cell the vector kernel cannot vouch for finished one at a time. Both give cells within the grid path's accuracy
// against the date search (grid/porkchop.hpp).
//
// The vector kernel: the transfer geometry, Izzo's starting values (and
// for revolutions the branch the search's solver reaches and the least
// time), Householder's iteration on Lancaster's time and the velocities, four
// lanes at a time in AVX2 with fused multiply-adds; acos, asin, atan2, log
// and exp from glibc's libmvec (AVX2 variants, at most 4 ulp). A lane is
// handed to the scalar kernel when its transfer angle is within about 0.06
// degree of 0 or 180 (the plane is ill-defined there), its transfer type
// is not clear from the sign of the angular momentum along the pole, an
// iterate falls within 0.01 of the parabola (x = 1, Battin's series in the
// scalar kernel), it has not converged in 8 passes (16 for the least time),
// its time is within 1e-9 of the least time of its revolutions, of n pi or
// of T(0), its branch is not clear from the slope at 1/(2n + 1), a state is
// missing, the arrival is not after the launch, or anything it computed is
// not finite. Cells that remain differ from the scalar kernel's in the last
// digits only (about 1e-13 relative in the speeds, 1e-11 degree in the
// angles).
#pragma once

#include <cstddef>
#include <cstdint>

#include "grid/grid_cell.hpp"
#include "grid/porkchop.hpp"

namespace zelk {

enum class CellKernel {
    Scalar,  // one cell at a time
    Vector,  // four cells at a time (AVX2 and FMA)
};

// The kernel a scan should use: Vector where this build has it and the
// processor offers AVX2 and FMA, unless the environment variable
// ZELK_SCALAR is set to anything but "" or "0". Reads the environment: call
// it on the scan's calling thread, once per scan.
CellKernel cell_kernel();

// True when this build and this processor can run the vector kernel.
bool vector_kernel_available();

// One launch date of a grid and what its cells share.
struct CellRow {
    const DateState* launch;        // the launch date's state
    const DateState* arrival;       // the states of the arrival axis, arrival[j] for date j
    double launch_jd;               // the launch date, Julian date
    const DateAxis* arrival_axis;   // the arrival dates
    const std::int32_t* IP;         // departure, destination body (for the exact path)
    std::int32_t nrev;              // the data file's signed revolutions
    const GridFrames* frames;       // the worker's frames
    std::int32_t* guess;            // the exact path's first type to try, carried from cell to cell
    // 0: the branch the data file's nrev reaches (grid_cell); 1 or 2: that
    // branch of |nrev| revolutions (grid_cell_solution, an atlas layer).
    std::int32_t branch = 0;
    // When set, a cell the grid path cannot take is left alone and
    // grid_failed[j] set to 1 (the caller takes it the exact way), instead
    // of the exact path here.
    std::uint8_t* grid_failed = nullptr;
    // When set, least_none[j] is the fewest revolutions known to have no
    // transfer at arrival j because its time is below their least time
    // (255: none known). A cell of that many revolutions or more is empty
    // without a solve, since the least time grows with the revolutions; a
    // cell found below its least time lowers the entry.
    std::uint8_t* least_none = nullptr;
};

// Whether the row's cell j is known to be empty for its revolutions
// (row.least_none).
inline bool known_empty(const CellRow& row, std::int32_t j) {
    const std::int32_t revs = row.nrev < 0 ? -row.nrev : row.nrev;
    return row.least_none != nullptr && revs > 0 && row.least_none[j] <= revs;
}

// Records that the row's cell j is below the least time of its revolutions.
inline void note_below_least_time(const CellRow& row, std::int32_t j) {
    const std::int32_t revs = row.nrev < 0 ? -row.nrev : row.nrev;
    if (row.least_none != nullptr && revs > 0 && revs < row.least_none[j])
        row.least_none[j] = static_cast<std::uint8_t>(revs);
}

// out[j - j0] = the cell of (launch, arrival date j) for j0 <= j < j1, as
// the grid path computes it: empty when the arrival is not after the
// launch, the exact path (with QuietErrors held here) where the grid path
// cannot take the cell (or row.grid_failed[j] set).
void solve_row(CellKernel kernel, const CellRow& row, std::int32_t j0, std::int32_t j1, PorkchopCell* out);

// The most layers solve_row_layers takes: 0:0 and both branches of 1 to 20
// revolutions.
inline constexpr std::size_t kMaxCellLayers = 41;

// One layer of a row's cells: CellRow's nrev and branch for it, and where
// its cells go (cell j at out[j - j0]).
struct CellLayer {
    std::int32_t nrev;
    std::int32_t branch;
    PorkchopCell* out;
};

// solve_row of each layer in turn (at most kMaxCellLayers), row's nrev and
// branch set to the layer's and row.least_none carried from layer to
// layer, cell for cell the same; what a cell's layers share is found once:
// on the vector kernel the transfer geometry of four cells and the least
// time of a revolution count for both its branches, on the scalar kernel
// the geometry of the cell and its least times.
void solve_row_layers(CellKernel kernel, const CellRow& row, const CellLayer* layers, std::size_t count,
                      std::int32_t j0, std::int32_t j1);

namespace cell_kernel_detail {

// One cell by the scalar kernel.
void scalar_cell(PorkchopCell& cell, const CellRow& row, std::int32_t j);

// Every layer of cell j by the scalar kernel.
void scalar_layers(const CellRow& row, const CellLayer* layers, std::size_t count, std::int32_t j0, std::int32_t j);

// The vector kernel (cell_kernel_avx2.cpp); call only
// when vector_kernel_available().
void solve_row_avx2(const CellRow& row, std::int32_t j0, std::int32_t j1, PorkchopCell* out);
void solve_row_layers_avx2(const CellRow& row, const CellLayer* layers, std::size_t count, std::int32_t j0,
                           std::int32_t j1);

}  // namespace cell_kernel_detail

}  // namespace zelk
