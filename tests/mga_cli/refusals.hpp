// The refusals of `zelk mga` the tests list: each run is refused with
// status 2, one line on standard error holding the message, and nothing on
// standard output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.hpp"

namespace zelk::test {

struct Refusal {
    std::vector<std::string> args;
    std::string message;
};

// With `prefixed`, the line also starts with the command's name.
inline void expect_refusals(const std::vector<Refusal>& cases, bool prefixed) {
    for (const Refusal& c : cases) {
        std::string words;
        for (const auto& a : c.args) words += a + " ";
        SCOPED_TRACE(words);
        const auto r = run_zelk("", c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err_lines().size(), 1u) << r.err;
        if (prefixed) {
            EXPECT_EQ(r.err.rfind("zelk mga: ", 0), 0u) << r.err;
        }
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

}  // namespace zelk::test
