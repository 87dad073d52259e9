// zelk.porkchop and the Porkchop result: a scan of launch and arrival dates
// with its cells as NumPy arrays over the scan's own memory.
#pragma once

#include <pybind11/pybind11.h>

namespace zelk::python {

void bind_porkchop(pybind11::module_& m);

}  // namespace zelk::python
