// Matrix helpers of the search: MAXI/MINI index rules, MIMBED, the MPENCD
// cell forms and the blocked layout of MPRINT/MTRACE.
//
// The expected MPENCD cells are the Fortran edit descriptors' output for the
// value (checked against gfortran's editing of F17.d, kPE20.dE2 and
// 1PE21.13E3); the choice of descriptor is derived by hand from the exponent.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "mechanics/fatal_and_trace.hpp"
#include "search/matrix.hpp"

using zelk::EXCLUDED;
using zelk::MAXI;
using zelk::MIMBED;
using zelk::MINI;
using zelk::MPENCD;
using zelk::MPRINT;
using zelk::MTRACE;
using zelk::test::fatal_of;
using zelk::test::split_lines;

namespace {

std::string cell(double v) {
    char c[20];
    MPENCD(c, v);
    return std::string(c, 20);
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace

TEST(MaxiMini, IndexRules) {
    struct Case {
        std::vector<double> f;
        int imax;
        int imin;
    };
    const double X = EXCLUDED;
    const Case cases[] = {
        {{3.0, 1.0, 2.0}, 1, 2}, {{1.0, 5.0, 5.0, 0.5, 0.5}, 2, 4},  // ties: the lowest index
        {{2.0, 2.0, 2.0}, 1, 1}, {{1.0, X, 4.0, 3.0}, 3, 1},         // MAXI skips the excluded value
        {{X, 1.0, 2.0}, 3, 2},                                       // ... also in first place
        {{-1.0, -2.0, X}, 1, 2}, {{X}, 1, 1},                        // one value: 1 even if excluded
        {{X, X, X}, 0, 1},                                           // every value excluded: 0
        {{7.0}, 1, 1},           {{X, 1e307, 2.0}, 2, 3},            // 1e307 lies above the excluded value
    };
    for (const Case& c : cases) {
        int imax = -1;
        int imin = -1;
        MAXI(imax, c.f.data(), static_cast<int>(c.f.size()));
        MINI(imin, c.f.data(), static_cast<int>(c.f.size()));
        EXPECT_EQ(imax, c.imax) << c.f.size() << " values, first " << c.f[0];
        EXPECT_EQ(imin, c.imin) << c.f.size() << " values, first " << c.f[0];
    }
    // An empty table: both answer 1 without reading it.
    int imax = -1;
    int imin = -1;
    MAXI(imax, nullptr, 0);
    MINI(imin, nullptr, 0);
    EXPECT_EQ(imax, 1);
    EXPECT_EQ(imin, 1);
}

TEST(MaxiMini, TraceLinesWhenGlobalFlagIsOn) {
    const double f[] = {1.0, 3.0, 2.0};
    zelk::test::TraceCapture capture;
    int imax = 0;
    int imin = 0;
    MAXI(imax, f, 3);
    MINI(imin, f, 3);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], " maxi           2");
    EXPECT_EQ(lines[1], " mini           1");
}

TEST(Mimbed, CopiesTheBlockAndNothingElse) {
    // 3 x 4 matrix of -1, a 2 x 2 block with sub(1,1) at m(2, 3).
    std::vector<double> m(12, -1.0);
    const double sub[] = {11.0, 21.0, 12.0, 22.0};  // column by column
    MIMBED(m.data(), 3, 4, sub, 2, 2, 2, 3);
    const std::vector<double> expected = {-1, -1, -1, -1, -1, -1, -1, 11, 21, -1, 12, 22};
    EXPECT_EQ(m, expected);

    // One column into the last column, as the simplex replaces a vertex.
    const double col[] = {7.0, 8.0, 9.0};
    MIMBED(m.data(), 3, 4, col, 3, 1, 1, 4);
    EXPECT_EQ(m[9], 7.0);
    EXPECT_EQ(m[10], 8.0);
    EXPECT_EQ(m[11], 9.0);
    EXPECT_EQ(m[8], 21.0);
}

TEST(Mimbed, SubMatrixThatDoesNotFitIsFatal) {
    std::vector<double> m(12, 0.0);
    const double sub[6] = {};
    struct Case {
        int nr, nc, i0, j0;
    };
    const Case bad[] = {
        {2, 2, 3, 1},                // rows 3..4 of 3
        {2, 2, 1, 4},                // columns 4..5 of 4
        {3, 1, 1, 5}, {1, 1, 0, 1},  // origin before the first row
        {1, 1, 1, 0},                // ... or column
    };
    for (const Case& c : bad) {
        EXPECT_EQ(fatal_of([&] { MIMBED(m.data(), 3, 4, sub, c.nr, c.nc, c.i0, c.j0); }),
                  "0mimbed: imbedded matrix does not fit")
            << c.nr << "x" << c.nc << " at " << c.i0 << "," << c.j0;
    }
    EXPECT_EQ(m, std::vector<double>(12, 0.0));
    // Exactly fitting at the far corner is fine.
    EXPECT_EQ(fatal_of([&] { MIMBED(m.data(), 3, 4, sub, 2, 3, 2, 2); }), "(no error)");
}

TEST(Mimbed, TracesTheMatrixWhenGlobalFlagIsOn) {
    double m[4] = {0.0, 0.0, 0.0, 0.0};
    const double sub[] = {5.0};
    zelk::test::TraceCapture capture;
    MIMBED(m, 2, 2, sub, 1, 1, 2, 2);
    const auto lines = capture.lines();
    const std::vector<std::string> expected = {
        " ",
        " mimbed",
        blanks(10) + "        1" + blanks(11) + "        2",
        "   1      " + cell(0.0) + cell(0.0),
        "   2      " + cell(0.0) + cell(5.0),
    };
    EXPECT_EQ(lines, expected);
}

TEST(Mpencd, CellForms) {
    struct Case {
        double v;
        const char* cell;
    };
    const Case cases[] = {
        // Fixed form F17.(13-e) for -1 <= e <= 10, then three blanks.
        {0.0, "  0.0000000000000   "},        // e = 0: 13 decimals
        {12345.678, "  12345.678000000   "},  // e = 4: F17.09
        {1.0, "  1.0000000000000   "},
        {-3.0, " -3.0000000000000   "},
        {12345678901.234, "  12345678901.234   "},     // e = 10: F17.03
        {0.1234567890123456, " 0.12345678901235   "},  // e = -1: F17.14
        {-0.1234567890123456, "-0.12345678901235   "},
        {9.99999999999996, "  10.000000000000   "},  // rounds up to e = 1
        {0.1, " 0.10000000000000   "},
        // Engineering forms, exponent a multiple of 3.
        {1.5e11, "    150.00000000E+09"},  // e = 11: 3PE20.10E2
        {123456789012.34, "    123.45678901E+09"},
        {1e-5, "   10.0000000000E-06"},  // e = -5: 2PE20.11E2
        {0.05, "   50.0000000000E-03"},
        {-0.00123456789, " -1.234567890000E-03"},  // e = -3: 1PE20.12E2
        {1e97, "   10.0000000000E+96"},            // largest e of these forms
        {1e-97, "    100.00000000E-99"},
        // |e| >= 98: 1PD20.11E3.
        {1e100, "  1.00000000000D+100"},
        {-2.5e-120, " -2.50000000000D-120"},
        {1e98, "  1.00000000000D+098"},
        {1e-98, "  1.00000000000D-098"},
    };
    for (const Case& c : cases) EXPECT_EQ(cell(c.v), c.cell) << c.v;
}

TEST(Mpencd, NonFiniteValuesAreSpelledOut) {
    EXPECT_EQ(cell(std::numeric_limits<double>::quiet_NaN()), blanks(14) + "NaN" + blanks(3));
    EXPECT_EQ(cell(std::numeric_limits<double>::infinity()), blanks(9) + "Infinity" + blanks(3));
    EXPECT_EQ(cell(-std::numeric_limits<double>::infinity()), blanks(8) + "-Infinity" + blanks(3));
}

TEST(Mprint, ThreeColumnsPerBlockOnTheConsole) {
    // 2 x 4, column by column.
    const double m[] = {1.0, 1e-5, 2.5, 12345.678, -3.0, 1.5e11, 0.0, 1e100};
    testing::internal::CaptureStdout();
    MPRINT(m, 2, 4, "M");
    const auto lines = split_lines(testing::internal::GetCapturedStdout());
    const std::vector<std::string> expected = {
        " ",
        " M",
        "                  1                   2                   3",
        "   1        1.0000000000000     2.5000000000000    -3.0000000000000   ",
        "   2         10.0000000000E-06  12345.678000000       150.00000000E+09",
        "                  4",
        "   1        0.0000000000000   ",
        "   2        1.00000000000D+100",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Mtrace, SixColumnsPerBlockOffTheConsole) {
    // 2 x 7 on the trace unit (standard error): blocks of 6 and 1.
    double m[14];
    for (int k = 0; k < 14; ++k) m[k] = k;
    zelk::TRACE.unit = 0;
    testing::internal::CaptureStderr();
    MTRACE(m, 2, 7, "x");
    const auto lines = split_lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], " ");
    EXPECT_EQ(lines[1], " x");
    std::string header = blanks(10);
    for (int j = 1; j <= 6; ++j) header += (j > 1 ? blanks(11) : "") + std::string(8, ' ') + char('0' + j);
    EXPECT_EQ(lines[2], header);
    std::string row1 = "   1      ";
    for (int j = 0; j < 6; ++j) row1 += cell(2.0 * j);
    EXPECT_EQ(lines[3], row1);
    std::string row2 = "   2      ";
    for (int j = 0; j < 6; ++j) row2 += cell(2.0 * j + 1);
    EXPECT_EQ(lines[4], row2);
    EXPECT_EQ(lines[5], blanks(18) + "7");
    EXPECT_EQ(lines[6], "   1      " + cell(12.0));
    EXPECT_EQ(lines[7], "   2      " + cell(13.0));
}

TEST(Mtrace, ThreeColumnsPerBlockWhenTheTraceUnitIsTheConsole) {
    double m[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    zelk::TRACE.unit = 6;
    testing::internal::CaptureStdout();
    MTRACE(m, 2, 4, "x");
    const auto lines = split_lines(testing::internal::GetCapturedStdout());
    zelk::TRACE.unit = 0;
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[2], "                  1                   2                   3");
    EXPECT_EQ(lines[5], "                  4");
}

TEST(Mtrace, SingleRowOrColumnIsOneFreeFormatRecord) {
    const double v[] = {1.0, -2.0, 0.05};
    zelk::TRACE.unit = 0;
    for (const auto& [nrow, ncol] : {std::pair{1, 3}, std::pair{3, 1}}) {
        testing::internal::CaptureStderr();
        MTRACE(v, nrow, ncol, "row");
        const auto lines = split_lines(testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], " row    1.00000000000000        -2.00000000000000        0.500000000000000D-001");
    }
}

TEST(PrintQueries, FixedAnswers) {
    bool flag = true;
    bool flag2 = true;
    zelk::BRKPTD(flag, flag2);
    EXPECT_FALSE(flag);
    EXPECT_FALSE(flag2);
    std::string_view mode;
    std::string_view mode2;
    zelk::RUNMOD(mode, mode2);
    EXPECT_EQ(mode, "demand");
    EXPECT_EQ(mode2, "demand");
}
