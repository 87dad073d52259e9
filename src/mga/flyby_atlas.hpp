// A flyby atlas: for each cell of a launch-date x arrival-date grid, the
// least objective over the rest of the decision vector (the intermediate
// flyby dates, and for legs with manoeuvres their other variables), the
// launch date fixed and the times of flight summing to the cell's.
//
// Each cell is a local optimisation (SLSQP with NLopt) started from its
// neighbours' solutions: a row of launch dates is swept along the arrival
// dates and back, each cell from the one before; then every cell tries the
// solutions of the rows above and below. The first cell of a row, and any
// cell its neighbours leave infeasible, also gets a few random starts. Rows
// run in parallel on worker threads; random starts are seeded per cell, so
// the atlas does not depend on the number of threads.
//
// Built with the optimiser (cmake/zelk_mga.cmake); without NLopt
// flyby_atlas throws InputError saying what to install.
#pragma once

#include <cstdint>
#include <vector>

#include "mga/problem.hpp"

namespace zelk::mga {

struct AtlasAxis {
    double first = 0.0;  // MJD2000
    double step = 1.0;   // days
    int count = 0;
    double at(int k) const { return first + step * k; }
};

struct FlybyAtlasSettings {
    AtlasAxis launch, arrival;
    int threads = 0;  // 0: one per usable processor
    int random_starts = 8;
    std::uint64_t seed = 1;
    // The grid's place in a larger one (a tile's first row and column):
    // the random starts are seeded as that grid's cells, so a tile's rows
    // whose neighbours are all inside it equal the larger grid's.
    int first_row = 0, first_col = 0;
};

struct FlybyAtlasCell {
    double objective = 0.0;  // kInfeasible when no feasible vector was found
    bool feasible = false;
    std::vector<double> x;   // the full decision vector (empty when the cell has no transfer)
};

struct FlybyAtlas {
    AtlasAxis launch, arrival;
    std::vector<FlybyAtlasCell> cells;  // launch-major: cells[i * arrival.count + j]
    std::uint64_t evaluations = 0;
    double seconds = 0.0;
    int threads = 0;
    const FlybyAtlasCell& cell(int i, int j) const {
        return cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(arrival.count) + static_cast<std::size_t>(j)];
    }
};

bool flyby_atlas_available();

// Throws InputError when a launch date lies outside the problem's t0
// bounds, or NLopt is not built in.
FlybyAtlas flyby_atlas(const Problem& problem, const FlybyAtlasSettings& settings);

}  // namespace zelk::mga
