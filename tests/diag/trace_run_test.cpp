// End-to-end runs of zelk: the trace dialogue talks on standard error only,
// and only when the program is started with the word -Q.
#include <gtest/gtest.h>

#include <algorithm>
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
        // Words that look like -Q but are not it start no dialogue: they are
        // unknown options (usage, status 2), or a data file name ("Q").
        for (const char* word : {"-q", "-Qx", "--Q", "Q"}) {
            const auto r = run_zelk(input, {word});
            EXPECT_EQ(r.status, 2) << word;
            EXPECT_FALSE(has_dialogue_text(r.err)) << word;
            EXPECT_FALSE(has_dialogue_text(r.out)) << word;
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

namespace {

// An option-4 Earth-to-Mars case (2020) in a scratch working directory.
struct TracedRun {
    zelk::test::ScratchDir dir;
    std::string data;
    explicit TracedRun(
        const std::string& group = "&INPUTS IP=3,4 LDATE=7,30,2020,12,0,0 ADATE=2,18,2021,20,55,0 NREV=0 IOPT=4 /\n") {
        data = dir.write("case.dat", group).string();
    }
    zelk::test::RunResult run(const std::string& replies) const {
        return run_zelk(data + "\n" + replies, {"-Q"}, dir.path());
    }
    std::string file(const std::string& name) const { return zelk::test::slurp(dir.path() / name); }
};

std::vector<std::string> entered(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const auto& l : lines)
        if (l.rfind(" Enter subroutine ", 0) == 0) names.push_back(l.substr(18));
    return names;
}

}  // namespace

TEST(TraceRun, OneLevelOfSparcOnTheConsole) {
    TracedRun t;
    const auto r = t.run("1\nsparc\n\ny\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto err = r.err_lines();
    EXPECT_EQ(entered(err), std::vector<std::string>{"sparc "});
    // The dialogue, then the entry line, the arguments, the exit line and
    // the six V-infinity values; nothing from the routines SPARC calls.
    auto enter = std::find(err.begin(), err.end(), " Enter subroutine sparc ");
    ASSERT_NE(enter, err.end());
    ASSERT_GE(err.end() - enter, 4);
    EXPECT_EQ(*(enter + 2), " Exit subroutine sparc ");
    EXPECT_EQ(err.end() - (enter + 3), 1);  // the V record is the last line
    EXPECT_NE(err[0].find("ZELK routine library"), std::string::npos);
    // The report on standard output is the untraced one.
    EXPECT_EQ(r.out, run_zelk(t.data + "\n").out);
}

TEST(TraceRun, MoreLevelsIncludeTheCalledRoutines) {
    TracedRun t;
    const auto r = t.run("2\nsparc\n\ny\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto names = entered(r.err_lines());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "sparc ");
    for (const char* called : {"cplann", "plpos ", "plvel ", "orbfnd", "orbvel"})
        EXPECT_NE(std::find(names.begin(), names.end(), called), names.end()) << called;
    // Two levels: nothing that those routines call in turn.
    for (const char* deeper : {"astpos", "lambrt", "fkeplr"})
        EXPECT_EQ(std::find(names.begin(), names.end(), deeper), names.end()) << deeper;
}

TEST(TraceRun, FileUnitGetsTheHeaderAndTheTrace) {
    TracedRun t;
    const auto r = t.run("1\nsparc\n\nn\n12\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = zelk::test::RunResult::split(t.file("unit0012.tmp"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "1btrace     1 sparc ");
    EXPECT_EQ(lines[1], " Enter subroutine sparc ");
    EXPECT_EQ(entered(r.err_lines()), std::vector<std::string>{});
}

TEST(TraceRun, TraceNameMatchesEveryRoutine) {
    TracedRun t;
    const auto r = t.run("1\nTRACE\n\ny\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto names = entered(r.err_lines());
    for (const char* top : {"sparc ", "orbsav", "ctrans", "cplann", "plstt ", "orbin ", "orbout", "orbprt", "orbstt"})
        EXPECT_NE(std::find(names.begin(), names.end(), top), names.end()) << top;
}

TEST(TraceRun, FatalMessageLandsInTheTraceFile) {
    TracedRun t("&INPUTS IP=3,4 LDATE=11,7,1996,0,0,0 ADATE=9,12,1997,0,0,0 NREV=1 IOPT=4 /\n");
    const auto r = t.run("1\nsparc\n\nn\n12\n");
    EXPECT_EQ(r.status, 1);
    const auto lines = zelk::test::RunResult::split(t.file("unit0012.tmp"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "0orbfit error:  too many revs requested");
    EXPECT_EQ(r.err.find("too many revs"), std::string::npos) << r.err;
}
