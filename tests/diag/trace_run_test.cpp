// End-to-end runs of zelk: the trace dialogue talks on standard error only,
// and only when the program is started with the word -Q.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.hpp"

using zelk::test::example;
using zelk::test::run_zelk;

namespace {

const std::string kId = "ZELK routine library, version " ZELK_VERSION;

bool has_dialogue_text(const std::string& s) {
    return s.find("Number of trace levels:") != std::string::npos || s.find(kId) != std::string::npos ||
           s.find("btrace") != std::string::npos;
}

}  // namespace

TEST(TraceRun, NoDialogueWithoutQ) {
    for (const char* file : {"earth_mars_1996.dat", "earth_jupiter_2026.dat"}) {
        const std::string input = example(file) + "\n0\n";
        const auto plain = run_zelk(input);
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.err, "") << file;
        EXPECT_FALSE(has_dialogue_text(plain.out)) << file;
        // Words that look like -Q but are not it change nothing.
        for (const char* word : {"-q", "-Qx", "Q", "--Q"}) {
            const auto r = run_zelk(input, {word});
            EXPECT_EQ(r.status, 0) << word;
            EXPECT_EQ(r.err, "") << word;
            EXPECT_EQ(r.out, plain.out) << word;
        }
    }
}

TEST(TraceRun, WithQAndZeroLevelsTheReportIsUnchanged) {
    // The reply "0" after the file name switches tracing off at the first
    // traced routine; in a run without -Q the same line is taken by the first
    // pause, so the report on standard output is the same either way. The
    // dialogue, when a traced routine runs, is on standard error only.
    for (const char* file : {"earth_mars_1996.dat", "earth_jupiter_2026.dat"}) {
        const std::string input = example(file) + "\n0\n";
        const auto plain = run_zelk(input);
        const auto traced = run_zelk(input, {"-Q"});
        ASSERT_EQ(traced.status, 0) << traced.err;
        EXPECT_EQ(traced.out, plain.out) << file;
        EXPECT_FALSE(has_dialogue_text(traced.out)) << file;
        if (!traced.err.empty()) {
            EXPECT_EQ(traced.err_lines(), (std::vector<std::string>{kId, "Number of trace levels:"})) << file;
        }
    }
}
