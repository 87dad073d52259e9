// The ephemeris and constants under the trace protocol: entry and exit lines
// with their values, and nested routines silent below the level limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bodies/constants.hpp"
#include "bodies/ephemeris.hpp"
#include "diag/trace.hpp"
#include "include/state.hpp"
#include "platform/format.hpp"

namespace {

// Arms the trace for one routine name and `levels` call levels, as the
// set-up dialogue would, with the trace on the console (standard error).
void arm(const char* name, int levels) {
    // The reset comes first because the assignments below set only some of the trace fields; what
    // an earlier test left in the others must not carry over.
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    zelk::detail::TraceControl& c = zelk::detail::t_trace_control;
    c.first_call = false;
    // A name slot is blank-padded text without a closing zero, so all slots are blanked and only
    // the name's own characters copied in: "plstt" keeps a blank in sixth place. The name must fit
    // in one slot, since memcpy checks nothing.
    std::memset(c.names, ' ', sizeof c.names);
    std::memcpy(c.names[0], name, std::strlen(name));
    c.nnames = 1;
    c.levels = levels;
    c.mode = 0;
    zelk::TRACE.unit = 0;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    // A line counts only when its line end is there: "a\nb" gives just "a", while empty lines are
    // kept as empty strings.
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        v.push_back(text.substr(start, end - start));
    return v;
}

}  // namespace

TEST(EphemerisTrace, OneLevelShowsTheArgumentsAndTheState) {
    double s[6];
    zelk::PLSTT(s, 2450394.5, 4);  // computed and cached before tracing
    arm("plstt", 1);
    testing::internal::CaptureStderr();
    zelk::PLSTT(s, 2450394.5, 4);
    const std::vector<std::string> got = lines(testing::internal::GetCapturedStderr());
    // The trace is reset before the assertions because a failed ASSERT leaves the test at once and
    // would leave tracing armed for the tests that follow.
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], " Enter subroutine plstt ");
    EXPECT_EQ(got[1], zelk::fmt::free_record(2450394.5, 4));
    EXPECT_EQ(got[2], " Exit subroutine plstt ");
    EXPECT_EQ(got[3], zelk::fmt::free_record(std::span<const double>(s, 6)));
}

TEST(EphemerisTrace, TwoLevelsShowTheForwardedOperation) {
    double s[3];
    arm("plpos", 2);
    testing::internal::CaptureStderr();
    zelk::PLPOS(s, 2450394.5, 3);
    const std::vector<std::string> got = lines(testing::internal::GetCapturedStderr());
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    // The inner routine's four lines (2 to 5) sit between the outer one's entry with arguments (0,
    // 1) and its exit with result (6, 7). The last check holds because the outer routine hands on
    // the inner one's state unchanged.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], " Enter subroutine plpos ");
    EXPECT_EQ(got[2], " Enter subroutine astpos");
    EXPECT_EQ(got[3], zelk::fmt::free_record(2450394.5, 3));
    EXPECT_EQ(got[4], " Exit subroutine astpos");
    EXPECT_EQ(got[6], " Exit subroutine plpos ");
    EXPECT_EQ(got[7], got[5]);
}

TEST(ConstantsTrace, QuantityNameAndValueOnExit) {
    arm("pscons", 1);
    testing::internal::CaptureStderr();
    double v;
    zelk::PSCONS(v, "Radius", 0, 3);
    const std::vector<std::string> got = lines(testing::internal::GetCapturedStderr());
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], " Enter subroutine pscons");
    EXPECT_EQ(got[1], " Exit subroutine pscons");
    // No argument line follows the entry; the exit record carries the name in lower case ("Radius"
    // becomes "radius") and body 3 as a blank-padded text of 12 characters.
    EXPECT_EQ(got[2], zelk::fmt::free_record("radius", " Earth      ", 6378.14));
}
