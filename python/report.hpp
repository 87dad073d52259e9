// zelk.transfer, zelk.search and zelk.run: a run of the report path, its
// result record (`RunResult`) handed out as the dict of the `zelk --json`
// document, key for key and number for number.
#pragma once

#include <pybind11/pybind11.h>

#include "report/run.hpp"

namespace zelk::python {

// The values of a run as the document's dict: the same keys in the same
// order, the same numbers (NaN and infinities, null in JSON, as None).
pybind11::dict run_dict(const RunResult& result);

void bind_report(pybind11::module_& m);

}  // namespace zelk::python
