// zelk.lambert: the grid Lambert solver over NumPy arrays of positions and
// times of flight.
#pragma once

#include <pybind11/pybind11.h>

namespace zelk::python {

void bind_lambert(pybind11::module_& m);

}  // namespace zelk::python
