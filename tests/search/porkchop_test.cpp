// Porkchop scans: every cell is the date search's own evaluation at its
// dates, on one thread or many; empty cells where there is no transfer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/errout.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "orbits/central_body.hpp"
#include "orbits/frames.hpp"
#include "search/porkchop.hpp"
#include "search/transfer.hpp"

namespace zelk {
namespace {

constexpr std::int32_t EARTH_MARS[2] = {3, 4};

// What the date search does at a pair of dates (C3MIN): SPARC with type 0,
// SPCTYP for the type, SPARC with that type. ok is false where that would
// end the run.
struct SearchEvaluation {
    bool ok = false;
    std::int32_t type = 0;
    double V[6] = {};
};

SearchEvaluation search_evaluation(double launch, double arrival, const std::int32_t IP[2], std::int32_t nrev) {
    QuietErrors quiet;
    SearchEvaluation r;
    const double X[2] = {launch, arrival};
    try {
        SPARC(r.V, X, IP, nrev, 0);
        SPCTYP(r.type);
        SPARC(r.V, X, IP, nrev, r.type);
        r.ok = true;
    } catch (const Fatal&) {
        r.ok = false;
    }
    return r;
}

PorkchopGrid make_grid(DateAxis launch, DateAxis arrival, std::int32_t nrev) {
    PorkchopGrid g;
    g.launch = launch;
    g.arrival = arrival;
    g.IP[0] = EARTH_MARS[0];
    g.IP[1] = EARTH_MARS[1];
    g.nrev = nrev;
    return g;
}

// Launch 2005-04-30 every 20 days to 2005-10-07; arrival from 2005-08-01:
// cells with the arrival before the launch, type 1 and type 2 transfers.
const DateAxis LAUNCH_2005{2453490.5, 20.0, 9};
const DateAxis ARRIVAL_2005{2453583.5, 40.0, 13};
// With one revolution the short flights have no transfer; arrival up to
// 2008-05.
const DateAxis ARRIVAL_2005_LONG{2453583.5, 40.0, 26};

// Each cell against the search's evaluation at its dates, to the last bit.
void expect_cells_are_search_evaluations(const PorkchopGrid& g, int& type1, int& type2, int& empty) {
    type1 = type2 = empty = 0;
    std::int64_t solved = 0;
    for (std::int32_t i = 0; i < g.launch.count; ++i) {
        for (std::int32_t j = 0; j < g.arrival.count; ++j) {
            SCOPED_TRACE("cell " + std::to_string(i) + ", " + std::to_string(j));
            const PorkchopCell& c = g.at(i, j);
            const double l = g.launch.at(i), a = g.arrival.at(j);
            if (!(a > l)) {
                EXPECT_EQ(c.type, 0);
                EXPECT_TRUE(std::isnan(c.vinf[0]) && std::isnan(c.launch_vinf) && std::isnan(c.dla_j2000));
                ++empty;
                continue;
            }
            const SearchEvaluation r = search_evaluation(l, a, g.IP, g.nrev);
            if (!r.ok) {
                EXPECT_EQ(c.type, 0);
                EXPECT_TRUE(std::isnan(c.vinf[3]) && std::isnan(c.arrival_vinf) && std::isnan(c.rla_b1950));
                ++empty;
                continue;
            }
            ++solved;
            ASSERT_EQ(c.type, r.type);
            (r.type == 1 ? type1 : type2) += 1;
            for (int k = 0; k < 6; ++k) EXPECT_EQ(c.vinf[k], r.V[k]) << k;
            // The report's way to the magnitudes and the B1950 asymptote.
            double b[3], s[3];
            CTRANS(b, 11, r.V, 10);
            CTRANS(s, 1, b, 11);
            EXPECT_EQ(c.launch_vinf, s[0]);
            EXPECT_EQ(c.dla_b1950, s[1]);
            EXPECT_EQ(c.rla_b1950, s[2]);
            CTRANS(b, 11, r.V + 3, 10);
            CTRANS(s, 1, b, 11);
            EXPECT_EQ(c.arrival_vinf, s[0]);
        }
    }
    EXPECT_EQ(g.solved, solved);
}

TEST(PorkchopScan, CellsAreTheSearchEvaluationsOnOneThreadAndOnMany) {
    for (int threads : {1, 4, 0}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        PorkchopGrid g = make_grid(LAUNCH_2005, ARRIVAL_2005, 0);
        PorkchopOptions opt;
        opt.threads = threads;
        porkchop_scan(g, opt);
        ASSERT_EQ(g.cells.size(), 9u * 13u);
        int type1, type2, empty;
        expect_cells_are_search_evaluations(g, type1, type2, empty);
        // The grid is meant to hold every kind of cell.
        EXPECT_GT(type1, 0);
        EXPECT_GT(type2, 0);
        EXPECT_GT(empty, 0);
    }
}

// Work is handed out in tiles; the cells must not depend on the tiling or
// on which thread took which tile (every cell to the last bit, NaNs
// included, against one thread going cell by cell).
TEST(PorkchopScan, CellsAreTheSameForEveryTileSizeAndThreadCount) {
    // 37 x 45 cells: edge tiles of every size are partial; arrivals before
    // launches, type 1 and type 2 cells.
    const DateAxis launch{2453490.5, 4.3, 37}, arrival{2453583.5, 9.7, 45};
    PorkchopGrid want = make_grid(launch, arrival, 0);
    PorkchopOptions one;
    one.threads = 1;
    one.tile = 1;
    porkchop_scan(want, one);
    int type1, type2, empty;
    expect_cells_are_search_evaluations(want, type1, type2, empty);
    EXPECT_GT(type1, 0);
    EXPECT_GT(type2, 0);
    EXPECT_GT(empty, 0);
    for (int tile : {0, 2, 5, 16, 32, 64}) {
        for (int threads : {1, 3, 0}) {
            SCOPED_TRACE("tile " + std::to_string(tile) + ", threads " + std::to_string(threads));
            PorkchopGrid g = make_grid(launch, arrival, 0);
            PorkchopOptions opt;
            opt.threads = threads;
            opt.tile = tile;
            porkchop_scan(g, opt);
            ASSERT_EQ(g.cells.size(), want.cells.size());
            EXPECT_EQ(g.solved, want.solved);
            int differing = 0;
            for (std::size_t k = 0; k < g.cells.size(); ++k)
                if (std::memcmp(&g.cells[k], &want.cells[k], offsetof(PorkchopCell, type)) != 0 ||
                    g.cells[k].type != want.cells[k].type)
                    ++differing;
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST(PorkchopScan, CellsWithoutAnNRevolutionTransferAreEmpty) {
    PorkchopGrid g = make_grid(LAUNCH_2005, ARRIVAL_2005_LONG, 1);
    PorkchopOptions opt;
    opt.threads = 3;
    porkchop_scan(g, opt);
    int type1, type2, empty;
    expect_cells_are_search_evaluations(g, type1, type2, empty);
    EXPECT_GT(type1 + type2, 0);
    // Empty cells with the arrival after the launch: no one-revolution fit.
    int no_fit = 0;
    for (std::int32_t i = 0; i < g.launch.count; ++i)
        for (std::int32_t j = 0; j < g.arrival.count; ++j)
            if (g.arrival.at(j) > g.launch.at(i) && g.at(i, j).type == 0) ++no_fit;
    EXPECT_GT(no_fit, 0);
}

TEST(PorkchopScan, FailedCellsWriteNothingAndTheScanGoesOn) {
    // Slot 11 holds no planet: every evaluation ends in the ephemeris's
    // fatal error, which the scan records as an empty cell without a word.
    PorkchopGrid g = make_grid(LAUNCH_2005, ARRIVAL_2005, 0);
    g.IP[1] = 11;
    testing::internal::CaptureStderr();
    porkchop_scan(g, {});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(g.solved, 0);
    for (const PorkchopCell& c : g.cells) EXPECT_EQ(c.type, 0);
    std::int32_t i, j;
    porkchop_min_c3(i, j, g);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(j, -1);
}

TEST(PorkchopScan, TheCallingThreadKeepsItsCentralBody) {
    CPLANN(2451545.0, 3);  // the Earth, which no transfer evaluation uses
    PorkchopGrid g = make_grid(LAUNCH_2005, ARRIVAL_2005, 0);
    porkchop_scan(g, {});
    EXPECT_EQ(CENBOD.body, 3);
    EXPECT_GT(g.solved, 0);
}

TEST(PorkchopScan, ProgressEndsWithEveryCellDone) {
    PorkchopGrid g = make_grid(LAUNCH_2005, ARRIVAL_2005, 0);
    std::vector<std::int64_t> done;
    PorkchopOptions opt;
    opt.progress = [&](std::int64_t d, std::int64_t total) {
        EXPECT_EQ(total, 9 * 13);
        done.push_back(d);
    };
    porkchop_scan(g, opt);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), 9 * 13);
    for (std::size_t k = 1; k < done.size(); ++k) EXPECT_LE(done[k - 1], done[k]);
}

TEST(PorkchopScan, LeastC3CellIsTheLeastOfTheSolvedCells) {
    PorkchopGrid g = make_grid(LAUNCH_2005, ARRIVAL_2005, 0);
    porkchop_scan(g, {});
    std::int32_t i, j;
    porkchop_min_c3(i, j, g);
    ASSERT_GE(i, 0);
    for (const PorkchopCell& c : g.cells) {
        if (c.type != 0) {
            EXPECT_GE(c.launch_vinf, g.at(i, j).launch_vinf);
        }
    }
}

TEST(PorkchopScan, BadAxesAndOversizedGridsAreRefusedBeforeAnyWork) {
    struct Case {
        DateAxis launch, arrival;
    } cases[] = {
        {{2453490.5, 1.0, 0}, ARRIVAL_2005},
        {LAUNCH_2005, {2453583.5, 0.0, 5}},
        {LAUNCH_2005, {2453583.5, -1.0, 5}},
        {{2453490.5, std::nan(""), 5}, ARRIVAL_2005},
        {{2453490.5, 1.0, 5001}, {2453583.5, 1.0, 5000}},  // 25 005 000 cells
    };
    for (const Case& c : cases) {
        PorkchopGrid g = make_grid(c.launch, c.arrival, 0);
        EXPECT_THROW(porkchop_scan(g, {}), InputError);
        EXPECT_TRUE(g.cells.empty());
    }
    PorkchopGrid one_cell = make_grid({2453490.5, 1.0, 1}, {2453583.5, 1.0, 1}, 0);
    EXPECT_NO_THROW(porkchop_scan(one_cell, {}));
    EXPECT_EQ(one_cell.cells.size(), 1u);
}

TEST(PorkchopCell, EarthToMars1996MatchesTheIndependentTransfer) {
    // Earth 1996-11-07 0h to Mars 1997-09-12 0h (H. Curtis, Orbital Mechanics
    // for Engineering Students, Ex. 8.8), computed independently with the
    // Standish et al. 1992 mean elements: launch V-infinity 3.16513 km/s
    // (C3 10.018), arrival 2.88518 km/s; Mars about 220 degrees ahead, so
    // the search takes the prograde long way, type 2.
    PorkchopCell c;
    ASSERT_TRUE(porkchop_cell(c, 2450394.5, 2450703.5, EARTH_MARS, 0));
    EXPECT_EQ(c.type, 2);
    EXPECT_NEAR(c.launch_vinf, 3.16513, 0.01);
    EXPECT_NEAR(c.launch_vinf * c.launch_vinf, 10.018, 0.07);
    EXPECT_NEAR(c.arrival_vinf, 2.88518, 0.01);
}

TEST(PorkchopCell, J2000AsymptoteIsTheEclipticVectorTurnedByTheObliquity) {
    // Standard coordinates are the J2000 ecliptic: the J2000 equator is the
    // same frame turned about x by the obliquity, 84381.448" = 23.439291 deg
    // (IAU 1976). Declination and right ascension from that rotation.
    PorkchopCell c;
    ASSERT_TRUE(porkchop_cell(c, 2453590.5, 2453783.5, EARTH_MARS, 0));
    const double eps = 84381.448 / 3600.0 * PI / 180.0;
    const double* v = c.vinf;
    const double x = v[0], y = v[1] * std::cos(eps) - v[2] * std::sin(eps),
                 z = v[1] * std::sin(eps) + v[2] * std::cos(eps);
    const double r = std::sqrt(x * x + y * y + z * z);
    double ra = std::atan2(y, x) * 180.0 / PI;
    if (ra < 0.0) ra += 360.0;
    EXPECT_NEAR(c.dla_j2000, std::asin(z / r) * 180.0 / PI, 1e-5);
    EXPECT_NEAR(c.rla_j2000, ra, 1e-5);
    // B1950 differs from J2000 by 50 years of precession: about 0.7 deg.
    EXPECT_NEAR(c.rla_b1950, c.rla_j2000, 1.0);
    EXPECT_GT(std::fabs(c.rla_b1950 - c.rla_j2000), 0.1);
}

TEST(PorkchopCell, ArrivalAtOrBeforeLaunchHasNoTransfer) {
    PorkchopCell c;
    EXPECT_FALSE(porkchop_cell(c, 2453590.5, 2453590.5, EARTH_MARS, 0));
    EXPECT_FALSE(porkchop_cell(c, 2453590.5, 2453500.5, EARTH_MARS, 0));
    EXPECT_EQ(c.type, 0);
    EXPECT_TRUE(std::isnan(c.launch_vinf));
}

}  // namespace
}  // namespace zelk
