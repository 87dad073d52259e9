// The date search of a porkchop scan: the simplex over launch and arrival
// dates, started from the grid's best cell and held to the scan's
// constraints.
//
// Method. The start is the grid's best feasible cell by the search's
// objective (IOPT 1 launch V-infinity, 2 arrival V-infinity, 3 their sum),
// flown with that cell's layer (0:0 as NREV 0, k:1 as NREV -k, k:2 and the
// search's own branch as NREV +k). The simplex (SIMPLX) minimises the
// objective plus an exact penalty, PENALTY_WEIGHT times the sum of the
// constraints' violations (launch C3 in km^2/s^2, declination in degrees,
// arrival V-infinity in km/s, time of flight in days, and the days outside
// the grid's launch and arrival dates, which the search keeps to, so that
// the plot and the page can show its optimum); the weight is far above any
// of the objective's rates of change along a constraint, so the penalised
// minimum is the constrained one. Every evaluation is a SPARC, as
// the report's search takes it, and the best feasible point of all the
// evaluations is kept; a second, finer simplex from that point polishes it.
// The answer is never worse than the start cell: when no evaluation beats
// the cell's own grid value, the cell is the answer. With no feasible cell
// the search starts from the best cell of all and its answer, the least
// penalised point, is marked infeasible (unless the search reached the
// feasible set).
#pragma once

#include <cstdint>
#include <optional>

#include "grid/atlas.hpp"

namespace zelk {

inline constexpr double PENALTY_WEIGHT = 10.0;  // km/s per unit of violation

struct DateSearchOptimum {
    double launch = 0.0, arrival = 0.0;  // Julian dates
    PorkchopCell cell;                   // the transfer there (type 1 or 2)
    AtlasLayer layer;                    // its revolutions and branch
    bool feasible = false;               // meets every constraint of the scan
    bool near_180 = false;               // within the scan's ridge of 180 degrees
    bool grid_cell = false;              // the start cell itself: no evaluation beat it
    int evaluations = 0;
    double objective = 0.0;  // km/s
};

// The objective of a date search's IOPT (1 to 3).
AtlasObjective iopt_objective(std::int32_t iopt);

// The search over a finished scan that kept its cells; nrev is the data
// file's NREV (the layer of the search's own branch). Empty when no cell of
// the scan has a transfer. Fatal conditions of an evaluation end that
// evaluation only.
std::optional<DateSearchOptimum> grid_date_search(const PorkchopAtlas& scan, std::int32_t iopt, std::int32_t nrev);

}  // namespace zelk
