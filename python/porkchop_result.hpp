// The result of zelk.porkchop: the porkchop layer's result of a scan (the
// cells of every layer, the angles, the best cells and the launch period),
// and the answers made from it on first use (the envelope, the summary).
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>
#include <string>
#include <vector>

#include "bodies/ephemeris_choice.hpp"
#include "grid/atlas.hpp"
#include "porkchop/scan_run.hpp"
#include "porkchop/scan_spec.hpp"

namespace zelk::python {

struct Porkchop {
    ScanSpec plan;                  // as the arguments asked for it
    PorkchopResult result;          // the scan; layer 0 gives the top-level arrays
    EphemerisProvenance ephemeris;  // the ephemeris of the scan's planet states

    const PorkchopAtlas& atlas() const { return result.scan; }
    // After the scan: the reductions of a grid without any transfer, which
    // the run leaves out, and room for the arrays made on first use.
    void complete();

    std::once_flag json_once, envelope_once;
    std::string summary_json;
    AtlasEnvelope envelope;

    // Arrays made on first use, under the GIL (none refers back to this).
    pybind11::object launch_jd, arrival_jd, near_180;
    std::vector<pybind11::object> c3, feasible, branches;  // per layer
};

// The Porkchop and PorkchopLayer classes.
void bind_porkchop_result(pybind11::module_& m);

}  // namespace zelk::python
