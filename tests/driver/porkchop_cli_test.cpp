// The porkchop command end to end: the CSV table against single
// evaluations, the plot files, the date forms and every refusal with
// status 2 before any work.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/porkchop_args.hpp"
#include "driver/porkchop_cli.hpp"
#include "porkchop/output.hpp"
#include "search/optimiser.hpp"
#include "grid/porkchop.hpp"
#include "support/csv.hpp"
#include "support/run.hpp"
#include "time/calendar.hpp"

using zelk::test::csv_rows;
using zelk::test::example;
using zelk::test::number;
using zelk::test::run_zelk;
using zelk::test::ScratchDir;
using zelk::test::slurp;
using zelk::test::split;

namespace {

// Path of the Earth to Mars example input that most commands below run on. It is built at
// namespace scope, so example() is called during static initialisation, before the first test
// body.
const std::string EM2005 = example("earth_mars_2005.dat");

// The text with its ASCII numeric character references (&#x32;) decoded.
std::string decode_ascii_refs(const std::string& s) {
    std::string out;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s.compare(k, 3, "&#x") == 0) {
            const auto semi = s.find(';', k);
            // The limit of 5 leaves room for at most two hex digits between the three-character
            // prefix and the semicolon. In "&#x32;" with k = 0 the semicolon is at 5, the digits
            // are "32", and the value 50 is the character '2'.
            if (semi != std::string::npos && semi - k <= 5) {
                const long c = std::strtol(s.substr(k + 3, semi - k - 3).c_str(), nullptr, 16);
                // A reference with no digits parses as 0 and one from 80 up is not ASCII. Both
                // fail this test and stay in the text as they were written.
                if (c > 0 && c < 128) {
                    out.push_back(static_cast<char>(c));
                    // Leaves k on the semicolon; the loop's own ++k then steps past it, so the
                    // whole reference is consumed once.
                    k = semi;
                    continue;
                }
            }
        }
        out.push_back(s[k]);
    }
    return out;
}

// --- the table -------------------------------------------------------------

TEST(PorkchopCommand, CsvHeaderNamesEveryColumnWithItsUnit) {
    ScratchDir dir;
    const auto csv = dir.path() / "grid.csv";
    const auto r = run_zelk("", {"porkchop", EM2005, "--launch", "2005-08-01:2005-08-03:1", "--arrival",
                                 "2006-02-01:2006-02-02:1", "--csv", csv.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = zelk::test::RunResult::split(slurp(csv));
    // One header line, then one row for each pair of 3 launch and 2 arrival dates.
    ASSERT_EQ(lines.size(), 1u + 3u * 2u);
    EXPECT_EQ(lines[0],
              "launch_jd,launch_utc,arrival_jd,arrival_utc,tof_days,launch_vinf_kms,launch_c3_km2s2,"
              "launch_dla_b1950_deg,launch_rla_b1950_deg,launch_dla_j2000_deg,launch_rla_j2000_deg,"
              "arrival_vinf_kms,arrival_c3_km2s2,total_vinf_kms,transfer_type");
    EXPECT_EQ(lines[0], zelk::porkchop_csv_header());
    // Launch-major rows with both date forms: 2005-08-01 0h is JD 2453583.5.
    EXPECT_EQ(lines[1].substr(0, 63), "2453583.5,2005-08-01T00:00:00,2453767.5,2006-02-01T00:00:00,184");
    // Arrival is the inner loop: row 2 keeps the launch date and moves the arrival by a day, and
    // only row 3 moves the launch. The 63 characters are two Julian dates and two calendar dates
    // with their commas (10 + 20 + 10 + 20) plus the three digits of the flight time.
    EXPECT_EQ(lines[2].substr(0, 63), "2453583.5,2005-08-01T00:00:00,2453768.5,2006-02-02T00:00:00,185");
    EXPECT_EQ(lines[3].substr(0, 30), "2453584.5,2005-08-02T00:00:00,");
}

// Recomputes each row with porkchop_cell and compares with EXPECT_EQ, not a tolerance. That holds
// only because --exact is given; the default table is compared within tolerances by
// expect_tables_agree.
TEST(PorkchopCommand, ExactCsvCellsAreSingleEvaluationsToTheLastDigit) {
    // Both transfer types and cells with the arrival before the launch.
    ScratchDir dir;
    const auto csv = dir.path() / "grid.csv";
    const auto r = run_zelk("", {"porkchop", EM2005, "--launch", "2005-04-30:2005-10-07:20", "--arrival",
                                 "2453583.5:2454063.5:40", "--csv", csv.string(), "--threads", "3", "--exact"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = csv_rows(slurp(csv));
    // Launch spans 160 days in steps of 20, so 9 dates; arrival spans 480 days in steps of 40, so
    // 13.
    ASSERT_EQ(rows.size(), 1u + 9u * 13u);
    const std::int32_t IP[2] = {3, 4};
    // Tallies of what the grid covered; type is indexed by the transfer type itself, so slot 0 is
    // not checked at the end.
    int empty = 0, type[3] = {0, 0, 0};
    for (std::size_t k = 1; k < rows.size(); ++k) {
        SCOPED_TRACE("row " + std::to_string(k));
        const auto& f = rows[k];
        ASSERT_EQ(f.size(), 15u);
        const double l = number(f[0]), a = number(f[2]);
        // Undoes the launch-major order: the quotient by 13 is the launch index and the remainder
        // the arrival index. Row 15 gives 1 and 1, so launch 2453510.5 and arrival 2453623.5.
        // These half-day values are exact in a double, so plain equality is fair.
        EXPECT_EQ(l, 2453490.5 + 20.0 * static_cast<double>((k - 1) / 13));
        EXPECT_EQ(a, 2453583.5 + 40.0 * static_cast<double>((k - 1) % 13));
        // The flight time is filled even in cells without a transfer, and it is negative when
        // arrival precedes launch. The last launch, 2453650.5, with the first arrival, 2453583.5,
        // gives -67.
        EXPECT_EQ(number(f[4]), a - l);
        zelk::PorkchopCell c;
        // When no transfer exists, the ten columns from launch speed to transfer type must be
        // empty strings, not zeros; the five date and flight time columns before them stay filled.
        if (!zelk::porkchop_cell(c, l, a, IP, 0)) {
            for (std::size_t n = 5; n < 15; ++n) EXPECT_EQ(f[n], "") << n;
            ++empty;
            continue;
        }
        // Shortest round-trip decimals: each value reads back exactly.
        EXPECT_EQ(number(f[5]), c.launch_vinf);
        // The expected value is formed by the same squaring in double precision as the column, so
        // a rearranged formula on either side could differ in the last digit and fail here.
        EXPECT_EQ(number(f[6]), c.launch_vinf * c.launch_vinf);
        EXPECT_EQ(number(f[7]), c.dla_b1950);
        EXPECT_EQ(number(f[8]), c.rla_b1950);
        EXPECT_EQ(number(f[9]), c.dla_j2000);
        EXPECT_EQ(number(f[10]), c.rla_j2000);
        EXPECT_EQ(number(f[11]), c.arrival_vinf);
        EXPECT_EQ(number(f[12]), c.arrival_vinf * c.arrival_vinf);
        // The launch + arrival objective of the date search (IOPT 3).
        const double* v = c.vinf;
        EXPECT_EQ(number(f[13]), std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]) +
                                     std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        EXPECT_EQ(f[14], std::to_string(c.type));
        type[c.type] += 1;
    }
    // Without these three counts the loop could pass on a window that never reached the empty
    // branch or one of the two transfer types.
    EXPECT_GT(empty, 0);
    EXPECT_GT(type[1], 0);
    EXPECT_GT(type[2], 0);
}

// The default table (the grid path) against --exact, row by row: the same
// dates, the same empty cells and types, the numbers within 1e-9 (speeds
// and C3, relative) and 1e-7 degrees (asymptote).
void expect_tables_agree(const std::string& grid_csv, const std::string& exact_csv) {
    // Argument order matters: the second table is the reference. Its type column decides which
    // rows are empty, and its values scale the relative tolerances.
    const auto a = csv_rows(grid_csv), b = csv_rows(exact_csv);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 1u);
    EXPECT_EQ(a[0], b[0]);
    int solved = 0;
    for (std::size_t k = 1; k < a.size(); ++k) {
        SCOPED_TRACE("row " + std::to_string(k));
        ASSERT_EQ(a[k].size(), 15u);
        // The dates and flight time are compared as text, so even a different spelling of the same
        // number fails.
        for (std::size_t n = 0; n < 5; ++n) EXPECT_EQ(a[k][n], b[k][n]) << n;
        EXPECT_EQ(a[k][14], b[k][14]);
        // An empty type marks a cell without a transfer. The line before has already compared the
        // type columns, so the grid table should be empty here too, and its other nine result
        // columns are checked with it.
        if (b[k][14].empty()) {
            for (std::size_t n = 5; n < 15; ++n) EXPECT_EQ(a[k][n], "") << n;
            continue;
        }
        ++solved;
        for (std::size_t n : {5, 6, 11, 12, 13}) {
            const double x = number(a[k][n]), y = number(b[k][n]);
            // The tolerance grows with the reference value: for y = 10 the allowed difference is
            // 1e-8.
            EXPECT_NEAR(x, y, 1e-9 * std::fabs(y)) << n;
        }
        for (std::size_t n : {7, 8, 9, 10}) {
            const double d = std::fabs(number(a[k][n]) - number(b[k][n]));
            // Takes the shorter way round the circle, since right ascensions near 0 and 360 are
            // neighbours. For 359.99999999 against 0.00000001, d is 359.99999998 and the
            // difference counted is 2e-8, which passes.
            EXPECT_LT(std::min(d, 360.0 - d), 1e-7) << n;
        }
    }
    EXPECT_GT(solved, 0);
}

TEST(PorkchopCommand, DefaultTableAgreesWithTheExactOne) {
    // A window of both transfer types, and a user body: slot 10 of
    // examples/new_body/j2000data, read from the working directory.
    ScratchDir dir;
    // The program looks for a file of exactly this name in its working directory, so the copy must
    // keep the name and the runs below must be given dir.path(). Both cases run with this file
    // present.
    std::filesystem::copy_file(example("new_body/j2000data"), dir.path() / "j2000data");
    struct Case {
        std::string file;
        std::vector<std::string> range;
    } cases[] = {
        {EM2005, {"--launch", "2005-04-30:2005-10-07:4", "--arrival", "2005-11-16:2006-12-21:6"}},
        {example("new_body/earth_asteroid.dat"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // With "-" as the CSV name the table goes to standard output, so g.out and e.out can be
        // compared without temporary files. The second case adds no range and so uses the default
        // window.
        std::vector<std::string> args = {"porkchop", c.file, "--csv", "-"};
        args.insert(args.end(), c.range.begin(), c.range.end());
        auto exact = args;
        exact.push_back("--exact");
        const auto g = run_zelk("", args, dir.path()), e = run_zelk("", exact, dir.path());
        ASSERT_EQ(g.status, 0) << g.err;
        ASSERT_EQ(e.status, 0) << e.err;
        expect_tables_agree(g.out, e.out);
    }
}

TEST(PorkchopCommand, AnOblateSunMakesEveryCellExact) {
    // The grid solver flies no J2 drift; with one for the Sun every cell
    // goes the exact way, and the table is --exact's to the byte.
    ScratchDir dir;
    // Index 0 is the Sun's slot, and 1.0e-3 is its oblateness for this test. Both runs that must
    // agree start in this directory; the third does not and serves as the contrast.
    dir.write("j2000data", " plobl(0) = 1.0e-3 ;\n");
    const std::vector<std::string> args = {
        "porkchop", EM2005, "--launch", "2005-06-01:2005-09-30:10", "--arrival", "2005-12-01:2006-11-30:15",
        "--csv",    "-"};
    auto exact = args;
    exact.push_back("--exact");
    const auto g = run_zelk("", args, dir.path()), e = run_zelk("", exact, dir.path());
    const auto round = run_zelk("", exact);  // without the file: a round Sun
    ASSERT_EQ(g.status, 0) << g.err;
    ASSERT_EQ(e.status, 0) << e.err;
    ASSERT_EQ(round.status, 0) << round.err;
    // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both whole tables.
    EXPECT_TRUE(g.out == e.out);
    EXPECT_FALSE(e.out == round.out);  // the drift shows in the table
}

// The rows must come out in the same order with the same digits however the cells are shared among
// threads, so the two outputs are compared as whole strings.
TEST(PorkchopCommand, OneThreadAndManyWriteTheSameTable) {
    const std::vector<std::string> grid = {
        "porkchop", EM2005, "--launch", "2005-06-01:2005-09-30:3", "--arrival", "2005-12-01:2006-11-30:5",
        "--csv",    "-"};
    auto one = grid, many = grid;
    one.insert(one.end(), {"--threads", "1"});
    many.insert(many.end(), {"--threads", "7"});
    const auto r1 = run_zelk("", one), r7 = run_zelk("", many);
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_EQ(r7.status, 0) << r7.err;
    EXPECT_EQ(r1.out.size(), r7.out.size());
    EXPECT_TRUE(r1.out == r7.out);
    // The step need not land on END: 121 days in steps of 3 give 40 whole steps and 41 launch
    // dates, the last on 2005-09-29. Likewise 364 days in steps of 5 give 73 arrival dates.
    EXPECT_EQ(r1.lines().size(), 1u + 41u * 73u);
}

TEST(PorkchopCommand, DefaultWindowIsSixtyDaysEitherSideOfTheFirstGuess) {
    // The file's first guess: launch 2005-08-12 11:43, arrival 2006-03-10
    // 21:24; without --csv or --plot the table goes to standard output.
    const auto r = run_zelk("", {"porkchop", EM2005});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = csv_rows(r.out);
    // Sixty days before, the guess itself and sixty after make 121 dates on each axis. The time of
    // day of each guess carries through, so the launch rows stay at 11:43 and the arrivals at
    // 21:24.
    ASSERT_EQ(rows.size(), 1u + 121u * 121u);
    EXPECT_EQ(rows[1][1], "2005-06-13T11:43:00");
    EXPECT_EQ(rows[1][3], "2006-01-09T21:24:00");
    EXPECT_EQ(rows.back()[1], "2005-10-11T11:43:00");
    EXPECT_EQ(rows.back()[3], "2006-05-09T21:24:00");
    // Rows 1 and 2 share the launch date, so the difference of their arrivals is the default step
    // of one day.
    EXPECT_EQ(number(rows[2][2]) - number(rows[1][2]), 1.0);
}

TEST(PorkchopCommand, SummaryNamesTheLeastC3Cell) {
    ScratchDir dir;
    const auto csv = dir.path() / "g.csv";
    const auto r = run_zelk("", {"porkchop", EM2005, "--csv", csv.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    ASSERT_GE(lines.size(), 3u);
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with this text. The count 14641 is 121 times 121: each cell of this window has a transfer.
    EXPECT_EQ(lines[0].rfind(" Earth to Mars: 121 launch x 121 arrival dates, 14641 of 14641 cells", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(" Least launch C3 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines.back(), " CSV table: " + csv.string());
}

// --- the date forms ----------------------------------------------------------

TEST(PorkchopDates, CalendarAndJulianFormsAgreeWithReferenceDates) {
    // Julian dates from J. Meeus, Astronomical Algorithms, and the ERFA tests.
    struct Case {
        const char* text;
        double jd;
    } cases[] = {
        {"1987-06-19T12:00:00", 2446966.0},   {"1988-01-27", 2447187.5},        {"1900-01-01", 2415020.5},
        {"1600-01-01T00:00:00Z", 2305447.5},  {"2000-02-29", 2451603.5},        {"2100-03-01", 2488128.5},
        {"0333-01-28T12:00:00", 1842713.0},   {"2451545", 2451545.0},           {"2453490.25", 2453490.25},
        {"1957-10-04T19:26:24", 2436116.31},  {"1987-06-19T12:00", 2446966.0},  {"1987-06-19 12:00", 2446966.0},
        {"1957-10-04 19:26:24Z", 2436116.31}, {"1987-06-19T12:00Z", 2446966.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The tolerance of 1e-8 day is just under a millisecond, while doubles near 2.4 million
        // are about 5e-10 apart. For example, 19:26:24 is 69984 of 86400 seconds, or 0.81 day past
        // midnight, which gives 2436116.31.
        EXPECT_NEAR(zelk::parse_porkchop_date(c.text), c.jd, 1e-8);
    }
    // Julian days begin at noon, so a whole number must print as 12:00:00 and not as midnight.
    EXPECT_EQ(zelk::iso_datetime(2446966.0), "1987-06-19T12:00:00");
    EXPECT_EQ(zelk::iso_datetime(1842713.0), "0333-01-28T12:00:00");
}

// The colon separates START, END and step but also stands inside times of day, so the cases mix
// both uses. A last field such as 0.25 or a single 2 after an END of HH:MM or HH:MM:SS is read as
// the step.
TEST(PorkchopDates, RangesCountTheirDates) {
    struct Case {
        const char* text;
        int count;
        double step;
    } cases[] = {
        {"2005-04-30:2005-10-07:1", 161, 1.0},
        {"2005-04-30:2005-10-07", 161, 1.0},
        {"2005-04-30T12:00:00:2005-05-01T12:00:00:0.25", 5, 0.25},
        {"2005-04-30T12:00:2005-05-01T12:00:0.25", 5, 0.25},
        {"2005-04-30 12:00:2005-05-02 12:00", 3, 1.0},
        {"2005-04-30 12:00:00Z:2005-05-02 12:00:2", 2, 2.0},
        // Two digits after an END of HH:MM are its seconds, not a step.
        {"2005-04-30T12:00:2005-05-02T12:00:10", 3, 1.0},
        {"2453490.5:2453491.5:0.1", 11, 0.1},  // 0.1 is not exact: END still counts
        {"2453490.5:2453491.4:0.25", 4, 0.25},
        {"2453490.5:2453490.5:7", 1, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const zelk::PorkchopRange r = zelk::parse_porkchop_range(c.text);
        // The count is the whole steps that fit, plus one for START. From 2453490.5 to 2453491.4
        // in steps of 0.25 there are 3.6 steps, so 4 dates; equal START and END give 1 whatever
        // the step.
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.step, c.step);
    }
}

// --- refusals --------------------------------------------------------------

TEST(PorkchopCommand, BadUsageAndInputGiveStatusTwoBeforeAnyWork) {
    ScratchDir dir;
    // Named in nearly every refused command and checked after each one: if it exists, the program
    // opened its output before it had finished checking the arguments.
    const auto csv = dir.path() / "never.csv";
    const auto bad_file = dir.write("bad.dat", "&inputs ip=3,0 ldate=8,12,2005,0,0,0 adate=3,10,2006,0,0,0 /\n");
    // These arguments are added after the command name and a good data file, so each case is wrong
    // in one way only. The cell limit is tested on one axis alone and on the product: 36401 launch
    // by 7281 arrival dates are each within it, but together make about 265 million cells.
    struct Case {
        std::vector<std::string> args;
        const char* message;  // part of the message
    } cases[] = {
        {{"--launch", "2005-10-07:2005-04-30:1"}, "END is before START"},
        {{"--arrival", "2005-11-16:2006-12-21:0"}, "positive number of days"},
        {{"--arrival", "2005-11-16:2006-12-21:-2"}, "positive number of days"},
        {{"--arrival", "2005-11-16:2006-12-21:x"}, "step 'x' is not a number"},
        {{"--launch", "2000-01-01:2005-01-01:0.00001"}, "more than 25000000 dates"},
        {{"--launch", "2005-01-01:2005-12-31:0.01", "--arrival", "2006-01-01:2006-12-31:0.05"},
         "cells is more than the limit of 25000000"},
        {{"--launch", "2005-02-29:2005-03-10:1"}, "the month has no day 29"},
        {{"--launch", "2005-13-01:2005-03-10:1"}, "no month 13"},
        {{"--launch", "2005-04-30T24:00:00:2005-05-10:1"}, "no such time of day"},
        {{"--launch", "2005-04-30T1200:2005-05-10:1"}, "bad date '2005-04-30T1200': use YYYY-MM-DD"},
        {{"--launch", "2005-04-30 12:0:2005-05-10:1"}, "bad date '2005-04-30 12': use YYYY-MM-DD"},
        {{"--launch", "yesterday:2005-05-10:1"},
         "bad date 'yesterday': use YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS] or 'YYYY-MM-DD HH:MM[:SS]' (UTC, a trailing Z "
         "allowed) or a Julian date like 2461000.5"},
        {{"--launch", "2005-04-30"}, "no END date"},
        {{"--launch", "0012-01-01:2005-05-10:1"}, "the year must be 0100 to 9999"},
        {{"--arrival", "10000-01-01:10000-02-01"}, "bad date '10000-01-01': the year must be 0100 to 9999"},
        {{"--launch", "1e9:2e9:1"}, "years 0100 to 9999"},
        {{"--launch"}, "--launch needs a value"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--exact=yes"}, "unknown option '--exact=yes'"},
        {{"--threads", "0"}, "not a number of threads"},
        {{"--threads", "many"}, "not a number of threads"},
        {{"--plot", (dir.path() / "p.gif").string()}, "must end in .svg or .png"},
        {{"--csv", (dir.path() / "no" / "such" / "dir.csv").string()}, "cannot create CSV file"},
        {{EM2005}, "more than one data file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"porkchop", EM2005};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The case that tests an uncreatable CSV file brings its own --csv, so it must not get a
        // second one. For the bare --launch case the added --csv comes next, which shows that a
        // following option is not taken as the missing value.
        if (std::string(c.message).find("cannot create") == std::string::npos)
            args.insert(args.end(), {"--csv", csv.string()});
        // args[2] is the first argument of the case, since the command name and data file take the
        // first two places.
        SCOPED_TRACE(args[2]);
        const auto r = run_zelk("", args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("zelk porkchop: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(csv));
    }
    // These are complete command lines, because here the data file itself is missing, unreadable
    // or bad; nothing is added to them.
    struct Plain {
        std::vector<std::string> args;
        const char* message;
    } plain[] = {
        {{"porkchop"}, "no data file given"},
        {{"porkchop", (dir.path() / "missing.dat").string()}, "cannot open data file"},
        {{"porkchop", bad_file.string()}, "IP(2) = 0 is not a planet"},
    };
    for (const Plain& c : plain) {
        const auto r = run_zelk("", c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(PorkchopCommand, OptimiseMarksTheDateSearchOptimum) {
    ScratchDir dir;
    const auto svg = dir.path() / "p.svg";
    // The same dates as a normal input but with IOPT 4, for which --optimise has nothing to
    // search, so the command must be refused.
    const auto guess_only =
        dir.write("iopt4.dat", "&inputs ip=3,4 ldate=8,12,2005,0,0,0 adate=3,10,2006,0,0,0 iopt=4 /\n");
    const auto r4 = run_zelk("", {"porkchop", guess_only.string(), "--optimise", "--csv", "-"});
    EXPECT_EQ(r4.status, 2);
    EXPECT_NE(r4.err.find("--optimise needs IOPT 1, 2 or 3"), std::string::npos) << r4.err;
    const bool plot = zelk::porkchop_plot_available();
    // Without plot support the run writes a CSV file instead. Either way the output goes to a file
    // and the summary lines stay on standard output, where they are read below.
    const auto r = run_zelk("", {"porkchop", EM2005, "--optimise", plot ? "--plot" : "--csv",
                                 plot ? svg.string() : (dir.path() / "g.csv").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The search starts from the grid's least-C3 cell (the default grid
    // around the file's first guess) and ends no higher.
    std::string line, least;
    for (const auto& s : r.lines()) {
        if (s.rfind(" Date search optimum (IOPT 1), launch C3 ", 0) == 0) line = s;
        if (s.rfind(" Least launch C3 ", 0) == 0) least = s;
    }
    ASSERT_FALSE(line.empty()) << r.out;
    ASSERT_FALSE(least.empty()) << r.out;
    // Cuts out the number between the key and its unit. The key must be present, or the offset
    // would be meaningless; the prefix tests in the loop and the two assertions before this ensure
    // it.
    const auto c3_after = [](const std::string& s, const std::string& key) {
        const auto at = s.find(key) + key.size();
        return number(s.substr(at, s.find(" km^2/s^2", at) - at));
    };
    // Compares the printed figures, so equality is allowed: the search may improve on the grid
    // cell by less than the digits shown.
    EXPECT_LE(c3_after(line, "launch C3 "), c3_after(least, "Least launch C3 ")) << line << "\n" << least;
    if (plot) {
        // The SVG may hold its text as numeric character references, so it is decoded before the
        // search for a plain phrase.
        EXPECT_NE(decode_ascii_refs(slurp(svg)).find("Date search optimum"), std::string::npos);
    }
}

TEST(PorkchopCommand, ConstantsFileEchoStaysOutOfTheTableOnStandardOutput) {
    // examples/constants/j2000data is read (and echoed on the console unit) before
    // the scan; with the table on standard output the echo goes to
    // standard error.
    ScratchDir dir;
    std::filesystem::copy_file(example("constants/j2000data"), dir.path() / "j2000data");
    const auto r = run_zelk(
        "",
        {"porkchop", EM2005, "--launch", "2005-08-01:2005-08-02", "--arrival", "2006-02-01:2006-02-01", "--csv", "-"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    // The header plus two launches by one arrival make exactly three lines, so a single echoed
    // line on standard output would fail here.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], zelk::porkchop_csv_header());
    EXPECT_NE(r.err.find(" RDNAM read of NAMELIST plconn"), std::string::npos) << r.err;
}

// --- the plot ----------------------------------------------------------------

// A small structural check of XML: every element closed in order, one root.
// Returns the root element's name, or "" when the text is not well formed.
std::string xml_root(const std::string& s) {
    // Stack of the elements still open, innermost last; a closing tag must match its top.
    std::vector<std::string> open;
    std::string root;
    std::size_t k = 0;
    while ((k = s.find('<', k)) != std::string::npos) {
        // Comments are tested before the general "<!" case, because they start the same way but
        // may contain '>' and '<', which must not be read as markup.
        if (s.compare(k, 4, "<!--") == 0) {
            k = s.find("-->", k);
            if (k == std::string::npos) return "";
            continue;
        }
        if (s.compare(k, 2, "<?") == 0 || s.compare(k, 2, "<!") == 0) {
            k = s.find('>', k);
            if (k == std::string::npos) return "";
            continue;
        }
        // Find the end of the tag outside quoted attribute values.
        std::size_t e = k + 1;
        // Holds the quote character that opened the current attribute value, or 0 outside one.
        // Only the same character closes it, so in a="x>y" the inner '>' does not end the tag.
        char quote = 0;
        for (; e < s.size(); ++e) {
            if (quote) {
                if (s[e] == quote) quote = 0;
            } else if (s[e] == '"' || s[e] == '\'') {
                quote = s[e];
            } else if (s[e] == '>') {
                break;
            } else if (s[e] == '<') {
                return "";
            }
        }
        // The text ran out before the tag was closed. Past this point s[e] is the closing '>' and
        // e is at least k + 1, so the looks at s[k + 1] and s[e - 1] stay inside the string.
        if (e >= s.size()) return "";
        const bool closing = s[k + 1] == '/';
        const bool empty = s[e - 1] == '/';
        std::size_t n = k + (closing ? 2 : 1);
        std::size_t n_end = n;
        while (n_end < e && s[n_end] != ' ' && s[n_end] != '\n' && s[n_end] != '\t' && s[n_end] != '/' &&
               s[n_end] != '\r')
            ++n_end;
        const std::string name = s.substr(n, n_end - n);
        if (name.empty()) return "";
        if (closing) {
            if (open.empty() || open.back() != name) return "";
            open.pop_back();
        } else {
            // An opening tag with nothing open is a root, and only one is allowed. A self-closed
            // element is never pushed, so a lone <svg/> still yields "svg".
            if (open.empty()) {
                if (!root.empty()) return "";  // a second root
                root = name;
            }
            if (!empty) open.push_back(name);
        }
        k = e + 1;
    }
    // Elements left open make the text malformed. Text with no tags also returns "", since root
    // was never set.
    return open.empty() ? root : "";
}

// Checks the checker itself, so that the SVG test cannot pass through a helper that accepts
// everything. The broken samples are a wrongly nested close, a second root and unclosed elements.
TEST(PorkchopXmlCheck, TellsWellFormedFromBroken) {
    EXPECT_EQ(xml_root("<?xml version=\"1.0\"?><!-- c --><svg a=\"x>y\"><g><path d='1'/></g></svg>"), "svg");
    EXPECT_EQ(xml_root("<svg><g></svg>"), "");
    EXPECT_EQ(xml_root("<svg></svg><svg></svg>"), "");
    EXPECT_EQ(xml_root("<svg><g>"), "");
}

// Reads four bytes, most significant first, as PNG stores its integers; at + 3 must lie inside the
// string. Casting to unsigned char first stops bytes from 0x80 up being sign-extended. The bytes
// 00 00 05 78 give 5 * 256 + 120 = 1400.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

TEST(PorkchopPlot, SvgIsWellFormedWithAnSvgRoot) {
    if (!zelk::porkchop_plot_available()) GTEST_SKIP() << "built without PLplot";
    ScratchDir dir;
    const auto svg = dir.path() / "window.svg";
    const auto r = run_zelk("", {"porkchop", EM2005, "--launch", "2005-04-30:2005-10-07:4", "--arrival",
                                 "2005-11-16:2006-12-21:6", "--plot", svg.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = decode_ascii_refs(slurp(svg));
    // The structure is checked on the raw file, not on the decoded text: decoding a reference to
    // '<' would put a bare '<' into the text and look like a broken tag.
    EXPECT_EQ(xml_root(slurp(svg)), "svg");
    // Calendar-date axis labels and the legend are text of the picture.
    EXPECT_NE(text.find("2005-08-01"), std::string::npos);
    EXPECT_NE(text.find("Time of flight"), std::string::npos);
    EXPECT_EQ(r.lines().back(), " Plot: " + svg.string());
}

TEST(PorkchopPlot, PngHasItsSignatureHeaderAndEnd) {
    if (!zelk::porkchop_plot_available()) GTEST_SKIP() << "built without PLplot";
    ScratchDir dir;
    // The upper-case extension is deliberate input: the format must be recognised whatever the
    // case of the letters.
    const auto png = dir.path() / "window.PNG";
    const auto csv = dir.path() / "window.csv";
    const auto r = run_zelk("", {"porkchop", EM2005, "--plot", png.string(), "--csv", csv.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string b = slurp(png);
    // The least a PNG can hold around its image data: the 8-byte signature, an IHDR chunk of 25
    // bytes (length 4, name 4, data 13, checksum 4) and an IEND chunk of 12. The fixed offsets
    // below rely on this.
    ASSERT_GT(b.size(), 8u + 25u + 12u);
    EXPECT_EQ(b.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(b, 8), 13u);  // IHDR is first, 13 bytes long
    EXPECT_EQ(b.substr(12, 4), "IHDR");
    // IHDR data starts at 16, after the signature, length and name; it opens with the width, and
    // the height follows at 20.
    EXPECT_EQ(be32(b, 16), 1400u);
    EXPECT_EQ(be32(b, 20), 1000u);
    // IEND has no data, so its name is followed only by a 4-byte checksum and starts 8 bytes
    // before the end of the file.
    EXPECT_EQ(b.substr(b.size() - 8, 4), "IEND");
    EXPECT_TRUE(std::filesystem::exists(csv));
}

TEST(PorkchopPlot, GridWithoutTransfersIsAFailureNotAPicture) {
    if (!zelk::porkchop_plot_available()) GTEST_SKIP() << "built without PLplot";
    ScratchDir dir;
    // Every arrival before every launch.
    const auto svg = dir.path() / "p.svg";
    const auto r = run_zelk("", {"porkchop", EM2005, "--launch", "2006-01-01:2006-01-05:1", "--arrival",
                                 "2005-01-01:2005-01-05:1", "--plot", svg.string()});
    // Status 1, not 2: the arguments are valid, and the failure appears only once the grid has
    // been computed.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no cell of the grid has a transfer"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(svg));
}

// Only a build without PLplot has this behaviour to test.
#if !ZELK_HAVE_PLPLOT
TEST(PorkchopPlot, WithoutPlplotThePlotIsRefusedWithWhatToInstall) {
    ScratchDir dir;
    // The .png name is an accepted one, so the refusal can only come from the absent plotting
    // library and not from the extension check.
    const auto r = run_zelk("", {"porkchop", EM2005, "--plot", (dir.path() / "p.png").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("libplplot-dev"), std::string::npos) << r.err;
}
#endif

}  // namespace
