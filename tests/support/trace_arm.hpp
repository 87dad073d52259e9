// Arming the trace in tests as the set-up dialogue would, without the
// dialogue.
#pragma once

#include <cstring>
#include <string_view>

#include "diag/trace.hpp"
#include "include/state.hpp"

namespace zelk::test {

// The calling thread's trace armed for the routine `name` and `levels`
// levels of calls below it, as after the dialogue's answers, with the trace
// on `unit` (0 standard error; 6 the console unit, which a ReportCapture
// takes). The rest of the trace state is as at the start of a run.
inline void arm_trace(std::string_view name, int levels, int unit) {
    test_support::reset_records(test_support::kTrace);
    detail::TraceControl& c = detail::t_trace_control;
    c.first_call = false;
    c.mode = 0;
    std::memset(c.names, ' ', sizeof c.names);
    std::memcpy(c.names[0], name.data(), name.size() < 6 ? name.size() : 6);
    c.nnames = 1;
    c.levels = levels;
    c.depth = 0;
    TRACE.unit = unit;
}

}  // namespace zelk::test
