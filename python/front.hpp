// What the module adds in Python itself: plain functions over the bound
// ones (help() reads them as functions), the table's names of the
// Porkchop's arrays beside the older ones, the times of flight and dates as
// NumPy arrays, and the tables as pandas data frames.
#pragma once

#include <pybind11/pybind11.h>

namespace zelk::python {

// After every class and function is bound.
void bind_python_side(pybind11::module_& m);

}  // namespace zelk::python
