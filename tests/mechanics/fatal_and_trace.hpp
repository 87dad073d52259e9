// Helpers for the mechanics tests: fatal messages and trace capture.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "diag/errout.hpp"
#include "diag/trace.hpp"

namespace zelk::test {

// The message of the zelk::Fatal thrown by f, or "(no error)".
template <class F> std::string fatal_message(F&& f) {
    QuietErrors quiet;
    try {
        f();
    } catch (const Fatal& e) {
        return e.what();
    }
    return "(no error)";
}

inline std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> v;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        v.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return v;
}

// Arms the trace facility as the set-up dialogue would after the answers
// "levels" and "name" (trace on the console, unit 0), and captures standard
// error until lines() is called. Resets the trace state when destroyed.
class TraceCapture {
public:
    TraceCapture(std::string_view name, int levels) {
        trace_reset();
        auto& c = detail::TRACE_CONTROL;
        c.first_call = false;
        c.mode = 0;
        std::memset(c.names, ' ', sizeof c.names);
        std::memcpy(c.names[0], name.data(), name.size() < 6 ? name.size() : 6);
        c.nnames = 1;
        c.levels = levels;
        c.depth = 0;
        TRACE.unit = 0;
        testing::internal::CaptureStderr();
        capturing_ = true;
    }
    // Global trace flag on, no routine traced (for the vector helpers).
    TraceCapture() {
        trace_reset();
        detail::TRACE_CONTROL.first_call = false;
        TRACE.global = true;
        testing::internal::CaptureStderr();
        capturing_ = true;
    }
    ~TraceCapture() {
        if (capturing_) testing::internal::GetCapturedStderr();
        trace_reset();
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
