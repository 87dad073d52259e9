// Tracing of the element conversions and the printout: entry and exit lines
// with the values each writes, and silence with tracing off.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/trace.hpp"
#include "elements_support.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "include/state.hpp"
#include "orbits/orbit_input.hpp"
#include "orbits/orbit_output.hpp"
#include "orbits/orbit_print.hpp"
#include "platform/format.hpp"

namespace zelk {
namespace {

// Arms the trace facility for one routine name at one level, on the console
// (standard error), and collects what is written.
class Tracing {
public:
    // The name is copied into a blank-filled row without a length check, so it must fit in one
    // row. GoogleTest allows one stderr capture at a time, so two of these objects must not be
    // alive together.
    explicit Tracing(std::string_view name) {
        test_support::reset_records(test_support::kTrace);
        auto& c = detail::t_trace_control;
        c.first_call = false;
        c.mode = 0;
        std::memset(c.names, ' ', sizeof c.names);
        std::memcpy(c.names[0], name.data(), name.size());
        c.nnames = 1;
        c.levels = 1;
        TRACE.unit = 0;
        testing::internal::CaptureStderr();
    }
    // Ends the capture if lines() was not called, as one left open would break the next, then
    // resets the trace records so that later tests run untraced.
    ~Tracing() {
        if (!done_) testing::internal::GetCapturedStderr();
        test_support::reset_records(test_support::kTrace);
        detail::t_trace_control.first_call = false;
    }
    // Ends the capture as well as returning its text, so it can be called only once per object.
    std::vector<std::string> lines() {
        done_ = true;
        return test::split_lines(testing::internal::GetCapturedStderr());
    }

private:
    bool done_ = false;
};

TEST(ElementTrace, OrbinWritesArgumentsAndTheNewOrbit) {
    test::earth_like();
    const double el[6] = {9000, 0.3, 40, 20, 30, 50};
    std::vector<std::string> lines;
    {
        // The inner scope ends the tracing before the expected records are built and compared;
        // lines is declared outside to outlive it.
        Tracing t("orbin");
        ORBIN(el, 1);
        lines = t.lines();
    }
    // The exit record is checked against the orbit and central body as they stand after the call.
    // Both sides go through the same formatter, so the comparison is on exact text.
    const Orbit& o = CURORB;
    const std::vector<std::string> want = {
        " Enter subroutine orbin ",
        fmt::free_record(std::span<const double>(el, 6), 1, DEGRAD, 1.0, 1.0, 1.0),
        " Exit subroutine orbin ",
        fmt::free_record(std::span<const double>(o.P, 3), std::span<const double>(o.W, 3), o.tau, o.e, o.h, o.p, o.a,
                         o.n, CENBOD.gm, CENBOD.radius, CENBOD.j2),
    };
    EXPECT_EQ(lines, want);
}

TEST(ElementTrace, OrbpolWritesInclinationDeclinationAndSiteLatitude) {
    test::set_central(398600.4418, 6378.137, 0.0, 3, " Earth", 1.0, 28.299999237060547);
    const double el[6] = {500, 40, 0, 3, 30, 45};
    const double units[4] = {1, 1, 1, 1};
    std::vector<std::string> lines;
    {
        Tracing t("urbin");
        URBIN(el, 1003, units);
        lines = t.lines();
    }
    // The entry line and its arguments, one intermediate record, then the exit line and its
    // results.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], " Enter subroutine urbin ");
    // Between entry and exit: i, the asymptote declination, the latitude.
    const std::string rec = lines[2];
    // One leading blank and three fields of 25 characters, which therefore start at positions 1,
    // 26 and 51.
    ASSERT_EQ(rec.size(), 1u + 3 * 25);
    // The two angles are written in radians. The inclination matches to the last digit, while the
    // declination gets a small tolerance. The site latitude stays in degrees.
    EXPECT_EQ(rec.substr(1, 25), fmt::g25(40 * DEGRAD));
    EXPECT_NEAR(std::stod(rec.substr(26, 25)), 30 * DEGRAD, 1e-14);  // fixed form: 0.1 <= 0.52 < 1e15
    EXPECT_EQ(rec.substr(51, 25), fmt::g25(28.299999237060547));
    EXPECT_EQ(lines[3], " Exit subroutine urbin ");
}

TEST(ElementTrace, OrboutWritesTheWorkingCopyAndTheElements) {
    test::earth_like();
    const double el[6] = {9000, 0.3, 40, 20, 30, 50};
    ORBIN(el, 1);
    double copy[12];
    // The first 12 doubles of CURORB are P, W and the six scalars tau, e, h, p, a and n, so this
    // relies on their being stored first and without gaps. The copy is taken before OSCOUT runs.
    std::memcpy(copy, &CURORB, sizeof copy);
    double o[6];
    std::vector<std::string> lines;
    {
        Tracing t("oscout");
        OSCOUT(o, 200001, 60.0);
        lines = t.lines();
    }
    const std::vector<std::string> want = {
        " Enter subroutine oscout",
        fmt::free_record(std::span<const double>(copy, 12), 200001, 60.0, CENBOD.gm, CENBOD.radius, CENBOD.j2),
        " Exit subroutine oscout",
        fmt::free_record(std::span<const double>(o, 6)),
    };
    EXPECT_EQ(lines, want);
}

TEST(ElementTrace, OrbprtWritesUnitNamesAndDigits) {
    test::sun_like();
    const double el[6] = {1, 2, 3, 4, 5, 6};
    std::vector<std::string> lines;
    {
        Tracing t("orbprt");
        // The printout itself goes to standard output and is thrown away here; the trace goes to
        // standard error and is collected separately.
        test::stdout_of([&] { ORBPRT(el, -2301561); });
        lines = t.lines();
    }
    // The entry record shows the code with its sign. The last seven numbers of the exit record are
    // its digits from left to right: 2, 3, 0, 1, 5, 6, 1.
    const std::vector<std::string> want = {
        " Enter subroutine orbprt",
        fmt::free_record(std::span<const double>(el, 6), -2301561, "      ", "deg   ", "km    ", "sec   ", "km/s  ",
                         "km2/s2"),
        " Exit subroutine orbprt",
        fmt::free_record(1, 2, 3, 0, 1, 5, 6, 1),
    };
    EXPECT_EQ(lines, want);
}

TEST(ElementTrace, NothingWithTracingOff) {
    test_support::reset_records(test_support::kTrace);
    detail::t_trace_control.first_call = false;
    test::earth_like();
    const double el[6] = {9000, 0.3, 40, 20, 30, 50};
    testing::internal::CaptureStderr();
    ORBIN(el, 1);
    double o[6];
    // The elements are produced and printed with the same code, 162, so ORBPRT reads them in the
    // form in which ORBOUT wrote them.
    ORBOUT(o, 162);
    test::stdout_of([&] { ORBPRT(o, 162); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    test_support::reset_records(test_support::kTrace);
}

}  // namespace
}  // namespace zelk
