// Porkchop atlases: every layer against the date search's own evaluation
// with NREV = -k and +k, matched by semi-major axis; the branches ordered by
// it; a one-layer atlas is the plain scan; the angle behind the 180-degree
// flag; the reductions (envelope, best cells, launch period) on a small
// fixture whose answers are known; the refusals before any work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bodies/ephemeris.hpp"
#include "diag/errout.hpp"
#include "grid/atlas.hpp"
#include "grid/atlas_search.hpp"
#include "grid/grid_cell.hpp"
#include "grid/porkchop.hpp"
#include "grid/porkchop_csv.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "mechanics/lambert_grid.hpp"
#include "search/transfer.hpp"

namespace zelk {
namespace {

constexpr std::int32_t EARTH_VENUS[2] = {3, 2};
constexpr std::int32_t EARTH_MARS[2] = {3, 4};

// Launch 2005-09-01 every 12 days, arrival 2007-01-01 every 12 days to
// 2008-04: flights of 480 to 960 days, where Earth-to-Venus transfers of one
// and of two revolutions have both their solutions in most cells.
const DateAxis LAUNCH_EV{2453614.5, 12.0, 11};
const DateAxis ARRIVAL_EV{2454101.5, 12.0, 40};

PorkchopAtlas make_atlas(const DateAxis& launch, const DateAxis& arrival, std::vector<AtlasLayer> layers,
                         const std::int32_t IP[2] = EARTH_VENUS, std::int32_t nrev = 0) {
    PorkchopAtlas a;
    a.launch = launch;
    a.arrival = arrival;
    a.IP[0] = IP[0];
    a.IP[1] = IP[1];
    a.nrev = nrev;
    a.layers = std::move(layers);
    return a;
}

PorkchopAtlas scanned(PorkchopAtlas a, bool exact = false, int threads = 0) {
    AtlasScanOptions opt;
    opt.exact = exact;
    opt.threads = threads;
    atlas_scan(a, opt);
    return a;
}

// The date search's evaluation (C3MIN's): SPARC with type 0, SPCTYP's type,
// SPARC with it; the fitted orbit's semi-major axis.
struct Search {
    bool ok = false;
    std::int32_t type = 0;
    double V[6] = {};
    double a = 0.0;
};

Search search(double launch, double arrival, const std::int32_t IP[2], std::int32_t nrev) {
    QuietErrors quiet;
    Search r;
    const double X[2] = {launch, arrival};
    try {
        SPARC(r.V, X, IP, nrev, 0);
        SPCTYP(r.type);
        SPARC(r.V, X, IP, nrev, r.type);
        r.a = CURORB.a;
        r.ok = true;
    } catch (const Fatal&) {
        r.ok = false;
    }
    return r;
}

// The semi-major axis of a cell's transfer from its launch state: the
// planet's position and velocity plus the launch V-infinity (vis-viva).
double semi_major_axis(const PorkchopCell& c, double launch, int planet, double mu) {
    double s[6];
    PLSTT(s, launch, planet);
    const double r = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    double v2 = 0.0;
    for (int k = 0; k < 3; ++k) v2 += (s[k + 3] + c.vinf[k]) * (s[k + 3] + c.vinf[k]);
    return 1.0 / (2.0 / r - v2 / mu);
}

double vinf_difference(const PorkchopCell& c, const double V[6]) {
    double d = 0.0;
    for (int end = 0; end < 2; ++end) {
        const double* v = V + 3 * end;
        const double scale = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(c.vinf[3 * end + k] - v[k]) / scale);
    }
    return d;
}

// Angle between the planets' positions at the dates, degrees (acos of the
// normalised dot product).
double position_angle(double launch, double arrival, const std::int32_t IP[2]) {
    double r1[3], r2[3];
    PLPOS(r1, launch, IP[0]);
    PLPOS(r2, arrival, IP[1]);
    const double c =
        (r1[0] * r2[0] + r1[1] * r2[1] + r1[2] * r2[2]) /
        std::sqrt((r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]) * (r2[0] * r2[0] + r2[1] * r2[1] + r2[2] * r2[2]));
    return std::acos(std::clamp(c, -1.0, 1.0)) * RADDEG;
}

// Within a part in 1e6 of the least time of revs revolutions the two
// solvers may disagree on whether there is a transfer at all.
bool near_least_time(double launch, double arrival, const std::int32_t IP[2], int revs, int type, double mu) {
    double r1[3], r2[3];
    PLPOS(r1, launch, IP[0]);
    PLPOS(r2, arrival, IP[1]);
    const Vec3 a = {r1[0], r1[1], r1[2]}, b = {r2[0], r2[1], r2[2]};
    const LambertWay way = type == 2 ? LambertWay::Long : LambertWay::Short;
    const double tof = (arrival - launch) * SECDAY;
    return lambert_way(a, b, tof * (1.0 - 1e-6), mu, revs, 1, way).ok !=
           lambert_way(a, b, tof * (1.0 + 1e-6), mu, revs, 1, way).ok;
}

TEST(PorkchopAtlas, LayersAreTheSearchsEvaluationsWithNrevMinusAndPlusK) {
    const double mu = grid_frames().mu;
    const PorkchopAtlas g = scanned(make_atlas(LAUNCH_EV, ARRIVAL_EV, atlas_layers(2)));
    const PorkchopAtlas e = scanned(make_atlas(LAUNCH_EV, ARRIVAL_EV, atlas_layers(2)), true, 3);
    ASSERT_EQ(g.layers.size(), 5u);
    // Where a data file's NREV flies each layer's own transfer.
    std::vector<std::vector<std::uint8_t>> reach, reach_exact;
    for (int l = 0; l < 5; ++l) {
        reach.push_back(layer_search_reaches(g, l, false));
        reach_exact.push_back(layer_search_reaches(e, l, true));
        EXPECT_EQ(layer_nrev(g, l), l == 0 ? 0 : l % 2 ? -(l + 1) / 2 : l / 2);
    }
    int both[3] = {0, 0, 0}, plus_on_branch2[3] = {0, 0, 0}, compared = 0;
    double worst_v = 0.0, worst_a = 0.0;
    for (std::int32_t i = 0; i < g.launch.count; ++i) {
        for (std::int32_t j = 0; j < g.arrival.count; ++j) {
            SCOPED_TRACE("cell " + std::to_string(i) + ", " + std::to_string(j));
            const std::int64_t k = static_cast<std::int64_t>(i) * g.arrival.count + j;
            const double l = g.launch.at(i), r = g.arrival.at(j);
            const double theta = position_angle(l, r, g.IP);
            const bool plane = theta > 0.01 && theta < 179.99;
            // Zero revolutions.
            const Search s0 = search(l, r, g.IP, 0);
            ASSERT_TRUE(s0.ok);
            EXPECT_EQ(g.cell(0, k).type, s0.type);
            if (plane) worst_v = std::max(worst_v, vinf_difference(g.cell(0, k), s0.V));
            EXPECT_EQ(std::memcmp(e.cell(0, k).vinf, s0.V, sizeof s0.V), 0);
            for (int l = 0; l < 5; ++l) {
                const std::size_t u = static_cast<std::size_t>(l);
                EXPECT_EQ(reach_exact[u][static_cast<std::size_t>(k)], e.cell(l, k).type != 0);
                if (l % 2 == 1 || l == 0) {
                    EXPECT_EQ(reach[u][static_cast<std::size_t>(k)], g.cell(l, k).type != 0);
                }
            }
            for (int revs = 1; revs <= 2; ++revs) {
                const int l1 = 2 * revs - 1, l2 = 2 * revs;  // layers revs:1 and revs:2
                ASSERT_EQ(g.layers[static_cast<std::size_t>(l1)], (AtlasLayer{revs, 1}));
                ASSERT_EQ(g.layers[static_cast<std::size_t>(l2)], (AtlasLayer{revs, 2}));
                const PorkchopCell &c1 = g.cell(l1, k), &c2 = g.cell(l2, k);
                const Search minus = search(l, r, g.IP, -revs), plus = search(l, r, g.IP, revs);
                // The exact atlas is the search's evaluation itself: NREV =
                // -k for branch 1, +k for branch 2 where it reaches the
                // larger semi-major axis.
                EXPECT_EQ(e.cell(l1, k).type != 0, minus.ok);
                if (minus.ok) {
                    EXPECT_EQ(std::memcmp(e.cell(l1, k).vinf, minus.V, sizeof minus.V), 0);
                }
                const bool plus_larger = plus.ok && minus.ok && plus.a > minus.a * (1.0 + 1e-9);
                EXPECT_EQ(e.cell(l2, k).type != 0, plus_larger);
                if (plus_larger) {
                    EXPECT_EQ(std::memcmp(e.cell(l2, k).vinf, plus.V, sizeof plus.V), 0);
                }

                if (!plane || near_least_time(l, r, g.IP, revs, s0.type, mu)) continue;
                // Both solutions exist or neither does, as for the search.
                ASSERT_EQ(c1.type != 0, minus.ok);
                ASSERT_EQ(c2.type != 0, minus.ok);
                ASSERT_EQ(plus.ok, minus.ok);
                if (!minus.ok) continue;
                ++both[revs];
                ++compared;
                EXPECT_EQ(c1.type, s0.type);
                EXPECT_EQ(c2.type, s0.type);
                const double a1 = semi_major_axis(c1, l, g.IP[0], mu), a2 = semi_major_axis(c2, l, g.IP[0], mu);
                // The branch order: 1 the smaller semi-major axis.
                EXPECT_LT(a1, a2);
                // NREV = -k finds branch 1; +k whichever its a says.
                worst_a = std::max(worst_a, std::fabs(a1 - minus.a) / minus.a);
                worst_v = std::max(worst_v, vinf_difference(c1, minus.V));
                const bool on2 = std::fabs(a2 - plus.a) < std::fabs(a1 - plus.a);
                plus_on_branch2[revs] += on2;
                EXPECT_EQ(reach[static_cast<std::size_t>(l2)][static_cast<std::size_t>(k)], on2 ? 1 : 0);
                worst_a = std::max(worst_a, std::fabs((on2 ? a2 : a1) - plus.a) / plus.a);
                worst_v = std::max(worst_v, vinf_difference(on2 ? c2 : c1, plus.V));
            }
        }
    }
    EXPECT_LT(worst_a, 1e-9);
    EXPECT_LT(worst_v, 1e-9);
    // The grid holds both solutions of both revolution counts in many cells,
    // and the search's NREV = +k reaches branch 2 in some.
    EXPECT_GT(both[1], 150);
    EXPECT_GT(both[2], 100);
    EXPECT_GT(plus_on_branch2[1], 0);
    EXPECT_GT(plus_on_branch2[2], 0);
    std::cout << compared << " cells and revolution counts compared (" << both[1] << " with one, " << both[2]
              << " with two); NREV = +k on branch 2 in " << plus_on_branch2[1] << " and " << plus_on_branch2[2]
              << "; largest difference " << worst_a << " in a, " << worst_v << " in V-infinity\n";
}

bool same_cell(const PorkchopCell& x, const PorkchopCell& y) {
    return std::memcmp(&x, &y, offsetof(PorkchopCell, type)) == 0 && x.type == y.type;
}

// A layer of revolutions skips the cells where fewer revolutions were below
// their least time: whatever the order and company of the layers, on either
// kernel, each layer's cells are those of the layer scanned alone.
TEST(PorkchopAtlas, ALayersCellsDoNotDependOnTheOtherLayers) {
    const char* before = std::getenv("ZELK_SCALAR");
    const std::string saved = before ? before : "";
    std::vector<AtlasLayer> up = {{0, 0}};
    for (int k = 1; k <= 5; ++k) up.push_back({k, 1}), up.push_back({k, 2});
    up.push_back(nrev_layer(2));
    std::vector<AtlasLayer> down(up.rbegin(), up.rend());
    for (const char* scalar : {"0", "1"}) {
        setenv("ZELK_SCALAR", scalar, 1);
        SCOPED_TRACE(std::string("ZELK_SCALAR=") + scalar);
        const PorkchopAtlas a = scanned(make_atlas(LAUNCH_EV, ARRIVAL_EV, up, EARTH_VENUS, 2), false, 3);
        const PorkchopAtlas b = scanned(make_atlas(LAUNCH_EV, ARRIVAL_EV, down, EARTH_VENUS, 2), false, 2);
        const std::size_t L = up.size(), n = static_cast<std::size_t>(a.cell_count());
        int lower_only = 0;  // cells with a transfer of k revolutions but none of k + 2
        for (std::size_t l = 0; l < L; ++l) {
            const PorkchopAtlas alone =
                scanned(make_atlas(LAUNCH_EV, ARRIVAL_EV, {up[l]}, EARTH_VENUS, 2), false, 1);
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_TRUE(same_cell(a.cells[l][k], alone.cells[0][k])) << "layer " << l << " cell " << k;
                ASSERT_TRUE(same_cell(b.cells[L - 1 - l][k], alone.cells[0][k])) << "layer " << l << " cell " << k;
                if (l >= 1 && l + 4 < L - 1)
                    lower_only += a.cells[l][k].type != 0 && a.cells[l + 4][k].type == 0;
            }
        }
        EXPECT_GT(lower_only, 20);
    }
    if (before) setenv("ZELK_SCALAR", saved.c_str(), 1);
    else unsetenv("ZELK_SCALAR");
}

// The scan of a data file's NREV as an atlas of one layer: the cells and the
// plain table of porkchop_scan, to the byte, on either path.
TEST(PorkchopAtlas, OneLayerOfTheDataFilesNrevIsThePlainScan) {
    const DateAxis launch{2453490.5, 7.5, 21}, arrival{2453583.5, 12.5, 60};
    for (std::int32_t nrev : {0, -1, 1}) {
        for (bool exact : {false, true}) {
            SCOPED_TRACE("NREV " + std::to_string(nrev) + (exact ? ", exact" : ", grid"));
            PorkchopGrid grid;
            grid.launch = launch;
            grid.arrival = arrival;
            grid.IP[0] = EARTH_MARS[0];
            grid.IP[1] = EARTH_MARS[1];
            grid.nrev = nrev;
            std::string plain, atlas_table;
            PorkchopOptions po;
            po.exact = exact;
            po.threads = 3;
            po.csv = [&](std::string_view b) {
                plain.append(b);
                return true;
            };
            porkchop_scan(grid, po);
            PorkchopAtlas a = make_atlas(launch, arrival, {nrev_layer(nrev)}, EARTH_MARS, nrev);
            AtlasScanOptions ao;
            ao.exact = exact;
            ao.threads = 4;
            ao.plain_csv = true;
            ao.csv = [&](std::string_view b) {
                atlas_table.append(b);
                return true;
            };
            atlas_scan(a, ao);
            EXPECT_TRUE(plain == atlas_table);
            EXPECT_EQ(a.solved, grid.solved);
            int empty = 0;
            for (std::size_t k = 0; k < grid.cells.size(); ++k) {
                EXPECT_TRUE(same_cell(a.cells[0][k], grid.cells[k])) << k;
                empty += grid.cells[k].type == 0;
                if (nrev > 0) {
                    EXPECT_EQ(a.branch(0, static_cast<std::int64_t>(k)) != 0, grid.cells[k].type != 0);
                }
            }
            EXPECT_GT(empty, 0);
            EXPECT_GT(grid.solved, 0);
        }
    }
}

// The angle behind near_180 is the angle between the two positions; the
// flag follows the ridge's width; the ridge lies where the transfer type
// changes.
TEST(PorkchopAtlas, TheRidgeFlagIsTheAngleBetweenThePositions) {
    const DateAxis launch{2453490.5, 2.0, 81}, arrival{2453690.5, 2.0, 201};  // the 2005 Earth-Mars window
    PorkchopAtlas a = scanned(make_atlas(launch, arrival, atlas_layers(0), EARTH_MARS));
    int flagged = 0, flagged_wide = 0, beside_other_type = 0;
    for (std::int32_t i = 0; i < a.launch.count; ++i) {
        for (std::int32_t j = 0; j < a.arrival.count; ++j) {
            const std::int64_t k = static_cast<std::int64_t>(i) * a.arrival.count + j;
            const double want = position_angle(a.launch.at(i), a.arrival.at(j), EARTH_MARS);
            ASSERT_NEAR(a.angle[static_cast<std::size_t>(k)], want, 1e-6);
            if (std::fabs(want - (180.0 - a.ridge_deg)) < 1e-5) continue;
            EXPECT_EQ(a.near_180(k), want >= 180.0 - a.ridge_deg) << i << ", " << j;
            if (!a.near_180(k)) continue;
            ++flagged;
            if (j + 1 < a.arrival.count && a.cell(0, k + 1).type != a.cell(0, k).type) ++beside_other_type;
        }
    }
    a.ridge_deg = 6.0;
    for (std::int64_t k = 0; k < a.cell_count(); ++k) flagged_wide += a.near_180(k);
    EXPECT_GT(flagged, 50);
    EXPECT_GT(flagged_wide, 2 * flagged - 50);  // the band about doubles with its width
    EXPECT_GT(beside_other_type, 10);           // the type changes on the ridge
    EXPECT_EQ(ATLAS_DEFAULT_RIDGE_DEG, 3.0);
}

// --- reductions over a fixture -----------------------------------------------

// A cell with a transfer of the given speeds (along x, so that the total is
// their sum) and launch declination.
PorkchopCell fixture_cell(double launch_vinf, double arrival_vinf, double dla = 0.0) {
    PorkchopCell c = PorkchopCell::empty();
    c.vinf[0] = launch_vinf;
    c.vinf[1] = c.vinf[2] = 0.0;
    c.vinf[3] = arrival_vinf;
    c.vinf[4] = c.vinf[5] = 0.0;
    c.launch_vinf = launch_vinf;
    c.arrival_vinf = arrival_vinf;
    c.dla_b1950 = c.dla_j2000 = dla;
    c.rla_b1950 = c.rla_j2000 = 10.0;
    c.type = 1;
    return c;
}

// Five launch dates two days apart, three arrival dates, layers 0:0 and
// 1:1; cells set one by one, the rest empty.
PorkchopAtlas fixture() {
    PorkchopAtlas a = make_atlas({2453600.5, 2.0, 5}, {2453800.5, 10.0, 3}, {{0, 0}, {1, 1}});
    a.cells.assign(2, std::vector<PorkchopCell>(15, PorkchopCell::empty()));
    a.angle.assign(15, 90.0);
    return a;
}

void put(PorkchopAtlas& a, int layer, std::int32_t i, std::int32_t j, const PorkchopCell& c) {
    a.cells[static_cast<std::size_t>(layer)][static_cast<std::size_t>(i * 3 + j)] = c;
}

TEST(PorkchopAtlasReductions, ConstraintsHoldWithTheirBoundsIncluded) {
    const PorkchopCell c = fixture_cell(4.0, 3.0, 28.5);  // C3 16
    using F = AtlasFailure;
    struct Case {
        const char* what;
        AtlasConstraints k;
        double tof;
        F why;  // the first constraint broken (None: feasible)
    } cases[] = {
        {"none", {}, 200.0, F::None},
        {"C3 at its cap", {16.0, {}, {}, {}}, 200.0, F::None},
        {"C3 above its cap", {15.999, {}, {}, {}}, 200.0, F::MaxC3},
        {"declination at the band's edge", {{}, AtlasBounds{-28.5, 28.5}, {}, {}}, 200.0, F::None},
        {"declination outside the band", {{}, AtlasBounds{-28.5, 28.4}, {}, {}}, 200.0, F::Dla},
        {"arrival V-infinity at its cap", {{}, {}, 3.0, {}}, 200.0, F::None},
        {"arrival V-infinity above its cap", {{}, {}, 2.9, {}}, 200.0, F::MaxArrivalVinf},
        {"time of flight in the range", {{}, {}, {}, AtlasBounds{200.0, 300.0}}, 200.0, F::None},
        {"time of flight below the range", {{}, {}, {}, AtlasBounds{200.5, 300.0}}, 200.0, F::Tof},
        {"every one met", {16.0, AtlasBounds{0.0, 30.0}, 3.5, AtlasBounds{100.0, 200.0}}, 200.0, F::None},
        {"one of four missed", {16.0, AtlasBounds{0.0, 30.0}, 3.5, AtlasBounds{100.0, 199.0}}, 200.0, F::Tof},
        // Several broken: the first in the order C3, declination, V-infinity, time.
        {"all four missed", {15.0, AtlasBounds{0.0, 20.0}, 2.0, AtlasBounds{0.0, 100.0}}, 200.0, F::MaxC3},
        {"the last three missed", {16.0, AtlasBounds{0.0, 20.0}, 2.0, AtlasBounds{0.0, 100.0}}, 200.0, F::Dla},
        {"the last two missed", {16.0, AtlasBounds{0.0, 30.0}, 2.0, AtlasBounds{0.0, 100.0}}, 200.0, F::MaxArrivalVinf},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(meets_constraints(c, t.tof, t.k), t.why == F::None);
        EXPECT_EQ(failed_constraint(c, t.tof, t.k), t.why);
    }
    // No transfer is never feasible.
    EXPECT_FALSE(meets_constraints(PorkchopCell::empty(), 200.0, {}));
    EXPECT_EQ(failed_constraint(PorkchopCell::empty(), 200.0, {16.0, {}, {}, {}}), F::NoTransfer);
}

TEST(PorkchopAtlasReductions, TheEnvelopeTakesTheBestFeasibleLayer) {
    PorkchopAtlas a = fixture();
    put(a, 0, 0, 0, fixture_cell(3.0, 9.0));
    put(a, 1, 0, 0, fixture_cell(4.0, 2.0));  // worse C3, better arrival
    put(a, 0, 0, 1, fixture_cell(5.0, 1.0));
    put(a, 1, 0, 1, fixture_cell(5.0, 1.0));        // a tie: the first layer
    put(a, 0, 0, 2, fixture_cell(2.0, 1.0, 40.0));  // cheaper but out of the band
    put(a, 1, 0, 2, fixture_cell(6.0, 1.0, 10.0));
    put(a, 1, 1, 0, fixture_cell(3.0, 3.0, 50.0));  // the only layer, infeasible
    const AtlasEnvelope launch = atlas_envelope(a, AtlasObjective::Launch);
    const AtlasEnvelope arrival = atlas_envelope(a, AtlasObjective::Arrival);
    EXPECT_EQ(launch.layer[0], 0);
    EXPECT_EQ(arrival.layer[0], 1);
    EXPECT_EQ(launch.layer[1], 0);
    EXPECT_EQ(launch.layer[2], 0);  // no constraint yet: the cheaper
    a.constraints.dla = AtlasBounds{-30.0, 30.0};
    const AtlasEnvelope banded = atlas_envelope(a, AtlasObjective::Launch);
    EXPECT_EQ(banded.layer[2], 1);
    EXPECT_EQ(banded.feasible[2], 1);
    EXPECT_EQ(banded.layer[3], 1);  // drawn from the only layer, but infeasible
    EXPECT_EQ(banded.feasible[3], 0);
    EXPECT_EQ(banded.layer[4], -1);  // no transfer
    // Total: sqrt(v2.v2) + sqrt(v1.v1).
    EXPECT_EQ(atlas_envelope(a, AtlasObjective::Total).layer[0], 1);
    EXPECT_EQ(objective_value(fixture_cell(3.0, 9.0), AtlasObjective::Total), 12.0);
}

TEST(PorkchopAtlasReductions, BestCellsPerLayerAndOverallTieToTheFirst) {
    PorkchopAtlas a = fixture();
    put(a, 1, 0, 2, fixture_cell(2.0, 5.0));
    put(a, 0, 1, 0, fixture_cell(2.0, 4.0));  // ties on C3 with layer 1 at (0, 2): later
    put(a, 0, 3, 1, fixture_cell(1.5, 6.0, 45.0));
    put(a, 1, 4, 2, fixture_cell(3.0, 0.5));
    a.constraints.dla = AtlasBounds{-30.0, 30.0};
    const AtlasSummary s = atlas_summary(a, AtlasObjective::Arrival);
    ASSERT_EQ(s.layers.size(), 2u);
    EXPECT_EQ(s.layers[0].solved, 2);
    EXPECT_EQ(s.layers[0].feasible, 1);
    EXPECT_EQ(s.layers[1].solved, 2);
    EXPECT_EQ(s.feasible, 3);
    EXPECT_EQ(s.layers[0].least_c3.i, 1);
    EXPECT_EQ(s.layers[1].least_c3.i, 0);
    EXPECT_EQ(s.layers[1].least_c3.j, 2);
    // Overall least C3 2.0 twice: launch date 0 before launch date 1.
    EXPECT_EQ(s.least_c3.layer, 1);
    EXPECT_EQ(s.least_c3.i, 0);
    EXPECT_EQ(s.best.layer, 1);  // least arrival V-infinity, 0.5
    EXPECT_EQ(s.best.i, 4);
    EXPECT_EQ(s.layers[0].best.i, 1);
}

TEST(PorkchopAtlasReductions, TheLaunchPeriodIsTheLongestRunOfFeasibleLaunchDates) {
    PorkchopAtlas a = fixture();
    // Launch dates 0 and 1 feasible, 2 not (out of the band), 3 and 4
    // feasible: two runs of two, the first one kept.
    put(a, 0, 0, 0, fixture_cell(3.0, 2.0));
    put(a, 1, 0, 1, fixture_cell(2.5, 2.0));  // the least of launch date 0
    put(a, 0, 1, 2, fixture_cell(4.0, 1.0));
    put(a, 0, 2, 0, fixture_cell(1.0, 1.0, 60.0));
    put(a, 1, 3, 0, fixture_cell(3.5, 1.0));
    put(a, 0, 4, 1, fixture_cell(2.0, 3.0));
    put(a, 1, 4, 1, fixture_cell(2.0, 3.0));  // a tie: the first layer
    a.constraints.dla = AtlasBounds{-30.0, 30.0};
    LaunchPeriod p = launch_period(a, AtlasObjective::Launch);
    ASSERT_EQ(p.by_launch.size(), 5u);
    EXPECT_EQ(p.by_launch[0].layer, 1);
    EXPECT_EQ(p.by_launch[0].j, 1);
    EXPECT_FALSE(p.by_launch[2].found());
    EXPECT_EQ(p.by_launch[4].layer, 0);
    EXPECT_EQ(p.first, 0);
    EXPECT_EQ(p.last, 4);
    EXPECT_EQ(p.run_first, 0);
    EXPECT_EQ(p.run_last, 1);
    EXPECT_EQ(p.run_dates(), 2);
    EXPECT_EQ(p.run_days, 4.0);     // two dates two days apart
    EXPECT_EQ(p.run_max_c3, 16.0);  // launch date 1: 4 km/s
    // Launch date 2 in the band: one run of five.
    a.constraints.dla = AtlasBounds{-90.0, 90.0};
    p = launch_period(a, AtlasObjective::Launch);
    EXPECT_EQ(p.run_first, 0);
    EXPECT_EQ(p.run_last, 4);
    EXPECT_EQ(p.run_days, 10.0);
    EXPECT_EQ(p.run_max_c3, 16.0);
    // Nothing feasible: no period.
    a.constraints.max_c3 = 0.5;
    p = launch_period(a, AtlasObjective::Launch);
    EXPECT_EQ(p.first, -1);
    EXPECT_EQ(p.run_dates(), 0);
    EXPECT_TRUE(std::isnan(p.run_max_c3));
    // The table: a row for every launch date, empty fields where none.
    const std::string table = launch_period_csv(a, p);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6);
    EXPECT_EQ(table.substr(0, launch_period_csv_header().size()), launch_period_csv_header());
    EXPECT_NE(table.find("\n2453600.5,2005-08-18T00:00:00,,,,,,,,,,,,,,,,\n"), std::string::npos);
}

// An atlas large enough for the reductions to run on several threads: their
// answers are those of one direct pass over the cells in order.
TEST(PorkchopAtlas, TheReductionsOfALargeAtlasAreThoseOfOneDirectPass) {
    PorkchopAtlas a = make_atlas({2453614.5, 0.5, 300}, {2453736.5, 3.0, 300}, atlas_layers(1));
    a.constraints.max_c3 = 40.0;
    a.constraints.dla = AtlasBounds{-28.5, 28.5};
    a = scanned(a);
    ASSERT_GE(a.cell_count() * 3, std::int64_t{1} << 18);
    const std::int64_t m = a.arrival.count;
    for (AtlasObjective o : {AtlasObjective::Launch, AtlasObjective::Total}) {
        const AtlasSummary s = atlas_summary(a, o);
        const LaunchPeriod p = launch_period(a, o);
        const AtlasEnvelope e = atlas_envelope(a, o);
        std::vector<std::int64_t> solved(3, 0), feasible(3, 0);
        std::vector<AtlasPick> least(3), best(3), period(static_cast<std::size_t>(a.launch.count));
        AtlasPick all_least, all_best;
        auto value = [&](const AtlasPick& q, bool c3) {
            const PorkchopCell& c = a.cell(q.layer, q.i * m + q.j);
            return c3 ? c.launch_vinf : objective_value(c, o);
        };
        for (std::int64_t k = 0; k < a.cell_count(); ++k) {
            int env = -1;
            for (int l = 0; l < 3; ++l) {
                const PorkchopCell& c = a.cell(l, k);
                if (c.type == 0) continue;
                ++solved[static_cast<std::size_t>(l)];
                if (!a.feasible(l, k)) continue;
                ++feasible[static_cast<std::size_t>(l)];
                const AtlasPick q{l, static_cast<std::int32_t>(k / m), static_cast<std::int32_t>(k % m)};
                auto take = [&](AtlasPick& into, bool c3) {
                    if (!into.found() || value(q, c3) < value(into, c3)) into = q;
                };
                take(least[static_cast<std::size_t>(l)], true);
                take(best[static_cast<std::size_t>(l)], false);
                take(all_least, true);
                take(all_best, false);
                take(period[static_cast<std::size_t>(q.i)], false);
                if (env < 0 || objective_value(c, o) < objective_value(a.cell(env, k), o)) env = l;
            }
            if (env >= 0) {
                EXPECT_EQ(e.layer[static_cast<std::size_t>(k)], env) << k;
            }
        }
        auto same = [](const AtlasPick& x, const AtlasPick& y) {
            return x.layer == y.layer && x.i == y.i && x.j == y.j;
        };
        for (int l = 0; l < 3; ++l) {
            EXPECT_EQ(s.layers[static_cast<std::size_t>(l)].solved, solved[static_cast<std::size_t>(l)]);
            EXPECT_EQ(s.layers[static_cast<std::size_t>(l)].feasible, feasible[static_cast<std::size_t>(l)]);
            EXPECT_TRUE(same(s.layers[static_cast<std::size_t>(l)].least_c3, least[static_cast<std::size_t>(l)]));
            EXPECT_TRUE(same(s.layers[static_cast<std::size_t>(l)].best, best[static_cast<std::size_t>(l)]));
        }
        EXPECT_TRUE(same(s.least_c3, all_least));
        EXPECT_TRUE(same(s.best, all_best));
        int found = 0;
        for (std::size_t i = 0; i < period.size(); ++i) {
            EXPECT_TRUE(same(p.by_launch[i], period[i])) << i;
            found += period[i].found();
        }
        EXPECT_GT(found, 10);
        EXPECT_GT(feasible[1], 0);
    }
}

// A stop flag, set from the table's sink at a chosen piece (the header, then
// chunks of rows as they are computed): the scan ends at the next chunk with
// PorkchopStopped, writes nothing more and counts only what it computed; a
// flag set once every chunk is taken changes nothing.
TEST(PorkchopAtlas, AStopFlagEndsTheScanAtTheNextChunk) {
    const DateAxis launch{2453614.5, 0.5, 40}, arrival{2453736.5, 3.0, 300};
    PorkchopAtlas want = make_atlas(launch, arrival, atlas_layers(1));
    std::string want_table;
    AtlasScanOptions plain;
    plain.csv = [&](std::string_view bytes) {
        want_table.append(bytes);
        return true;
    };
    atlas_scan(want, plain);
    const std::int64_t cells = 40 * 300;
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
        PorkchopAtlas a = make_atlas(launch, arrival, atlas_layers(1));
        AtlasScanOptions opt;
        opt.threads = c.threads;
        opt.exact = c.exact;
        opt.stop = &stop;
        opt.progress = [&](std::int64_t d, std::int64_t) { done = d; };
        opt.csv = [&](std::string_view bytes) {
            table.append(bytes);
            if (++pieces == c.stop_at_piece || (c.stop_at_piece == 0 && table.size() == want_table.size()))
                stop.store(true);
            return true;
        };
        bool threw = false;
        try {
            atlas_scan(a, opt);
        } catch (const PorkchopStopped&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.stopped);
        if (!c.stopped) {
            EXPECT_TRUE(table == want_table);
            EXPECT_EQ(a.solved, want.solved);
            EXPECT_EQ(a.rows, want.rows);
            EXPECT_EQ(done, cells);
            continue;
        }
        EXPECT_EQ(pieces, c.stop_at_piece);  // nothing written after the stop
        EXPECT_LT(done, cells);
        EXPECT_LT(a.solved, want.solved);
        const std::int64_t rows = std::count(table.begin(), table.end(), '\n') - 1;
        if (c.stop_at_piece == 1) {
            EXPECT_EQ(rows, 0);
            EXPECT_EQ(a.rows, 0);
        } else {
            EXPECT_GT(rows, 0);
            EXPECT_LT(rows, want.rows / 4);
            EXPECT_LT(a.rows, want.rows / 4);
            // The rows of the computed cells are the whole scan's.
            if (!c.exact) {
                EXPECT_EQ(want_table.compare(0, table.size(), table), 0);
            }
        }
    }
}

TEST(PorkchopAtlas, BadAtlasesAreRefusedBeforeAnyWork) {
    const DateAxis launch{2453490.5, 10.0, 5}, arrival{2453690.5, 10.0, 5};
    struct Case {
        const char* what;
        std::vector<AtlasLayer> layers;
        AtlasConstraints constraints;
        double ridge;
        bool plain;
    } cases[] = {
        {"no layers", {}, {}, 3.0, false},
        {"branch 1 of zero revolutions", {{0, 1}}, {}, 3.0, false},
        {"branch 3", {{1, 3}}, {}, 3.0, false},
        {"too many revolutions", {{ATLAS_MAX_REVS + 1, 1}}, {}, 3.0, false},
        {"the search's branch of another NREV", {{2, SEARCH_BRANCH}}, {}, 3.0, false},
        {"a negative C3 cap", {{0, 0}}, {-1.0, {}, {}, {}}, 3.0, false},
        {"MIN above MAX", {{0, 0}}, {{}, AtlasBounds{10.0, -10.0}, {}, {}}, 3.0, false},
        {"a declination beyond the pole", {{0, 0}}, {{}, AtlasBounds{-91.0, 0.0}, {}, {}}, 3.0, false},
        {"a negative time of flight", {{0, 0}}, {{}, {}, {}, AtlasBounds{-1.0, 10.0}}, 3.0, false},
        {"a ridge beyond 90 degrees", {{0, 0}}, {}, 91.0, false},
        {"a plain table of two layers", atlas_layers(1), {}, 3.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PorkchopAtlas a = make_atlas(launch, arrival, c.layers, EARTH_MARS, 1);
        a.constraints = c.constraints;
        a.ridge_deg = c.ridge;
        AtlasScanOptions opt;
        opt.plain_csv = c.plain;
        EXPECT_THROW(atlas_scan(a, opt), InputError);
        EXPECT_TRUE(a.cells.empty());
    }
    // Cells times layers above the limit.
    PorkchopAtlas big = make_atlas({2453490.5, 0.01, 3000}, {2453690.5, 0.01, 3000}, atlas_layers(1));
    EXPECT_THROW(atlas_scan(big), InputError);
    // The layer of the data file's NREV = 1 is taken.
    PorkchopAtlas ok = make_atlas(launch, arrival, {nrev_layer(1)}, EARTH_MARS, 1);
    EXPECT_NO_THROW(atlas_scan(ok));
    EXPECT_EQ(ok.search_branch.size(), 25u);
}

TEST(PorkchopAtlas, TheAtlasTableHasARowPerCellAndLayerWithATransfer) {
    // Earth to Venus over flights of 0 to 300 days: arrivals before
    // launches (one empty row each), one-revolution cells where the flight
    // is long enough; rows in launch, arrival, layer order.
    PorkchopAtlas a = make_atlas({2453614.5, 10.0, 6}, {2453614.5, 12.0, 40}, atlas_layers(1));
    std::string table;
    AtlasScanOptions opt;
    opt.threads = 3;
    opt.csv = [&](std::string_view b) {
        table.append(b);
        return true;
    };
    atlas_scan(a, opt);
    // The table of the finished cells is the one written during the scan.
    std::string after;
    EXPECT_TRUE(write_atlas_csv(
        [&](std::string_view b) {
            after.append(b);
            return true;
        },
        a, 2));
    EXPECT_TRUE(after == table);
    std::int64_t empty = 0;
    for (std::int64_t k = 0; k < a.cell_count(); ++k) {
        bool any = false;
        for (int l = 0; l < 3; ++l) any = any || a.cell(l, k).type != 0;
        empty += !any;
    }
    EXPECT_GT(empty, 0);
    EXPECT_GT(a.rows, a.solved);  // some cells hold several layers
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + a.rows + empty);
    EXPECT_EQ(table.substr(0, porkchop_atlas_csv_header().size() + 1), std::string(porkchop_atlas_csv_header()) + "\n");
    // Every line has 19 fields; revs and branch go up within a cell.
    std::size_t pos = table.find('\n') + 1;
    std::string last_key;
    int rows = 0;
    while (pos < table.size()) {
        const std::size_t end = table.find('\n', pos);
        const std::string line = table.substr(pos, end - pos);
        pos = end + 1;
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 18) << line;
        std::vector<std::string> f;
        std::size_t s = 0;
        for (;;) {
            const std::size_t c = line.find(',', s);
            f.push_back(line.substr(s, c - s));
            if (c == std::string::npos) break;
            s = c + 1;
        }
        // Launch, arrival, layer as one key that must grow row by row.
        const std::string key = f[0] + "|" + f[2] + "|" + (f[15].empty() ? "0" : f[15]) + (f[16].empty() ? "0" : f[16]);
        if (rows++ > 0) {
            EXPECT_LT(last_key, key);
        }
        last_key = key;
        if (f[15].empty()) {
            for (std::size_t n = 5; n < f.size(); ++n) EXPECT_EQ(f[n], "") << n;
        } else {
            EXPECT_EQ(f[17], "1");  // no constraint: every transfer is feasible
        }
    }
}

}  // namespace
}  // namespace zelk

namespace zelk {
namespace {

bool same_pick(const AtlasPick& x, const AtlasPick& y) { return x.layer == y.layer && x.i == y.i && x.j == y.j; }

// What a reduction picked, read from an atlas that kept every cell and from
// one that kept only the picks: the same cell, branch and ridge flag.
void expect_same_pick(const PorkchopAtlas& want, const PorkchopAtlas& got, const AtlasPick& p) {
    if (!p.found()) return;
    const std::int64_t k = static_cast<std::int64_t>(p.i) * want.arrival.count + p.j;
    EXPECT_TRUE(same_cell(want.cell(p.layer, k), got.cell(p.layer, k))) << k;
    EXPECT_EQ(want.branch(p.layer, k), got.branch(p.layer, k)) << k;
    EXPECT_EQ(want.near_180(k), got.near_180(k)) << k;
}

// A scan that keeps no cells reduces as it goes: on any number of threads
// its table, summary and launch period are those of the kept cells, and it
// keeps exactly the cells its picks name.
TEST(PorkchopAtlas, AnAtlasThatKeepsNoCellsReducesAsItGoes) {
    struct Case {
        PorkchopAtlas atlas;
        AtlasObjective objective;
    };
    std::vector<Case> cases;
    cases.push_back(
        {make_atlas({2453614.5, 1.5, 120}, {2453736.5, 4.0, 200}, atlas_layers(2)), AtlasObjective::Launch});
    cases.back().atlas.constraints.max_c3 = 40.0;
    cases.back().atlas.constraints.dla = AtlasBounds{-28.5, 28.5};
    cases.push_back({make_atlas({2453614.5, 2.0, 90}, {2453736.5, 5.0, 150}, atlas_layers(1)), AtlasObjective::Total});
    cases.back().atlas.constraints.tof = AtlasBounds{200.0, 700.0};
    cases.back().atlas.ridge_deg = 20.0;
    // The search's own branch of one revolution, to Mars.
    cases.push_back({make_atlas({2453522.5, 3.0, 60}, {2453900.5, 6.0, 150}, {nrev_layer(1)}, EARTH_MARS, 1),
                     AtlasObjective::Arrival});
    cases.back().atlas.constraints.max_arrival_vinf = 6.0;
    for (Case& c : cases) {
        auto sink_to = [](std::string& s) {
            return [&s](std::string_view b) {
                s.append(b);
                return true;
            };
        };
        PorkchopAtlas want = c.atlas;
        std::string want_table;
        AtlasScanOptions kept;
        kept.csv = sink_to(want_table);
        atlas_scan(want, kept);
        const AtlasSummary ws = atlas_summary(want, c.objective);
        const LaunchPeriod wp = launch_period(want, c.objective);
        ASSERT_GT(ws.feasible, 0);
        for (int threads : {1, 3, 7}) {
            PorkchopAtlas got = c.atlas;
            std::string table;
            AtlasScanOptions opt;
            opt.threads = threads;
            opt.keep_cells = false;
            opt.reduce = c.objective;
            opt.csv = sink_to(table);
            atlas_scan(got, opt);
            EXPECT_TRUE(got.cells.empty());
            EXPECT_TRUE(table == want_table) << threads;
            EXPECT_EQ(got.solved, want.solved);
            EXPECT_EQ(got.rows, want.rows);
            const AtlasSummary s = atlas_summary(got, c.objective);
            const LaunchPeriod p = launch_period(got, c.objective);
            EXPECT_EQ(s.feasible, ws.feasible);
            std::vector<AtlasPick> picks{s.least_c3, s.best};
            EXPECT_TRUE(same_pick(s.least_c3, ws.least_c3) && same_pick(s.best, ws.best));
            for (std::size_t l = 0; l < s.layers.size(); ++l) {
                EXPECT_EQ(s.layers[l].solved, ws.layers[l].solved);
                EXPECT_EQ(s.layers[l].feasible, ws.layers[l].feasible);
                EXPECT_TRUE(same_pick(s.layers[l].least_c3, ws.layers[l].least_c3)) << l;
                EXPECT_TRUE(same_pick(s.layers[l].best, ws.layers[l].best)) << l;
                picks.push_back(s.layers[l].least_c3);
                picks.push_back(s.layers[l].best);
            }
            ASSERT_EQ(p.by_launch.size(), wp.by_launch.size());
            for (std::size_t i = 0; i < p.by_launch.size(); ++i) {
                EXPECT_TRUE(same_pick(p.by_launch[i], wp.by_launch[i])) << i;
                picks.push_back(p.by_launch[i]);
            }
            EXPECT_EQ(p.first, wp.first);
            EXPECT_EQ(p.last, wp.last);
            EXPECT_EQ(p.run_first, wp.run_first);
            EXPECT_EQ(p.run_last, wp.run_last);
            EXPECT_EQ(p.run_max_c3, wp.run_max_c3);
            EXPECT_EQ(launch_period_csv(got, p), launch_period_csv(want, wp));
            std::size_t named = 0;
            for (const AtlasPick& q : picks) expect_same_pick(want, got, q);
            std::sort(picks.begin(), picks.end(), [](const AtlasPick& x, const AtlasPick& y) {
                return std::tie(x.i, x.j, x.layer) < std::tie(y.i, y.j, y.layer);
            });
            for (std::size_t n = 0; n < picks.size(); ++n)
                named += picks[n].found() && (n == 0 || !same_pick(picks[n], picks[n - 1]));
            EXPECT_EQ(got.kept.size(), named);
        }
    }
    // Another cell, or another objective, is not there to read.
    PorkchopAtlas got = cases[0].atlas;
    AtlasScanOptions opt;
    opt.keep_cells = false;
    opt.reduce = AtlasObjective::Launch;
    atlas_scan(got, opt);
    const AtlasPick q = atlas_summary(got, AtlasObjective::Launch).least_c3;
    ASSERT_TRUE(q.found());
    const std::int64_t k = static_cast<std::int64_t>(q.i) * got.arrival.count + q.j;
    EXPECT_THROW(got.cell(q.layer, k + 1), std::out_of_range);
    EXPECT_THROW(atlas_summary(got, AtlasObjective::Total), std::logic_error);
}

}  // namespace
}  // namespace zelk
