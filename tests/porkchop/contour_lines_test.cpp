// The contour tracer of the atlas plots: lines where a field takes a level,
// joined into polylines, checked on fields whose level sets are known
// (a plane, a cone), a hole without values and a saddle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "porkchop/plot/contour_lines.hpp"

using zelk::plot::contour_lines;
using zelk::plot::ContourLine;

namespace {

std::vector<double> field(std::int32_t n, std::int32_t m, const std::function<double(double, double)>& f) {
    std::vector<double> v(static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < m; ++j) v[static_cast<std::size_t>(i) * m + j] = f(i, j);
    return v;
}

bool closed(const ContourLine& l) { return l.x.size() > 2 && l.x.front() == l.x.back() && l.y.front() == l.y.back(); }

}  // namespace

TEST(ContourLines, APlaneGivesOneStraightLineAcrossTheGrid) {
    // f = i + 0.5 j reaches 7.25 along x = 7.25 - 0.5 y, one open line from
    // the edge j = 0 to the edge j = 10, through every column of squares.
    const auto f = field(20, 11, [](double i, double j) { return i + 0.5 * j; });
    const auto lines = contour_lines(f, 20, 11, 0, 19, 0, 10, 7.25);
    ASSERT_EQ(lines.size(), 1u);
    const ContourLine& l = lines[0];
    EXPECT_FALSE(closed(l));
    for (std::size_t k = 0; k < l.x.size(); ++k) EXPECT_NEAR(l.x[k] + 0.5 * l.y[k], 7.25, 1e-12) << k;
    const double lo = std::min(l.y.front(), l.y.back()), hi = std::max(l.y.front(), l.y.back());
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 10.0);
}

TEST(ContourLines, ACircleIsOneClosedLineAtItsRadius) {
    // A cone, f = distance from (15, 12): linear interpolation along the
    // grid's edges puts each crossing within a fraction of a cell of r.
    const auto f = field(31, 25, [](double i, double j) { return std::hypot(i - 15.0, j - 12.0); });
    for (const double r : {3.3, 8.7}) {
        const auto lines = contour_lines(f, 31, 25, 0, 30, 0, 24, r);
        ASSERT_EQ(lines.size(), 1u) << r;
        EXPECT_TRUE(closed(lines[0])) << r;
        EXPECT_GT(lines[0].x.size(), static_cast<std::size_t>(4.0 * r)) << r;
        for (std::size_t k = 0; k < lines[0].x.size(); ++k)
            EXPECT_NEAR(std::hypot(lines[0].x[k] - 15.0, lines[0].y[k] - 12.0), r, 0.05) << r;
    }
    // Outside the box of squares asked for, nothing is traced.
    EXPECT_TRUE(contour_lines(f, 31, 25, 0, 5, 0, 5, 3.3).empty());
    EXPECT_TRUE(contour_lines(f, 31, 25, 0, 30, 0, 24, 40.0).empty());
}

TEST(ContourLines, CellsWithoutValuesCutTheLine) {
    // The plane's line, with a cell without a value on its way: the four
    // squares around it have no line, so the line comes in two pieces.
    auto f = field(20, 11, [](double i, double j) { return i + 0.5 * j; });
    f[static_cast<std::size_t>(5) * 11 + 4] = std::numeric_limits<double>::quiet_NaN();
    const auto lines = contour_lines(f, 20, 11, 0, 19, 0, 10, 7.25);
    ASSERT_EQ(lines.size(), 2u);
    for (const ContourLine& l : lines) EXPECT_FALSE(closed(l));
}

TEST(ContourLines, ASaddleIsSplitByItsCentre) {
    // Corners 1, 0, 1, 0 round the square: the centre (0.5) is on the high
    // side for level 0.4, so the low corners are cut off, each by its own
    // piece; for level 0.6 the high corners are.
    const std::vector<double> f = {1.0, 0.0, 0.0, 1.0};  // f(0,0), f(0,1), f(1,0), f(1,1)
    for (const double level : {0.4, 0.6}) {
        const auto lines = contour_lines(f, 2, 2, 0, 1, 0, 1, level);
        ASSERT_EQ(lines.size(), 2u) << level;
        for (const ContourLine& l : lines) {
            ASSERT_EQ(l.x.size(), 2u);
            // Each piece stays by one corner: within a cell's half of it.
            const double cx = std::round(0.5 * (l.x[0] + l.x[1])), cy = std::round(0.5 * (l.y[0] + l.y[1]));
            const double corner = f[static_cast<std::size_t>(cx) * 2 + static_cast<std::size_t>(cy)];
            EXPECT_EQ(corner, level < 0.5 ? 0.0 : 1.0) << level;
        }
    }
}
