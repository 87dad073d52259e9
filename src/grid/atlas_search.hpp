// The date search's view of an atlas's layers: the NREV of a data file
// whose search evaluates a layer's transfers, and the cells where that NREV
// flies the layer's own solution, for the pages' command lines of a cell.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/atlas.hpp"

namespace zelk {

// The NREV of layer l: 0 for 0:0, -k for k:1, +k for k:2, the data file's
// own for a layer of SEARCH_BRANCH.
std::int32_t layer_nrev(const PorkchopAtlas& atlas, int layer);

// Per cell of layer l, launch-major: 1 where a data file with layer_nrev's
// NREV (and IOPT 4) evaluates the cell's own transfer, 0 where the cell has
// none or that NREV reaches the other solution of its revolutions. NREV = -k
// always finds branch 1; NREV = +k finds branch 2 only where x = 1/(2k + 1)
// lies on its side of the least time (lambrt_branch). With exact (an atlas
// scanned on the exact path, as is every one when the constants give the Sun
// a J2) every k:2 cell is one the search reaches. Works on a thread of its
// own: the planet states and frames it takes change per-run records of the
// thread that computes them. Fatal conditions of the ephemeris mark the
// cells 0.
std::vector<std::uint8_t> layer_search_reaches(const PorkchopAtlas& atlas, int layer, bool exact);

}  // namespace zelk
