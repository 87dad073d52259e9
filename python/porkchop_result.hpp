// The result of zelk.porkchop: the cells of every layer of a scan, and the
// answers derived from them (the 180-degree flags, the envelope, the best
// cells, the launch period and the JSON summary), each made on first use.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bodies/ephemeris_choice.hpp"
#include "grid/atlas.hpp"
#include "grid/grid_cell.hpp"

namespace zelk::python {

struct Porkchop {
    // The scan: every layer's cells; layer 0 gives the top-level arrays.
    PorkchopAtlas atlas;
    EphemerisProvenance ephemeris;  // the ephemeris of the scan's planet states
    int revs = 0;                   // the revs argument (--revs)
    bool exact = false;
    bool atlas_options = false;  // revs, a constraint or a ridge given: the command's atlas
    AtlasObjective objective = AtlasObjective::Launch;
    int threads = 0;    // as asked (0: one per usable processor)
    std::string title;  // as the command's summary names the scan

    // A scan of one layer runs as a plain scan, which keeps neither the
    // angles of the cells nor the branches of an NREV > 0 layer: they are
    // completed from the planet states of the grid dates (taken during the
    // call, with the scan's ephemeris) when first needed.
    std::vector<DateState> launch_states, arrival_states;
    GridFrames frames{};
    bool frames_ok = false;
    std::atomic<bool> geometry_done{true};
    // The plain scan's least-C3 cell of layer 0 (-1: none); with one layer,
    // no constraint and the launch objective it is also the best cell.
    std::int32_t scan_best_i = -1, scan_best_j = -1;
    bool plain = false;

    std::once_flag geometry_once, reductions_once, json_once, envelope_once;
    AtlasSummary summary;
    LaunchPeriod period;
    std::string summary_json;
    AtlasEnvelope envelope;

    // Arrays made on first use, under the GIL (none refers back to this).
    pybind11::object launch_jd, arrival_jd, near_180;
    std::vector<pybind11::object> c3, feasible, branches;  // per layer
};

// The Porkchop and PorkchopLayer classes.
void bind_porkchop_result(pybind11::module_& m);

}  // namespace zelk::python
