// Reading the porkchop command's CSV tables in end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "support/run.hpp"

namespace zelk::test {

// A whole field as a number; anything else fails the test.
inline double number(const std::string& s) {
    double v = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << "'" << s << "'";
    return v;
}

// The table's lines, each split at its commas.
inline std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : RunResult::split(text)) rows.push_back(split(line, ','));
    return rows;
}

}  // namespace zelk::test
