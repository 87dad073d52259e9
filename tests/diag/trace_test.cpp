// The trace protocol: the dialogue switches tracing on, and fake routines
// calling one another show which entry, exit, argument and helper lines each
// mode, depth and level limit lets through. The expected lines are derived
// by hand from the protocol's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_capture.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/state.hpp"

using zelk::BTRACE;
using zelk::FTRACE;
using zelk::ITRACE;
using zelk::TRACE;
using zelk::detail::t_trace_control;
using zelk::test::InScratchDir;
using zelk::test::with_console;
using Lines = std::vector<std::string>;

namespace {

// Fake library routines. Each writes " <name> in" and " <name> out" when its
// flags say so; helper() stands for a vector operation that tests the global
// flag. kepler() also notes the mode and depth it runs under.
struct Seen {
    int mode;
    int depth;
};
Seen g_kepler_saw{};

void helper() {
    if (TRACE.global) zelk::trace_record(" helper");
}

void kepler() {
    bool t;
    BTRACE(t, "kepler");
    if (t) zelk::trace_values("kepler in");
    g_kepler_saw = {t_trace_control.mode, t_trace_control.depth};
    helper();
    FTRACE(t, "kepler");
    if (t) zelk::trace_values("kepler out");
}

void lambrt() {
    bool t;
    BTRACE(t, "lambrt");
    if (t) zelk::trace_values("lambrt in");
    helper();
    kepler();
    helper();
    FTRACE(t, "lambrt");
    if (t) zelk::trace_values("lambrt out");
}

void sparc() {
    bool t;
    BTRACE(t, "sparc");
    if (t) zelk::trace_values("sparc in");
    helper();
    lambrt();
    helper();
    FTRACE(t, "sparc");
    if (t) zelk::trace_values("sparc out");
}

// A routine whose name is not 6 characters: compared on its first six.
void simplx() {
    bool t;
    BTRACE(t, "simplx");
    for (int i = 0; i < 2; ++i) {
        bool it;
        ITRACE(it, "simplx");
        if (it) zelk::trace_values("simplx iteration", i);
    }
    FTRACE(t, "simplx");
}

void named(const char* name) {
    bool t;
    BTRACE(t, name);
    helper();
    FTRACE(t, name);
}

constexpr int kUnit = 77;

// Starts tracing with -Q and the replies, trace output in unit0077.tmp of a
// scratch directory, runs BODY and returns the trace file's lines after its
// header, the header and what went to standard error.
struct TraceRun {
    Lines lines;
    std::string err;
    std::string header;
};

TraceRun traced(const std::string& levels_and_names, void (*body)()) {
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    zelk::platform::set_command_line(std::vector<std::string>{"-Q"});
    InScratchDir dir({kUnit});
    const auto t = with_console(levels_and_names + "\nn\n77\n", body);
    EXPECT_EQ(t.failure_message(), "");
    TraceRun r;
    r.lines = dir.unit_lines(kUnit);
    if (!r.lines.empty()) {
        r.header = r.lines.front();
        r.lines.erase(r.lines.begin());
    }
    r.err = t.err;
    return r;
}

}  // namespace

class TraceProtocol : public ::testing::Test {
protected:
    void TearDown() override {
        zelk::test_support::reset_records(zelk::test_support::kTrace);
        zelk::platform::set_command_line(std::vector<std::string>{});
    }
};

TEST_F(TraceProtocol, OneLevelTracesOnlyTheNamedRoutine) {
    const auto r = traced("1\nsparc\n", sparc);
    EXPECT_EQ(r.header, "1btrace     1 sparc ");
    EXPECT_EQ(r.lines, (Lines{" Enter subroutine sparc ", " sparc in", " Exit subroutine sparc ", " sparc out"}));
    EXPECT_EQ(g_kepler_saw.mode, 2);  // nested past the limit
    EXPECT_EQ(g_kepler_saw.depth, 3);
    EXPECT_EQ(t_trace_control.mode, 0);  // armed again after the outermost exit
    EXPECT_EQ(t_trace_control.depth, 0);
    EXPECT_FALSE(TRACE.global);
}

TEST_F(TraceProtocol, TwoLevelsTraceTheCalleeAndResumeAtTheLimit) {
    // lambrt enters at the limit depth (global off inside it), kepler is
    // suppressed, and lambrt's exit brings back mode 1 with global on.
    const auto r = traced("2\nsparc\n", sparc);
    EXPECT_EQ(r.header, "1btrace     2 sparc ");
    EXPECT_EQ(r.lines,
              (Lines{" Enter subroutine sparc ", " sparc in", " helper", " Enter subroutine lambrt", " lambrt in",
                     " Exit subroutine lambrt", " lambrt out", " helper", " Exit subroutine sparc ", " sparc out"}));
    EXPECT_EQ(g_kepler_saw.mode, 2);
    EXPECT_EQ(t_trace_control.mode, 0);
    EXPECT_EQ(t_trace_control.depth, 0);
}

TEST_F(TraceProtocol, TracingStartsAtTheListedRoutineWhereverItIsCalled) {
    // sparc is not listed: tracing starts at lambrt, two levels below it.
    const auto r = traced("3\nlambrt\n", sparc);
    EXPECT_EQ(r.lines, (Lines{" Enter subroutine lambrt", " lambrt in", " helper", " Enter subroutine kepler",
                              " kepler in", " helper", " Exit subroutine kepler", " kepler out", " helper",
                              " Exit subroutine lambrt", " lambrt out"}));
    EXPECT_EQ(g_kepler_saw.mode, 1);
    EXPECT_EQ(g_kepler_saw.depth, 2);
}

TEST_F(TraceProtocol, UpperCaseTraceMatchesEveryRoutine) {
    const auto r = traced("1\nTRACE\n", [] {
        sparc();
        kepler();
    });
    EXPECT_EQ(r.header, "1btrace     1 TRACE ");
    EXPECT_EQ(r.lines, (Lines{" Enter subroutine sparc ", " sparc in", " Exit subroutine sparc ", " sparc out",
                              " Enter subroutine kepler", " kepler in", " Exit subroutine kepler", " kepler out"}));
}

TEST_F(TraceProtocol, LowerCaseTraceKeepsTheGlobalFlagAfterTheOutermostExit) {
    // The global flag stays on after kepler returns, through the entry of an
    // unlisted routine, until an unlisted routine's exit clears it.
    const auto r = traced("1\ntrace\nkepler\n", [] {
        kepler();
        helper();
        named("orbfit");
        helper();
    });
    EXPECT_EQ(r.header, "1btrace     1 trace  kepler");
    EXPECT_EQ(r.lines, (Lines{" Enter subroutine kepler", " kepler in", " Exit subroutine kepler", " kepler out",
                              " helper", " helper"}));
}

TEST_F(TraceProtocol, IterationLines) {
    // Inside simplx at depth 1: traced when the levels go deeper than that.
    EXPECT_EQ(traced("2\nsimplx\n", simplx).lines,
              (Lines{" Enter subroutine simplx", " Trace subroutine simplx", " simplx iteration           0",
                     " Trace subroutine simplx", " simplx iteration           1", " Exit subroutine simplx"}));
    EXPECT_EQ(traced("1\nsimplx\n", simplx).lines, (Lines{" Enter subroutine simplx", " Exit subroutine simplx"}));
    // Armed: a listed name gets its iteration lines even outside the routine;
    // "TRACE" matches every entry but does not stand for every name here.
    const auto armed = traced("1\nTRACE\nmimbed\n", [] {
        named("orbfit");
        bool a, b;
        ITRACE(a, "mimbed");
        ITRACE(b, "other");
    });
    EXPECT_EQ(armed.lines, (Lines{" Enter subroutine orbfit", " Exit subroutine orbfit", " Trace subroutine mimbed"}));
}

TEST_F(TraceProtocol, NamesAreComparedOnSixCharactersCaseSensitive) {
    // "simplex" is cut to "simple" and so never matches simplx; "SPARC" is
    // not "sparc"; "lambrtx" is cut to "lambrt" and matches.
    EXPECT_EQ(traced("1\nsimplex\nSPARC\n",
                     [] {
                         simplx();
                         sparc();
                     })
                  .lines,
              Lines{});
    EXPECT_EQ(traced("1\nlambrtx\n", lambrt).lines,
              (Lines{" Enter subroutine lambrt", " lambrt in", " Exit subroutine lambrt", " lambrt out"}));
}

TEST_F(TraceProtocol, WithoutQNothingHappens) {
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    zelk::platform::set_command_line(std::vector<std::string>{"-q", "Q", "-Qx"});
    const auto t = with_console("1\nsparc\n\n\n", [] {
        sparc();
        named("rechek");
        sparc();
    });
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.rest, "1\nsparc\n\n\n");  // no reply was read
    EXPECT_EQ(t_trace_control.mode, -1);
    EXPECT_FALSE(t_trace_control.q_given);
}

TEST_F(TraceProtocol, QcheckAndRechekRunTheSetUpAgain) {
    const std::string id = "ZELK routine library, version " ZELK_VERSION;
    {
        // Without -Q: qcheck sets up (even as the first call), rechek never.
        zelk::test_support::reset_records(zelk::test_support::kTrace);
        const auto t = with_console("1\nkepler\n\n\n0\n", [] {
            named("qcheck");
            kepler();
            named("rechek");
            named("qcheck");
        });
        EXPECT_EQ(t.err_lines(), (Lines{id, "Number of trace levels:", "Trace name  1", "Trace name  2",
                                        "Trace print on terminal?", " Enter subroutine kepler", " kepler in",
                                        " Exit subroutine kepler", " kepler out", "Number of trace levels:"}));
        EXPECT_EQ(t.rest, "");
        EXPECT_EQ(t_trace_control.mode, -1);  // the second set-up gave 0 levels
    }
    {
        // With -Q: rechek sets up again and replaces the names; the second
        // set-up's blank level reply keeps the level count.
        zelk::test_support::reset_records(zelk::test_support::kTrace);
        zelk::platform::set_command_line(std::vector<std::string>{"-Q"});
        InScratchDir dir({kUnit});
        const auto t = with_console("2\nsparc\nlambrt\n\nn\n77\n\nkepler\n\nn\n77\n", [] {
            sparc();
            named("rechek");
            sparc();
        });
        EXPECT_EQ(t.failure_message(), "");
        EXPECT_EQ(t_trace_control.levels, 2);
        EXPECT_EQ(t_trace_control.nnames, 1);
        EXPECT_EQ(std::string(t_trace_control.names[1], 6), "      ");
        const Lines lines = dir.unit_lines(kUnit);
        EXPECT_EQ(lines,
                  (Lines{"1btrace     2 sparc  lambrt", " Enter subroutine sparc ", " sparc in", " helper",
                         " Enter subroutine lambrt", " lambrt in", " Exit subroutine lambrt", " lambrt out", " helper",
                         " Exit subroutine sparc ", " sparc out", "1btrace     2 kepler", " Enter subroutine kepler",
                         " kepler in", " helper", " Exit subroutine kepler", " kepler out"}));
        // The identification line is written once per run.
        const Lines err = t.err_lines();
        EXPECT_EQ(std::count(err.begin(), err.end(), id), 1);
    }
}

TEST_F(TraceProtocol, FtraceBeforeBtraceIsFatal) {
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    const auto t = with_console("", [] {
        bool f;
        FTRACE(f, "sparc");
    });
    EXPECT_EQ(t.failure_message(), "ftrace called before btrace");
    EXPECT_EQ(t.err, "ftrace called before btrace\n");
}

TEST_F(TraceProtocol, FatalMessageGoesToTheTraceFileAlreadyFlushed) {
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    zelk::platform::set_command_line(std::vector<std::string>{"-Q"});
    InScratchDir dir({kUnit});
    const auto t = with_console("1\nsparc\n\nn\n77\n", [] {
        bool f;
        BTRACE(f, "sparc");
        zelk::ERROUT("0sparc: bad value for type");
    });
    EXPECT_EQ(t.failure_message(), "0sparc: bad value for type");
    EXPECT_EQ(t.err.find("0sparc"), std::string::npos);
    // Read straight from the file, without flushing the unit first.
    const Lines file = zelk::test::RunResult::split(zelk::test::slurp(dir.path() / "unit0077.tmp"));
    EXPECT_EQ(file, (Lines{"1btrace     1 sparc ", " Enter subroutine sparc ", "0sparc: bad value for type"}));
}

TEST_F(TraceProtocol, QuietThreadNeverAsks) {
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    zelk::platform::set_command_line(std::vector<std::string>{"-Q"});
    const auto t = with_console("1\nsparc\n", [] {
        zelk::trace_quiet_thread();
        sparc();
    });
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.rest, "1\nsparc\n");
}
