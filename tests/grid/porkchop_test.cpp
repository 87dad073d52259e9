// Porkchop scans: the exact path is the date search's own evaluation at
// every cell, to the last bit; the grid path agrees with it cell by cell
// over grids of several planet pairs and revolution counts; both give the
// same cells on one thread or many; the CSV table written during the scan
// is the table of its cells, and a failing output stops the table, not the
// scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bodies/ephemeris.hpp"
#include "diag/errout.hpp"
#include "grid/grid_cell.hpp"
#include "grid/porkchop.hpp"
#include "grid/porkchop_csv.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "mechanics/lambert_grid.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/central_body.hpp"
#include "orbits/frames.hpp"
#include "search/transfer.hpp"
#include "support/porkchop_grid.hpp"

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

PorkchopGrid make_grid(DateAxis launch, DateAxis arrival, std::int32_t nrev, const std::int32_t IP[2] = EARTH_MARS) {
    return test::grid_between(launch, arrival, nrev, IP);
}

PorkchopGrid scanned(PorkchopGrid g, bool exact, int threads = 0, int tile = 0) {
    PorkchopOptions opt;
    opt.exact = exact;
    opt.threads = threads;
    opt.tile = tile;
    porkchop_scan(g, opt);
    return g;
}

bool same_cells(const PorkchopGrid& a, const PorkchopGrid& b) {
    if (a.cells.size() != b.cells.size() || a.solved != b.solved) return false;
    for (std::size_t k = 0; k < a.cells.size(); ++k)
        if (std::memcmp(&a.cells[k], &b.cells[k], offsetof(PorkchopCell, type)) != 0 ||
            a.cells[k].type != b.cells[k].type)
            return false;
    return true;
}

// Launch 2005-04-30 every 20 days to 2005-10-07; arrival from 2005-08-01:
// cells with the arrival before the launch, type 1 and type 2 transfers.
const DateAxis LAUNCH_2005{2453490.5, 20.0, 9};
const DateAxis ARRIVAL_2005{2453583.5, 40.0, 13};
// With one revolution the short flights have no transfer; arrival up to
// 2008-05.
const DateAxis ARRIVAL_2005_LONG{2453583.5, 40.0, 26};
// 21 x 300 cells: many chunks, so that the rows of several workers meet in
// the output.
const DateAxis LAUNCH_MANY{2453490.5, 7.5, 21}, ARRIVAL_MANY{2453583.5, 1.25, 300};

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

TEST(PorkchopExact, CellsAreTheSearchEvaluationsOnOneThreadAndOnMany) {
    for (int threads : {1, 4, 0}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const PorkchopGrid g = scanned(make_grid(LAUNCH_2005, ARRIVAL_2005, 0), true, threads);
        ASSERT_EQ(g.cells.size(), 9u * 13u);
        int type1, type2, empty;
        expect_cells_are_search_evaluations(g, type1, type2, empty);
        // The grid is meant to hold every kind of cell.
        EXPECT_GT(type1, 0);
        EXPECT_GT(type2, 0);
        EXPECT_GT(empty, 0);
    }
}

TEST(PorkchopExact, CellsWithoutAnNRevolutionTransferAreEmpty) {
    const PorkchopGrid g = scanned(make_grid(LAUNCH_2005, ARRIVAL_2005_LONG, 1), true, 3);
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

// Work is handed out in chunks; the cells must not depend on how, nor on
// which thread took which chunk (every cell to the last bit, NaNs included,
// against one thread going cell by cell), on either path.
TEST(PorkchopScan, CellsAreTheSameForEveryTileSizeAndThreadCount) {
    // 37 x 45 cells: arrivals before launches, type 1 and type 2 cells.
    const DateAxis launch{2453490.5, 4.3, 37}, arrival{2453583.5, 9.7, 45};
    for (bool exact : {true, false}) {
        SCOPED_TRACE(exact ? "exact" : "grid");
        const PorkchopGrid want = scanned(make_grid(launch, arrival, 0), exact, 1, 1);
        EXPECT_GT(want.solved, 0);
        for (int tile : {0, 2, 5, 64}) {
            for (int threads : {1, 3, 0}) {
                SCOPED_TRACE("tile " + std::to_string(tile) + ", threads " + std::to_string(threads));
                EXPECT_TRUE(same_cells(scanned(make_grid(launch, arrival, 0), exact, threads, tile), want));
            }
        }
    }
}

// The worst differences of a grid-path scan from the exact one, over the
// cells where the transfer plane is defined: transfer angle more than 0.01
// degree from 0 and 180, time of flight of 5 days or more and, with
// revolutions, a time not within 1e-6 of the least time of that many.
struct Agreement {
    double c3 = 0.0, vinf = 0.0, angle = 0.0;  // relative, relative, degrees
    int compared = 0, left_out = 0, type1 = 0, type2 = 0, empty = 0;
};

double angle_difference(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

bool near_least_time(const double r1[3], const double r2[3], double tof, int type, std::int32_t nrev) {
    if (nrev == 0) return false;
    const Vec3 a = {r1[0], r1[1], r1[2]}, b = {r2[0], r2[1], r2[2]};
    const LambertWay way = type == 2 ? LambertWay::Long : LambertWay::Short;
    const double mu = 132712441933.00783;
    const int revs = std::abs(nrev);
    return lambert_way(a, b, tof * (1.0 - 1e-6), mu, revs, 1, way).ok !=
           lambert_way(a, b, tof * (1.0 + 1e-6), mu, revs, 1, way).ok;
}

Agreement agreement(const PorkchopGrid& grid, const PorkchopGrid& exact) {
    Agreement r;
    EXPECT_EQ(grid.cells.size(), exact.cells.size());
    for (std::int32_t i = 0; i < grid.launch.count; ++i) {
        for (std::int32_t j = 0; j < grid.arrival.count; ++j) {
            const PorkchopCell &x = grid.at(i, j), &y = exact.at(i, j);
            const double l = grid.launch.at(i), a = grid.arrival.at(j);
            if (!(a > l)) {
                EXPECT_EQ(x.type, 0);
                continue;
            }
            double r1[3], r2[3];
            PLPOS(r1, l, grid.IP[0]);
            PLPOS(r2, a, grid.IP[1]);
            const double cosine = (r1[0] * r2[0] + r1[1] * r2[1] + r1[2] * r2[2]) /
                                  std::sqrt((r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]) *
                                            (r2[0] * r2[0] + r2[1] * r2[1] + r2[2] * r2[2]));
            const double theta = std::acos(std::clamp(cosine, -1.0, 1.0)) * RADDEG;
            // The type comes from the same positions by the same rule: it
            // agrees also where the numbers are left out.
            if (x.type != 0 && y.type != 0) {
                EXPECT_EQ(x.type, y.type) << "cell " << i << ", " << j << ", angle " << theta;
            }
            if (theta < 0.01 || theta > 179.99 || a - l < 5.0 ||
                near_least_time(r1, r2, (a - l) * SECDAY, y.type != 0 ? y.type : x.type, grid.nrev)) {
                ++r.left_out;
                continue;
            }
            SCOPED_TRACE("cell " + std::to_string(i) + ", " + std::to_string(j));
            EXPECT_EQ(x.type, y.type);
            if (x.type != y.type) continue;
            if (y.type == 0) {
                ++r.empty;
                continue;
            }
            (y.type == 1 ? r.type1 : r.type2) += 1;
            ++r.compared;
            const double c3x = x.launch_vinf * x.launch_vinf, c3y = y.launch_vinf * y.launch_vinf;
            r.c3 = std::max({r.c3, std::fabs(c3x - c3y) / c3y,
                             std::fabs(x.arrival_vinf * x.arrival_vinf - y.arrival_vinf * y.arrival_vinf) /
                                 (y.arrival_vinf * y.arrival_vinf)});
            r.vinf = std::max({r.vinf, std::fabs(x.launch_vinf - y.launch_vinf) / y.launch_vinf,
                               std::fabs(x.arrival_vinf - y.arrival_vinf) / y.arrival_vinf});
            for (int k = 0; k < 6; ++k) {
                const double scale = std::hypot(y.vinf[3 * (k / 3)], y.vinf[3 * (k / 3) + 1], y.vinf[3 * (k / 3) + 2]);
                r.vinf = std::max(r.vinf, std::fabs(x.vinf[k] - y.vinf[k]) / scale);
            }
            r.angle =
                std::max({r.angle, std::fabs(x.dla_b1950 - y.dla_b1950), angle_difference(x.rla_b1950, y.rla_b1950),
                          std::fabs(x.dla_j2000 - y.dla_j2000), angle_difference(x.rla_j2000, y.rla_j2000)});
        }
    }
    return r;
}

TEST(PorkchopGridPath, AgreesWithTheSearchEvaluationCellByCell) {
    const std::int32_t earth_venus[2] = {3, 2}, earth_jupiter[2] = {3, 5};
    struct Case {
        const char* name;
        std::int32_t IP[2];
        DateAxis launch, arrival;
        std::int32_t nrev;
    } cases[] = {
        // The 2005 window of examples/earth_mars_2005.dat, two-day steps.
        {"Earth-Mars 2005", {EARTH_MARS[0], EARTH_MARS[1]}, {2453490.5, 2.0, 81}, {2453690.5, 2.0, 201}, 0},
        // Short flights and arrivals before launches: the 180-degree ridge
        // and the excluded corner are both crossed.
        {"Earth-Venus 2005", {earth_venus[0], earth_venus[1]}, {2453380.5, 3.0, 80}, {2453400.5, 3.0, 110}, 0},
        {"Earth-Jupiter 2026", {earth_jupiter[0], earth_jupiter[1]}, {2461000.5, 6.0, 60}, {2461400.5, 12.0, 120}, 0},
        // Both solutions of one revolution as the search's sign picks them,
        // and two revolutions.
        {"Earth-Mars, NREV 1", {EARTH_MARS[0], EARTH_MARS[1]}, {2453490.5, 5.0, 36}, {2453690.5, 10.0, 120}, 1},
        {"Earth-Mars, NREV -1", {EARTH_MARS[0], EARTH_MARS[1]}, {2453490.5, 5.0, 36}, {2453690.5, 10.0, 120}, -1},
        {"Earth-Mars, NREV 2", {EARTH_MARS[0], EARTH_MARS[1]}, {2453490.5, 7.0, 26}, {2454190.5, 10.0, 100}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PorkchopGrid grid = scanned(make_grid(c.launch, c.arrival, c.nrev, c.IP), false);
        const PorkchopGrid exact = scanned(make_grid(c.launch, c.arrival, c.nrev, c.IP), true);
        const Agreement r = agreement(grid, exact);
        EXPECT_LT(r.c3, 1e-9);
        EXPECT_LT(r.vinf, 1e-9);
        EXPECT_LT(r.angle, 1e-7);
        EXPECT_GT(r.compared, 1000);
        std::cout << c.name << ": " << r.compared << " cells compared (" << r.type1 << " type 1, " << r.type2
                  << " type 2), " << r.empty << " empty in both, " << r.left_out << " left out; largest difference "
                  << r.c3 << " in C3, " << r.vinf << " in V-infinity, " << r.angle << " deg in the asymptote\n";
        if (c.nrev == 0) {
            EXPECT_GT(r.type1, 0);
            EXPECT_GT(r.type2, 0);
        } else {
            EXPECT_GT(r.empty, 0);
        }
    }
}

TEST(PorkchopScan, CellsAcrossTheParabolaAllHaveTransfers) {
    // Earth to Mars from 2000-01-01 0h, arrivals every 2 s from 17:14:20 to
    // 17:16:20 on 2000-03-21: the type 2 transfer goes from hyperbola to
    // ellipse at about 17:15:24. Every cell has its transfer, and the launch
    // V-infinity runs smoothly through: its second differences stay at the
    // 5e-10 km/s that the rounding of the Julian dates (4e-5 s) makes. On the
    // exact path the cells are the search's evaluations; on the grid path
    // (Battin's series there) they agree with them.
    const DateAxis launch{2451544.5, 1.0, 1};
    const DateAxis arrival{2451624.5 + (17.0 * 3600.0 + 14.0 * 60.0 + 20.0) / SECDAY, 2.0 / SECDAY, 61};
    const PorkchopGrid exact = scanned(make_grid(launch, arrival, 0), true);
    int type1, type2, empty;
    expect_cells_are_search_evaluations(exact, type1, type2, empty);
    EXPECT_EQ(empty, 0);
    const PorkchopGrid grid = scanned(make_grid(launch, arrival, 0), false);
    for (const PorkchopGrid* g : {&exact, &grid}) {
        EXPECT_EQ(g->solved, 61);
        for (std::int32_t j = 1; j + 1 < arrival.count; ++j) {
            const double d2 = g->at(0, j + 1).launch_vinf - 2.0 * g->at(0, j).launch_vinf + g->at(0, j - 1).launch_vinf;
            EXPECT_LT(std::fabs(d2), 2e-9) << j;
        }
    }
    for (std::int32_t j = 0; j < arrival.count; ++j) {
        EXPECT_EQ(grid.at(0, j).type, exact.at(0, j).type) << j;
        EXPECT_NEAR(grid.at(0, j).launch_vinf, exact.at(0, j).launch_vinf, 1e-9 * exact.at(0, j).launch_vinf) << j;
        EXPECT_NEAR(grid.at(0, j).arrival_vinf, exact.at(0, j).arrival_vinf, 1e-9 * exact.at(0, j).arrival_vinf) << j;
    }
}

// The grid path's transfer type is SPCTYP's rule on the same positions,
// ANGVR's angle about the Sun's pole being 0 or more, to the last bit:
// random positions, positions exactly opposite and a few last bits off
// opposite (where atan2 rounds to -pi, which ANGVR reads as +pi), and
// positions whose plane holds the pole.
TEST(PorkchopGridPath, TransferTypeIsTheSearchsRuleToTheBit) {
    const GridFrames f = grid_frames();  // the Sun central on this thread, as SPARC leaves it
    const double* pole = CENBOD.pole;
    std::vector<std::pair<Vec3, Vec3>> pairs;
    std::uint64_t seed = 12345;
    auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
    };
    for (int k = 0; k < 2000; ++k) {
        const Vec3 a = {1.5e8 * next(), 1.5e8 * next(), 3e6 * next()};
        const Vec3 b = {2.3e8 * next(), 2.3e8 * next(), 5e6 * next()};
        pairs.push_back({a, b});
        // Opposite, and a few units in the last place off it.
        Vec3 c = {-a[0] * 1.5, -a[1] * 1.5, -a[2] * 1.5};
        pairs.push_back({a, c});
        for (int bits = 1; bits <= 3; ++bits) {
            Vec3 d = c;
            d[k % 3] = std::nextafter(d[k % 3], bits % 2 ? INFINITY : -INFINITY);
            if (bits == 3) d[(k + 1) % 3] = std::nextafter(d[(k + 1) % 3], INFINITY);
            pairs.push_back({a, d});
        }
        // In the plane of the pole.
        const Vec3 e = {a[0] + 1e7 * pole[0], a[1] + 1e7 * pole[1], a[2] + 1e7 * pole[2]};
        pairs.push_back({a, e});
    }
    int type2 = 0;
    for (const auto& [a, b] : pairs) {
        DateState L{{a[0], a[1], a[2]}, {0.0, 0.0, 0.0}, true}, A{{b[0], b[1], b[2]}, {0.0, 0.0, 0.0}, true};
        PorkchopCell cell;
        if (!grid_cell(cell, L, A, 200.0 * SECDAY, 0, f)) continue;  // no plane: the exact path's cell
        const std::int32_t want = ANGVR(L.r, A.r, "degree", pole) >= 0.0 ? 1 : 2;
        if (cell.type != 0) {
            EXPECT_EQ(cell.type, want);
        }
        type2 += want == 2;
    }
    EXPECT_GT(type2, 1000);
}

TEST(PorkchopScan, FailedCellsWriteNothingAndTheScanGoesOn) {
    // Slot 11 holds no planet: every evaluation ends in the ephemeris's
    // fatal error, which the scan records as an empty cell without a word.
    for (bool exact : {true, false}) {
        PorkchopGrid g = make_grid(LAUNCH_2005, ARRIVAL_2005, 0);
        g.IP[1] = 11;
        testing::internal::CaptureStderr();
        g = scanned(g, exact);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "");
        EXPECT_EQ(g.solved, 0);
        for (const PorkchopCell& c : g.cells) EXPECT_EQ(c.type, 0);
        std::int32_t i, j;
        porkchop_min_c3(i, j, g);
        EXPECT_EQ(i, -1);
        EXPECT_EQ(j, -1);
    }
}

TEST(PorkchopScan, TheCallingThreadKeepsItsCentralBody) {
    CPLANN(2451545.0, 3);  // the Earth, which no transfer evaluation uses
    for (bool exact : {true, false}) {
        const PorkchopGrid g = scanned(make_grid(LAUNCH_2005, ARRIVAL_2005, 0), exact);
        EXPECT_EQ(CENBOD.body, 3);
        EXPECT_GT(g.solved, 0);
    }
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
    for (bool exact : {false, true}) {
        const PorkchopGrid g = scanned(make_grid(LAUNCH_MANY, ARRIVAL_MANY, 0), exact, 3);
        std::int32_t i, j;
        porkchop_min_c3(i, j, g);
        ASSERT_GE(i, 0);
        for (const PorkchopCell& c : g.cells) {
            if (c.type != 0) {
                EXPECT_GE(c.launch_vinf, g.at(i, j).launch_vinf);
            }
        }
        // The scan's own reduction, over the chunks of every worker.
        EXPECT_EQ(g.best_i, i);
        EXPECT_EQ(g.best_j, j);
        EXPECT_EQ(std::memcmp(&g.best, &g.at(i, j), offsetof(PorkchopCell, type)), 0);
    }
    // No transfer anywhere: no best cell.
    const PorkchopGrid none = scanned(make_grid({2453490.5, 1.0, 3}, {2453400.5, 1.0, 3}, 0), false);
    EXPECT_EQ(none.best_i, -1);
    EXPECT_EQ(none.best.type, 0);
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

// --- the table written during the scan ---------------------------------------

TEST(PorkchopCsv, TheScanWritesTheTableOfItsCells) {
    for (bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact" : "grid");
        std::string during;
        PorkchopGrid g = make_grid(LAUNCH_MANY, ARRIVAL_MANY, 0);
        PorkchopOptions opt;
        opt.exact = exact;
        opt.threads = 5;
        opt.csv = [&](std::string_view bytes) {
            during.append(bytes);
            return true;
        };
        EXPECT_TRUE(porkchop_scan(g, opt));
        // The same table formatted afterwards from the cells, on one thread.
        std::string after;
        EXPECT_TRUE(write_porkchop_csv(
            [&](std::string_view bytes) {
                after.append(bytes);
                return true;
            },
            g, 1));
        EXPECT_EQ(during.size(), after.size());
        EXPECT_TRUE(during == after);
        EXPECT_EQ(during.substr(0, porkchop_csv_header().size() + 1), std::string(porkchop_csv_header()) + "\n");
        EXPECT_EQ(std::count(during.begin(), during.end(), '\n'), 1 + 21 * 300);
    }
}

TEST(PorkchopCsv, AScanThatKeepsNoCellsWritesTheSameTable) {
    for (bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact" : "grid");
        std::string kept, streamed;
        PorkchopGrid a = make_grid(LAUNCH_MANY, ARRIVAL_MANY, 0), b = a;
        PorkchopOptions opt;
        opt.exact = exact;
        opt.threads = 4;
        opt.csv = [&](std::string_view bytes) {
            kept.append(bytes);
            return true;
        };
        porkchop_scan(a, opt);
        opt.keep_cells = false;
        opt.csv = [&](std::string_view bytes) {
            streamed.append(bytes);
            return true;
        };
        porkchop_scan(b, opt);
        EXPECT_TRUE(b.cells.empty());
        EXPECT_TRUE(kept == streamed);
        EXPECT_EQ(b.solved, a.solved);
        EXPECT_EQ(b.best_i, a.best_i);
        EXPECT_EQ(b.best_j, a.best_j);
        EXPECT_EQ(std::memcmp(&b.best, &a.best, offsetof(PorkchopCell, type)), 0);
    }
}

TEST(PorkchopCsv, ATableThatNeedsATransferWaitsForOne) {
    struct Case {
        const char* what;
        DateAxis launch, arrival;
        std::int32_t destination;
        bool written;
    } cases[] = {
        {"transfers", LAUNCH_MANY, ARRIVAL_MANY, 4, true},
        // Every evaluation fails (slot 11 holds no planet): no table.
        {"evaluations that all fail", LAUNCH_MANY, ARRIVAL_MANY, 11, false},
        // No arrival after its launch: the table of empty cells.
        {"dates without a transfer", {2453490.5, 1.0, 30}, {2453400.5, 1.0, 40}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string table;
        PorkchopGrid g = make_grid(c.launch, c.arrival, 0);
        g.IP[1] = c.destination;
        PorkchopOptions opt;
        opt.threads = 3;
        opt.csv_needs_a_transfer = true;
        opt.csv = [&](std::string_view bytes) {
            table.append(bytes);
            return true;
        };
        EXPECT_TRUE(porkchop_scan(g, opt));
        EXPECT_EQ(table.empty(), !c.written);
        if (c.written) {
            EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + c.launch.count * c.arrival.count);
        }
    }
}

TEST(PorkchopCsv, AFailingOutputStopsTheTableNotTheScan) {
    const PorkchopGrid want = scanned(make_grid(LAUNCH_MANY, ARRIVAL_MANY, 0), false);
    // Refuses its third piece.
    int pieces = 0;
    std::string got;
    PorkchopGrid g = make_grid(LAUNCH_MANY, ARRIVAL_MANY, 0);
    PorkchopOptions opt;
    opt.threads = 4;
    opt.csv = [&](std::string_view bytes) {
        if (++pieces == 3) return false;
        got.append(bytes);
        return true;
    };
    EXPECT_FALSE(porkchop_scan(g, opt));
    EXPECT_EQ(pieces, 3);  // nothing offered after the refusal
    EXPECT_TRUE(same_cells(g, want));
    // Throws at its second piece: the exception arrives once the scan is over.
    pieces = 0;
    PorkchopGrid h = make_grid(LAUNCH_MANY, ARRIVAL_MANY, 0);
    opt.csv = [&](std::string_view) -> bool {
        if (++pieces == 2) throw std::runtime_error("disk full");
        return true;
    };
    EXPECT_THROW(porkchop_scan(h, opt), std::runtime_error);
    EXPECT_EQ(pieces, 2);
    EXPECT_TRUE(same_cells(h, want));
}

// A stop flag, set here from the table's sink at a chosen piece (the
// header comes before any cell; each later piece is a chunk of rows, handed
// over right after it was computed): the scan ends at the next chunk with
// PorkchopStopped and writes nothing more, unless every chunk had been taken.
TEST(PorkchopScan, AStopFlagEndsTheScanAtTheNextChunk) {
    const PorkchopGrid want = scanned(make_grid(LAUNCH_MANY, ARRIVAL_MANY, 0), false);
    const std::int64_t cells = 21 * 300;
    struct Case {
        const char* what;
        int threads;
        bool exact;
        int stop_at_piece;  // 0: at the last row
        bool stopped;
    } cases[] = {
        {"before any cell, many workers", 4, false, 1, true},
        {"after the first chunk", 1, false, 2, true},
        {"after the first chunk, exact path", 1, true, 2, true},
        {"once every chunk is taken", 1, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> stop{false};
        int pieces = 0;
        std::string table;
        std::int64_t done = -1;
        PorkchopGrid g = make_grid(LAUNCH_MANY, ARRIVAL_MANY, 0);
        PorkchopOptions opt;
        opt.threads = c.threads;
        opt.exact = c.exact;
        opt.stop = &stop;
        opt.progress = [&](std::int64_t d, std::int64_t) { done = d; };
        opt.csv = [&](std::string_view bytes) {
            table.append(bytes);
            if (++pieces == c.stop_at_piece ||
                (c.stop_at_piece == 0 && std::count(table.begin(), table.end(), '\n') == 1 + cells))
                stop.store(true);
            return true;
        };
        bool threw = false;
        try {
            porkchop_scan(g, opt);
        } catch (const PorkchopStopped&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.stopped);
        if (!c.stopped) {
            EXPECT_TRUE(same_cells(g, want));
            EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + cells);
            EXPECT_EQ(done, cells);
            continue;
        }
        EXPECT_EQ(pieces, c.stop_at_piece);  // nothing written after the stop
        EXPECT_LT(done, cells);
        EXPECT_LT(g.solved, want.solved);
        // The rows written are those of the computed cells, which are the
        // whole scan's (on the exact path, the search's evaluations).
        const std::int64_t rows = std::count(table.begin(), table.end(), '\n') - 1;
        if (c.stop_at_piece == 1) {
            EXPECT_EQ(rows, 0);
        } else {
            EXPECT_GT(rows, 0);
            EXPECT_LT(rows, cells / 8);  // one chunk of the 16 of a worker
        }
        for (std::int64_t k = 0; k < rows; ++k) {
            const SearchEvaluation r = search_evaluation(g.launch.at(static_cast<std::int32_t>(k / 300)),
                                                         g.arrival.at(static_cast<std::int32_t>(k % 300)), g.IP, 0);
            const PorkchopCell& cell = g.cells[static_cast<std::size_t>(k)];
            ASSERT_EQ(cell.type, r.ok ? r.type : 0) << k;
            if (c.exact && r.ok) {
                EXPECT_EQ(std::memcmp(cell.vinf, r.V, sizeof r.V), 0) << k;
            } else if (!c.exact) {
                EXPECT_EQ(std::memcmp(&cell, &want.cells[static_cast<std::size_t>(k)], offsetof(PorkchopCell, type)), 0)
                    << k;
            }
        }
    }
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
    // (IAU 1976). Declination and right ascension from that rotation, for
    // the exact cell and the grid path's.
    PorkchopCell exact;
    ASSERT_TRUE(porkchop_cell(exact, 2453590.5, 2453783.5, EARTH_MARS, 0));
    const PorkchopGrid g = scanned(make_grid({2453590.5, 1.0, 1}, {2453783.5, 1.0, 1}, 0), false);
    for (const PorkchopCell& c : {exact, g.cells[0]}) {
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
