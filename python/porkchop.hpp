// zelk.porkchop and the Porkchop result: a scan of launch and arrival dates
// with its cells as NumPy arrays over the scan's own memory.
#pragma once

#include <pybind11/pybind11.h>

#include "grid/atlas.hpp"

namespace zelk::python {

void bind_porkchop(pybind11::module_& m);

// The atlas's constraints from the keywords max_c3, dla, max_arrival_vinf
// and tof (None: not given), by the rules and with the messages of
// zelk.porkchop (ValueError, TypeError).
AtlasConstraints constraints_of(pybind11::handle max_c3, pybind11::handle dla, pybind11::handle max_arrival_vinf,
                                pybind11::handle tof);

}  // namespace zelk::python
