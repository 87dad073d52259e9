/*
 * Solves the cells of one launch date over a range of arrival dates, for one layer or several, by
 * the AVX2 routines or a scalar loop. In the scalar loop each cell gets one transfer object, which
 * is asked for the grid path's answer first; a refusal is either flagged for the caller or solved
 * the exact way. Cells and layers share state through the row's pointers, so what one solve
 * records can spare a later one.
 */
#include "grid/cell_kernel.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "diag/errout.hpp"
#include "search/transfer.hpp"

namespace zelk {

bool vector_kernel_available() {
#if defined(ZELK_CELL_KERNEL_AVX2)
    static const bool cpu = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return cpu;
#else
    return false;
#endif
}

CellKernel cell_kernel() {
    const char* scalar = std::getenv("ZELK_SCALAR");
    // The text is compared, not its number: "00" also forces the scalar kernel.
    const bool forced = scalar != nullptr && *scalar != '\0' && std::strcmp(scalar, "0") != 0;
    return vector_kernel_available() && !forced ? CellKernel::Vector : CellKernel::Scalar;
}

namespace cell_kernel_detail {

namespace {

// One layer of cell j from its transfer: the grid path's cell, or where it
// cannot take it the exact path's (or grid_failed[j] set).
void layer_cell(PorkchopCell& cell, const CellRow& row, std::int32_t j, GridCellTransfer& transfer) {
    // Tested again for each layer, since an earlier one may have lowered the entry: once 1
    // revolution is found below its least time, 2 revolutions (1 <= 2) are empty without a solve.
    if (known_empty(row, j)) {
        cell = PorkchopCell::empty();
        return;
    }
    bool below = false;
    const bool done = row.branch == 0 ? transfer.grid_cell(cell, row.nrev, &below)
                                      : transfer.grid_cell_solution(cell, std::abs(row.nrev), row.branch, &below);
    if (below) note_below_least_time(row, j);
    // The cell is not filled in here, so the caller must do it. Without grid_failed the exact path
    // runs and row.guess must point to a value.
    if (!done && row.grid_failed) {
        row.grid_failed[j] = 1;
    } else if (!done) {
        QuietErrors quiet;
        const double X[2] = {row.launch_jd, row.arrival_axis->at(j)};
        *row.guess = exact_cell(cell, X, row.IP, row.nrev, *row.guess);
    }
}

}  // namespace

void scalar_cell(PorkchopCell& cell, const CellRow& row, std::int32_t j) {
    const double l = row.launch_jd, a = row.arrival_axis->at(j);
    // Written as a negation so that a NaN date also gives an empty cell, as equal dates do.
    if (!(a > l) || known_empty(row, j)) {
        cell = PorkchopCell::empty();
        return;
    }
    // The time of flight as SPARC forms it.
    GridCellTransfer transfer(*row.launch, row.arrival[j], flight_seconds(l, a), *row.frames);
    layer_cell(cell, row, j, transfer);
}

void scalar_layers(const CellRow& row, const CellLayer* layers, std::size_t count, std::int32_t j0, std::int32_t j) {
    const double l = row.launch_jd, a = row.arrival_axis->at(j);
    if (!(a > l)) {
        for (std::size_t n = 0; n < count; ++n) layers[n].out[j - j0] = PorkchopCell::empty();
        return;
    }
    GridCellTransfer transfer(*row.launch, row.arrival[j], flight_seconds(l, a), *row.frames);
    for (std::size_t n = 0; n < count; ++n) {
        // The copy is shallow: nrev and branch change for this layer alone, while updates through
        // least_none and guess reach the next layer.
        CellRow r = row;
        r.nrev = layers[n].nrev;
        r.branch = layers[n].branch;
        layer_cell(layers[n].out[j - j0], r, j, transfer);
    }
}

#if !defined(ZELK_CELL_KERNEL_AVX2)
void solve_row_avx2(const CellRow& row, std::int32_t j0, std::int32_t j1, PorkchopCell* out) {
    for (std::int32_t j = j0; j < j1; ++j) scalar_cell(out[j - j0], row, j);
}
// Writes nothing. solve_row_layers does not get here in such a build, because
// vector_kernel_available() is false.
void solve_row_layers_avx2(const CellRow&, const CellLayer*, std::size_t, std::int32_t, std::int32_t) {}
#endif

}  // namespace cell_kernel_detail

void solve_row(CellKernel kernel, const CellRow& row, std::int32_t j0, std::int32_t j1, PorkchopCell* out) {
    // Checked again here, so asking for Vector on a processor without AVX2 falls through to the
    // scalar loop instead of running unsupported instructions.
    if (kernel == CellKernel::Vector && vector_kernel_available()) {
        cell_kernel_detail::solve_row_avx2(row, j0, j1, out);
        return;
    }
    for (std::int32_t j = j0; j < j1; ++j) cell_kernel_detail::scalar_cell(out[j - j0], row, j);
}

void solve_row_layers(CellKernel kernel, const CellRow& row, const CellLayer* layers, std::size_t count,
                      std::int32_t j0, std::int32_t j1) {
    // The AVX2 routine copies the layers into an array of kMaxCellLayers rows, so count must not
    // exceed that.
    if (kernel == CellKernel::Vector && vector_kernel_available()) {
        cell_kernel_detail::solve_row_layers_avx2(row, layers, count, j0, j1);
        return;
    }
    for (std::int32_t j = j0; j < j1; ++j) cell_kernel_detail::scalar_layers(row, layers, count, j0, j);
}

}  // namespace zelk
