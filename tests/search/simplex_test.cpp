// The simplex minimiser: starting simplex, the choice among contraction,
// reflection and expansion, the forced replacement of the worst vertex,
// convergence and the iteration limit, excluded points, the final evaluation
// at the returned centroid, and its trace.
//
// The expected points and call sequences are derived by hand from the
// search rules on small problems whose arithmetic is exact in binary.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "mechanics/fatal_and_trace.hpp"
#include "platform/format.hpp"
#include "search/matrix.hpp"
#include "search/simplex.hpp"

using zelk::EXCLUDED;
using zelk::SIMPLX;
using zelk::test::fatal_of;

namespace {

using Point = std::vector<double>;

// Wraps a function of a point and records every call.
struct Recorder {
    int n;
    std::function<double(const Point&)> f;
    std::vector<Point> calls;
    std::vector<double> values;

    void operator()(double& value, const double* x) {
        Point p(x, x + n);
        value = f(p);
        calls.push_back(p);
        values.push_back(value);
    }
};

// One search: s holds the start in column 1 on entry.
struct Result {
    double fmin = -1.0;
    std::vector<double> s;
    std::vector<double> b;
};

Result search(Recorder& rec, const Point& start, const Point& step, const Point& tol) {
    const int n = rec.n;
    Result r;
    r.s.assign(static_cast<std::size_t>(n * (n + 1)), -999.0);
    std::copy(start.begin(), start.end(), r.s.begin());
    r.b = step;
    SIMPLX(r.fmin, r.s.data(), r.b.data(), tol.data(), n, rec);
    return r;
}

// A plain objective, as the date optimiser passes one: a positive definite
// quadratic with its minimum 0.5 at (1, -2).
constinit thread_local int t_bowl_calls = 0;
void bowl(double& f, const double* x) {
    ++t_bowl_calls;
    const double u = x[0] - 1.0;
    const double v = x[1] + 2.0;
    f = u * u + u * v + 2.0 * v * v + 0.5;
}

double rosenbrock(const Point& x) {
    const double a = 1.0 - x[0];
    const double b = x[1] - x[0] * x[0];
    return a * a + 100.0 * b * b;
}

}  // namespace

TEST(Simplx, StartingSimplexIsEvaluatedInOrder) {
    Recorder rec{3, [](const Point& x) { return x[0] * x[0] + x[1] * x[1] + x[2] * x[2]; }, {}, {}};
    search(rec, {1.0, 2.0, 3.0}, {0.5, -0.25, 2.0}, {1e9, 1e9, 1e9});
    ASSERT_GE(rec.calls.size(), 4u);
    EXPECT_EQ(rec.calls[0], (Point{1.0, 2.0, 3.0}));
    EXPECT_EQ(rec.calls[1], (Point{1.5, 2.0, 3.0}));
    EXPECT_EQ(rec.calls[2], (Point{1.0, 1.75, 3.0}));
    EXPECT_EQ(rec.calls[3], (Point{1.0, 2.0, 5.0}));
}

// One variable, start 0, step 1: vertices 0 (value 10, the worst) and 1
// (value 5, the best); d = 1, so the trial points are 0.5, 2 and 3. With
// tol = 1 the search stops after this iteration (|d| = tol is converged), and
// the answer is the mean of the chosen point and 1.
TEST(Simplx, ChoiceAmongContractionReflectionExpansion) {
    struct Case {
        const char* what;
        double f1, f2, f3;  // values at 0.5, 2 and 3
        std::vector<double> calls;
        double chosen;
    };
    const Case cases[] = {
        {"contraction beats the best", 4.0, 0.0, 0.0, {0, 1, 0.5, 0.75}, 0.5},
        {"reflection worse than contraction", 6.0, 7.0, 0.0, {0, 1, 0.5, 2, 0.75}, 0.5},
        {"reflection between best and contraction", 6.0, 5.5, 0.0, {0, 1, 0.5, 2, 1.5}, 2.0},
        {"reflection equal to contraction", 6.0, 6.0, 0.0, {0, 1, 0.5, 2, 1.5}, 2.0},
        {"reflection ties the best, expansion better", 6.0, 5.0, 4.9, {0, 1, 0.5, 2, 3, 2}, 3.0},
        {"expansion not better than reflection", 6.0, 4.0, 4.0, {0, 1, 0.5, 2, 3, 1.5}, 2.0},
        // Both worse than the worst vertex: the contraction still replaces it.
        {"forced replacement", 20.0, 30.0, 0.0, {0, 1, 0.5, 2, 0.75}, 0.5},
    };
    for (const Case& c : cases) {
        Recorder rec{1,
                     [&c](const Point& x) {
                         if (x[0] == 0.0) return 10.0;
                         if (x[0] == 1.0) return 5.0;
                         if (x[0] == 0.5) return c.f1;
                         if (x[0] == 2.0) return c.f2;
                         if (x[0] == 3.0) return c.f3;
                         return 100.0 + x[0];
                     },
                     {},
                     {}};
        const Result r = search(rec, {0.0}, {1.0}, {1.0});
        std::vector<double> calls;
        for (const Point& p : rec.calls) calls.push_back(p[0]);
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(r.s, (std::vector<double>{c.chosen, 1.0})) << c.what;
        EXPECT_EQ(r.b[0], (c.chosen + 1.0) / 2.0) << c.what;
        EXPECT_EQ(r.fmin, rec.values.back()) << c.what;
    }
}

TEST(Simplx, TiedWorstVerticesReplaceTheLowestColumn) {
    // Vertices (0,0) = 3, (1,0) = 1, (0,1) = 3: column 1 is the worst. Its
    // step is (0.5, 0.5), and the reflection (1,1) replaces it; had column 3
    // been taken, the points would lie along (0.5, -1).
    Recorder rec{2, [](const Point& x) { return (x[0] == 1.0 && x[1] == 0.0) ? 1.0 : 3.0; }, {}, {}};
    const Result r = search(rec, {0.0, 0.0}, {1.0, 1.0}, {1.0, 1.0});
    EXPECT_EQ(rec.calls[3], (Point{0.25, 0.25}));
    EXPECT_EQ(rec.calls[4], (Point{1.0, 1.0}));
    EXPECT_EQ(r.s, (std::vector<double>{1.0, 1.0, 1.0, 0.0, 0.0, 1.0}));
}

TEST(Simplx, DegenerateSimplexReturnsTheStartAfterOneIteration) {
    // All steps and tolerances zero: every d is zero, so one iteration (three
    // trial points at the start itself) and the final evaluation.
    Recorder rec{2, [](const Point& x) { return x[0] - x[1]; }, {}, {}};
    const Point start = {1.25, -3.5};
    const Result r = search(rec, start, {0.0, 0.0}, {0.0, 0.0});
    ASSERT_EQ(rec.calls.size(), 7u);
    for (const Point& p : rec.calls) EXPECT_EQ(p, start);
    EXPECT_EQ(r.b, start);
    EXPECT_EQ(r.s, (std::vector<double>{1.25, -3.5, 1.25, -3.5, 1.25, -3.5}));
    EXPECT_EQ(r.fmin, 4.75);
}

TEST(Simplx, IterationLimitReturnsTheCentroid) {
    // A flat function with negative tolerances never converges: 999
    // iterations of three trial points each, then the final evaluation.
    Recorder rec{2, [](const Point&) { return 0.0; }, {}, {}};
    const Result r = search(rec, {0.0, 0.0}, {1.0, 1.0}, {-1.0, -1.0});
    EXPECT_EQ(rec.calls.size(), 3u + 3u * 999u + 1u);
    EXPECT_EQ(rec.calls.back(), r.b);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(r.b[i], (r.s[i] + r.s[2 + i] + r.s[4 + i]) / 3.0);
}

TEST(Simplx, ConvergesOnAQuadraticBowl) {
    // A plain function pointer, as the date optimiser passes its objective.
    double s[6] = {0.0, 0.0};
    double b[2] = {0.5, 0.5};
    const double tol[2] = {1e-6, 1e-6};
    double fmin = 0.0;
    t_bowl_calls = 0;
    SIMPLX(fmin, s, b, tol, 2, bowl);
    EXPECT_NEAR(b[0], 1.0, tol[0]);
    EXPECT_NEAR(b[1], -2.0, tol[1]);
    EXPECT_NEAR(fmin, 0.5, 1e-12);
    EXPECT_LT(t_bowl_calls, 3 + 3 * 999 + 1);  // converged, not stopped by the limit
    double again;
    bowl(again, b);
    EXPECT_EQ(fmin, again);
}

TEST(Simplx, TakesALambdaInPlace) {
    // A capturing lambda written in the call: one variable, minimum at 3.
    double s[2] = {0.0};
    double b[1] = {1.0};
    const double tol[1] = {1e-9};
    double fmin = -1.0;
    int calls = 0;
    SIMPLX(fmin, s, b, tol, 1, [&calls](double& f, const double* x) {
        ++calls;
        f = (x[0] - 3.0) * (x[0] - 3.0);
    });
    EXPECT_NEAR(b[0], 3.0, 1e-9);
    EXPECT_GT(calls, 3);
}

TEST(Simplx, ConvergesOnTheRosenbrockValley) {
    Recorder rec{2, rosenbrock, {}, {}};
    const Result r = search(rec, {-1.2, 1.0}, {0.5, 0.5}, {1e-7, 1e-7});
    EXPECT_NEAR(r.b[0], 1.0, 1e-6);
    EXPECT_NEAR(r.b[1], 1.0, 1e-6);
    EXPECT_LT(r.fmin, 1e-10);
    EXPECT_LT(rec.calls.size(), 3u + 3u * 999u + 1u);
}

TEST(Simplx, LastCallIsAtTheReturnedPoint) {
    const std::function<double(const Point&)> problems[] = {
        rosenbrock,
        [](const Point& x) { return std::fabs(x[0] - 0.3) + std::fabs(x[1] + 0.7); },
        [](const Point& x) { return std::cos(x[0]) * std::sin(x[1]) + 0.1 * x[0]; },
    };
    for (const auto& f : problems) {
        Recorder rec{2, f, {}, {}};
        const Result r = search(rec, {0.1, 0.2}, {0.3, -0.2}, {1e-6, 1e-6});
        EXPECT_EQ(rec.calls.back(), r.b);
        EXPECT_EQ(r.fmin, rec.values.back());
    }
}

TEST(Simplx, ExcludedStartingVertexIsFatal) {
    for (int bad = 0; bad < 3; ++bad) {
        Recorder rec{2, nullptr, {}, {}};
        rec.f = [&rec, bad](const Point&) { return static_cast<int>(rec.calls.size()) == bad ? EXCLUDED : 1.0; };
        EXPECT_EQ(fatal_of([&] {
                      search(rec, {0.0, 0.0}, {1.0, 1.0}, {0.0, 0.0});
                  }),
                  "0simplex error: trial region excluded");
        // The check follows each evaluation: no vertex after the excluded one.
        EXPECT_EQ(rec.calls.size(), static_cast<std::size_t>(bad + 1));
    }
}

TEST(Simplx, ExcludedTrialPointIsKeptAndNeverWorstAgain) {
    // f = 2 - x, excluded at 0.5 and from 2 on. Iteration 1: contraction 0.5
    // and reflection 2 are both excluded, so 2 replaces vertex 0. Vertex 2 is
    // never the worst again: each iteration contracts the other vertex halfway
    // toward it (1, 1.5, 1.75, ...) until d = 1/64 = tol, after iteration 8.
    Recorder rec{1, [](const Point& x) { return (x[0] == 0.5 || x[0] >= 2.0) ? EXCLUDED : 2.0 - x[0]; }, {}, {}};
    const Result r = search(rec, {0.0}, {1.0}, {1.0 / 64.0});
    EXPECT_EQ(r.s, (std::vector<double>{2.0, 2.0 - 1.0 / 128.0}));
    EXPECT_EQ(r.b[0], 2.0 - 1.0 / 256.0);
    EXPECT_EQ(r.fmin, 1.0 / 256.0);
    EXPECT_EQ(rec.calls.size(), 12u);
}

TEST(Simplx, EveryVertexExcludedIsFatal) {
    // Only 0 and 1 are admissible: the reflections 2 and then 3 replace both.
    Recorder rec{1, [](const Point& x) { return x[0] == 0.0 ? 3.0 : x[0] == 1.0 ? 2.0 : EXCLUDED; }, {}, {}};
    EXPECT_EQ(fatal_of([&] { search(rec, {0.0}, {1.0}, {0.0}); }), "0simplx error: every vertex excluded");
    EXPECT_EQ(rec.calls.size(), 6u);
}

TEST(Simplx, BadNumberOfVariablesIsFatal) {
    Recorder rec{0, [](const Point&) { return 0.0; }, {}, {}};
    double s[132] = {};
    double b[11] = {};
    const double tol[11] = {};
    double fmin = 0.0;
    EXPECT_EQ(fatal_of([&] { SIMPLX(fmin, s, b, tol, 11, rec); }), "0simplx error: too many variables");
    EXPECT_EQ(fatal_of([&] { SIMPLX(fmin, s, b, tol, -1, rec); }), "0simplx error: negative number of variables");
    EXPECT_TRUE(rec.calls.empty());
    // Ten variables are allowed.
    Recorder ten{10, [](const Point& x) { return x[9] * x[9]; }, {}, {}};
    EXPECT_EQ(fatal_of([&] { SIMPLX(fmin, s, b, tol, 10, ten); }), "(no error)");
}

TEST(Simplx, TraceOfADegenerateSearch) {
    using zelk::fmt::free_record;
    auto cell = [](double v) {
        char c[20];
        zelk::MPENCD(c, v);
        return std::string(c, 20);
    };
    Recorder rec{2, [](const Point& x) { return x[0] - x[1]; }, {}, {}};
    std::vector<std::string> lines;
    {
        zelk::test::TraceCapture capture("simplx", 2);
        search(rec, {1.25, -3.5}, {0.0, 0.0}, {0.0, 0.0});
        lines = capture.lines();
    }
    const double zeros[2] = {0.0, 0.0};
    const double start[2] = {1.25, -3.5};
    const double y[3] = {4.75, 4.75, 4.75};
    const std::string header = std::string(18, ' ') + "1" + std::string(19, ' ') + "2" + std::string(19, ' ') + "3";
    const std::string row1 = "   1      " + cell(1.25) + cell(1.25) + cell(1.25);
    const std::string row2 = "   2      " + cell(-3.5) + cell(-3.5) + cell(-3.5);
    const std::string vincr = free_record("vincr", std::span<const double>(start, 2));
    const std::vector<std::string> expected = {
        " Enter subroutine simplx",
        free_record(std::span<const double>(zeros, 2), std::span<const double>(zeros, 2)),
        " Trace subroutine simplx",
        " ",
        " x",
        header,
        row1,
        row2,
        free_record("y", std::span<const double>(y, 3)),
        " maxi           1",
        " mini           1",
        vincr,
        vincr,
        vincr,
        " ",
        " mimbed",
        header,
        row1,
        row2,
        " Exit subroutine simplx",
        free_record(4.75, std::span<const double>(start, 2)),
    };
    EXPECT_EQ(lines, expected);
}
