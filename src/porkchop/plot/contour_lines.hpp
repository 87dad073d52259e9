// Contour lines of a field on a grid, as joined polylines.
//
// The lines are traced square by square (marching squares, a saddle split
// by the value at its centre) and the pieces joined where they share a
// crossing, so that a level's line is drawn as one stroke rather than as
// thousands of two-point pieces. No plotting library is involved: the
// lines of several levels can be traced at once on several threads.
#pragma once

#include <cstdint>
#include <vector>

namespace zelk::plot {

// A line in the grid's index space: x along the first index, y along the
// second. A closed line ends at its first point.
struct ContourLine {
    std::vector<double> x, y;
};

// The lines where the field f (n x m values, f[i * m + j]; NaN or infinite:
// no value) takes the value `level`, over the squares with corners in
// [i0, i1] x [j0, j1]. A square with a corner without a value has no line.
std::vector<ContourLine> contour_lines(const std::vector<double>& f, std::int32_t n, std::int32_t m, std::int32_t i0,
                                       std::int32_t i1, std::int32_t j0, std::int32_t j1, double level);

}  // namespace zelk::plot
