// Helpers for the tests of fatal conditions and of console text: the message
// a zelk::Fatal carries, and text split into lines.
#pragma once

#include <string>
#include <vector>

#include "diag/errout.hpp"

namespace zelk::test {

// The message of the zelk::Fatal thrown by f, or "(no error)" when f
// returns. ERROUT writes nothing on the trace unit meanwhile.
template <class F>
std::string fatal_of(F&& f) {
    QuietErrors quiet;
    try {
        f();
    } catch (const Fatal& e) {
        return e.what();
    }
    return "(no error)";
}

// The lines of s, without their line ends; a last line without one counts.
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

}  // namespace zelk::test
