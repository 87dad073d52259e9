// End-to-end runs with a constants file "j2000data" in the working
// directory: the console echo, values that change nothing in the report,
// the listed error that ends the run before any result, a stronger Sun
// against the similarity law of two-body motion, and the shipped examples
// (the documented file and a new body in slot 10, as the guide shows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bodies/ephemeris.hpp"
#include "mechanics/orbit_fit.hpp"
#include "mechanics/orbit_state.hpp"
#include "orbits/central_body.hpp"
#include "support/run.hpp"

using zelk::test::example;
using zelk::test::RunResult;
using zelk::test::ScratchDir;
using zelk::test::slurp;

namespace {

const std::string kAnnouncement = " RDNAM read of NAMELIST plconn";

// Runs zelk in a scratch working directory holding J2000DATA (none when
// empty) on a copy of the example data file CASE.
RunResult run_with(const std::string& j2000data, const std::string& case_file = "earth_mars_2020.dat") {
    ScratchDir dir;
    if (!j2000data.empty()) dir.write("j2000data", j2000data);
    dir.write(case_file, slurp(example(case_file)));
    return zelk::test::run_zelk(case_file + "\n", {}, dir.path());
}

// The value on the line after a report label.
double value_after(const std::vector<std::string>& lines, const std::string& label) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == label) {
            std::string v = lines[i + 1];
            std::replace(v.begin(), v.end(), 'D', 'E');
            return std::stod(v);
        }
    ADD_FAILURE() << "no line " << label;
    return NAN;
}

// The file's lines as the reader echoes them: one blank first, trailing
// blanks removed.
std::vector<std::string> echoed(const std::string& text) {
    std::vector<std::string> v;
    for (std::string l : RunResult::split(text)) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        v.push_back(" " + l);
    }
    return v;
}

// A line as the error listing shows it: 80 columns, blank-padded.
std::string pad80(std::string line) {
    line.resize(80, ' ');
    return line;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(ConstantsFileRun, NoFileNoOutputOfItsOwn) {
    const RunResult r = run_with("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.out, "NAMELIST"));
    EXPECT_EQ(r.err, "");
}

// Neither the Earth's GM nor J2 enters a heliocentric transfer: the report is
// the one without the file, with the announcement and the echo inserted
// where the first constant is used (after the first-guess page).
TEST(ConstantsFileRun, EarthGmOrJ2OffLeavesTheReportAsItWasWithTheEchoInserted) {
    const RunResult plain = run_with("");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> base = plain.lines();
    for (const std::string file : {"plgm(3) = 398600.4418 ;\n", "$ no J2\n  j2off = .true. ;\n"}) {
        SCOPED_TRACE(file);
        const RunResult r = run_with(file);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> got = r.lines();
        const auto at = std::find(got.begin(), got.end(), kAnnouncement);
        ASSERT_NE(at, got.end()) << r.out;
        EXPECT_EQ(std::count(got.begin(), got.end(), kAnnouncement), 1);
        EXPECT_TRUE(std::find(got.begin(), at, " INITIAL GUESS") != at);  // after the first-guess page
        std::vector<std::string> inserted = {kAnnouncement};
        for (const std::string& l : echoed(file)) inserted.push_back(l);
        ASSERT_LE(static_cast<std::size_t>(got.end() - at), got.size());
        EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(inserted.size())), inserted);
        got.erase(at, at + static_cast<long>(inserted.size()));
        EXPECT_EQ(got, base);
    }
}

// A typo is shown with its message, the line and a column marker on the
// console, and the run ends with status 1 before the final solution.
TEST(ConstantsFileRun, AnUnknownNameIsListedAndEndsTheRunBeforeAnyResult) {
    const std::string file = "plgm(3) = 398600.4418,\n plgx(4) = 42828.37 ;\n";
    const RunResult r = run_with(file);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> got = r.lines();
    const auto at = std::find(got.begin(), got.end(), kAnnouncement);
    ASSERT_NE(at, got.end()) << r.out;
    const std::vector<std::string> want = {kAnnouncement,
                                           " plgm(3) = 398600.4418,",
                                           "  plgx(4) = 42828.37 ;",
                                           "PLGX  is not in NAMELIST plconn",
                                           " line  2:" + pad80(" plgx(4) = 42828.37 ;"),
                                           " columns: ????"};
    EXPECT_EQ(std::vector<std::string>(at, got.end()), want);
    EXPECT_FALSE(contains(r.out, "FINAL SOLUTION"));
    EXPECT_FALSE(contains(r.out, "HYPERBOLA"));
    EXPECT_EQ(r.err, "PLGX  is not in NAMELIST plconn\n");  // the fatal message on the trace unit
}

// With the Sun's GM scaled by s, two-body motion through the same positions
// is the built-in one with time stretched by sqrt(s) and velocities scaled by
// sqrt(s) (the planet positions come from the element tables and do not
// move). So the run with the file must give sqrt(s) times the V-infinity of
// the built-in Sun for a time of flight sqrt(s) times longer, computed here
// through the library with the built-in tables.
TEST(ConstantsFileRun, AStrongerSunChangesTheExcessSpeedsAsTwoBodyScalingSays) {
    constexpr double s = 1.01;
    const double sun_gm = 132712441933.00783 * s;  // the built-in Sun GM times s
    char file[80];
    std::snprintf(file, sizeof file, "plgm(0) = %.17g ;\n", sun_gm);
    const RunResult plain = run_with("");
    const RunResult strong = run_with(file);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(strong.status, 0) << strong.err;
    const std::string launch = " Launch V-infinity magnitude (kilometers/second)";
    const std::string arrival = " Arrival V-infinity magnitude (kilometers/second)";
    const double v1 = value_after(plain.lines(), launch), w1 = value_after(strong.lines(), launch);
    const double v2 = value_after(plain.lines(), arrival), w2 = value_after(strong.lines(), arrival);

    // Launch 2020 July 30 12:00 UT, arrival 2021 February 18 20:55 UT (the
    // example's dates), transfer the short way as option 4 takes it.
    const double jd[2] = {2459061.0, 2459264.3715277778};
    zelk::CPLANN(2451545.0, 0);
    double r[2][3], v[2][3];
    zelk::PLPOS(r[0], jd[0], 3);
    zelk::PLVEL(v[0], jd[0], 3);
    zelk::PLPOS(r[1], jd[1], 4);
    zelk::PLVEL(v[1], jd[1], 4);
    const double tof = (jd[1] - jd[0]) * 86400.0 * std::sqrt(s);
    std::string status = "stop";
    zelk::ORBFND(r[0], r[1], tof, 0, status);
    double u[2][3];
    zelk::ORBVEL(u[0], 0.0);
    zelk::ORBVEL(u[1], tof);
    auto excess = [&](int end) {
        double q = 0.0;
        for (int k = 0; k < 3; ++k) q += (u[end][k] - v[end][k]) * (u[end][k] - v[end][k]);
        return std::sqrt(s) * std::sqrt(q);
    };
    EXPECT_NEAR(w1, excess(0), 1e-9 * w1);
    EXPECT_NEAR(w2, excess(1), 1e-9 * w2);
    // The file did change them (by far more than the agreement above).
    EXPECT_GT(std::fabs(w1 - v1), 1e-4 * v1);
    EXPECT_GT(std::fabs(w2 - v2), 1e-4 * v2);
}

TEST(ConstantsFileRun, TheDocumentedExampleIsReadAndEchoedWhole) {
    const std::string file = slurp(example("constants/j2000data"));
    const RunResult r = run_with(file);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> got = r.lines();
    const auto at = std::find(got.begin(), got.end(), kAnnouncement);
    ASSERT_NE(at, got.end());
    const std::vector<std::string> want = echoed(file);
    ASSERT_GE(static_cast<std::size_t>(got.end() - at), want.size() + 1);
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 1 + static_cast<long>(want.size())), want);
    EXPECT_TRUE(contains(r.out, " FINAL SOLUTION"));
}

// The guide's new body (docs/constants.md): the files it shows are the
// shipped ones, and the search from Earth to slot 10 runs only with that
// j2000data present.
TEST(ConstantsFileRun, TheGuidesNewBodyInSlot10CanBeSearchedFor) {
    const std::string dir = std::string(ZELK_SOURCE_DIR) + "/examples/new_body/";
    const std::string j2000data = slurp(dir + "j2000data");
    const std::string data = slurp(dir + "earth_asteroid.dat");
    const std::string guide = slurp(std::string(ZELK_SOURCE_DIR) + "/docs/constants.md");
    EXPECT_TRUE(contains(guide, j2000data)) << "docs/constants.md does not show examples/new_body/j2000data";
    EXPECT_TRUE(contains(guide, data)) << "docs/constants.md does not show examples/new_body/earth_asteroid.dat";

    ScratchDir work;
    work.write("earth_asteroid.dat", data);
    const RunResult without = zelk::test::run_zelk("earth_asteroid.dat\n", {}, work.path());
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.err, " ASTROD:  bad planet number\n");

    work.write("j2000data", j2000data);
    const RunResult r = zelk::test::run_zelk("earth_asteroid.dat\n", {}, work.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = r.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), " FINAL SOLUTION - Minimized launch + arrival energy"),
              lines.end());
    const double c3l = value_after(lines, " Launch energy (kilometers/second)**2");
    const double c3a = value_after(lines, " Arrival energy (kilometers/second)**2");
    const double total = value_after(lines, " Total energy (kilometers/second)**2");
    EXPECT_GT(c3l, 0.0);
    EXPECT_GT(c3a, 0.0);
    EXPECT_NEAR(total, c3l + c3a, 1e-12 * total);
    // Lower bounds for any ballistic transfer from the Earth's orbit (r at
    // most 1.0167 au) to this body (r from 2.55 to 2.99 au, angular momentum
    // sqrt(2.77 (1 - 0.08^2)) in au and Sun units): reaching r = 2.55 au takes
    // a launch excess speed of at least 5.8 km/s (a tangential departure), and
    // at arrival the transverse speeds alone differ by at least 4.2 km/s.
    EXPECT_GT(std::sqrt(c3l), 5.0);
    EXPECT_GT(std::sqrt(c3a), 4.0);
}
