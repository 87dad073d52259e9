// Trace capture for tests: the trace armed for one routine (or the global
// flag alone) with its lines taken from standard error.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/state.hpp"
#include "support/fatal.hpp"
#include "support/trace_arm.hpp"

namespace zelk::test {

// Arms the trace facility as the set-up dialogue would after the answers
// "levels" and "name" (trace on the console, unit 0), and captures standard
// error until lines() is called. Resets the trace state when destroyed.
class TraceCapture {
public:
    TraceCapture(std::string_view name, int levels) {
        arm_trace(name, levels, 0);
        testing::internal::CaptureStderr();
        capturing_ = true;
    }
    // Global trace flag on, no routine traced (for the vector helpers).
    TraceCapture() {
        test_support::reset_records(test_support::kTrace);
        detail::t_trace_control.first_call = false;
        TRACE.global = true;
        testing::internal::CaptureStderr();
        capturing_ = true;
    }
    ~TraceCapture() {
        if (capturing_) testing::internal::GetCapturedStderr();
        test_support::reset_records(test_support::kTrace);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::string> lines() {
        TRACE.global = false;
        capturing_ = false;
        return split_lines(testing::internal::GetCapturedStderr());
    }

private:
    bool capturing_ = false;
};

}  // namespace zelk::test
