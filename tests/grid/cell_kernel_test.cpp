// The vector cell kernel against the scalar one: cell by cell over the
// grids the grid path is compared with the date search on, and over a
// table of hard cells (near the parabola, near 0 and 180 degrees, very
// short and very long flights, cells without a transfer) built from
// positions of our own. The two agree within the grid path's accuracy
// against the search (1e-9 relative in C3 and V-infinity, 1e-7 degree in
// the asymptote, the same transfer type); the cells the vector kernel
// hands back are the scalar kernel's to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "grid/atlas.hpp"
#include "grid/cell_kernel.hpp"
#include "grid/grid_cell.hpp"
#include "grid/porkchop.hpp"
#include "include/constants.hpp"
#include "mechanics/lambert_grid.hpp"
#include "support/porkchop_grid.hpp"

namespace zelk {
namespace {

// ZELK_SCALAR set (or not) while in scope, then as it was.
class ForceScalar {
public:
    explicit ForceScalar(bool scalar) {
        if (const char* v = std::getenv("ZELK_SCALAR")) before_ = v;
        setenv("ZELK_SCALAR", scalar ? "1" : "0", 1);
    }
    ~ForceScalar() {
        if (before_) setenv("ZELK_SCALAR", before_->c_str(), 1);
        else unsetenv("ZELK_SCALAR");
    }

private:
    std::optional<std::string> before_;
};

struct Difference {
    double c3 = 0.0, vinf = 0.0, angle = 0.0;  // relative, relative, degrees
    int compared = 0, identical = 0, type_mismatch = 0;
    void take(const PorkchopCell& x, const PorkchopCell& y) {
        if (x.type != y.type) {
            ++type_mismatch;
            return;
        }
        if (y.type == 0) return;
        ++compared;
        if (std::memcmp(&x, &y, offsetof(PorkchopCell, type)) == 0) ++identical;
        auto rel = [](double a, double b) { return std::fabs(a - b) / std::fabs(b); };
        auto deg = [](double a, double b) {
            const double d = std::fabs(a - b);
            return std::min(d, 360.0 - d);
        };
        c3 = std::max({c3, rel(x.launch_vinf * x.launch_vinf, y.launch_vinf * y.launch_vinf),
                       rel(x.arrival_vinf * x.arrival_vinf, y.arrival_vinf * y.arrival_vinf)});
        vinf = std::max({vinf, rel(x.launch_vinf, y.launch_vinf), rel(x.arrival_vinf, y.arrival_vinf)});
        for (int k = 0; k < 6; ++k) {
            const double* v = y.vinf + 3 * (k / 3);
            vinf = std::max(vinf, std::fabs(x.vinf[k] - y.vinf[k]) / std::hypot(v[0], v[1], v[2]));
        }
        angle = std::max({angle, std::fabs(x.dla_b1950 - y.dla_b1950), deg(x.rla_b1950, y.rla_b1950),
                          std::fabs(x.dla_j2000 - y.dla_j2000), deg(x.rla_j2000, y.rla_j2000)});
    }
    void expect_within_contract() const {
        EXPECT_EQ(type_mismatch, 0);
        EXPECT_LT(c3, 1e-9);
        EXPECT_LT(vinf, 1e-9);
        EXPECT_LT(angle, 1e-7);
    }
};

PorkchopGrid scan(DateAxis launch, DateAxis arrival, std::int32_t nrev, const std::int32_t IP[2], bool scalar,
                  int threads = 0) {
    const ForceScalar force(scalar);
    PorkchopGrid g = test::grid_between(launch, arrival, nrev, IP);
    PorkchopOptions opt;
    opt.threads = threads;
    porkchop_scan(g, opt);
    return g;
}

TEST(CellKernel, ScalarIsForcedByTheEnvironment) {
    {
        const ForceScalar force(true);
        EXPECT_EQ(cell_kernel(), CellKernel::Scalar);
    }
    const ForceScalar force(false);
    EXPECT_EQ(cell_kernel(), vector_kernel_available() ? CellKernel::Vector : CellKernel::Scalar);
}

// The grids of the grid path's comparison with the search (and the
// parabola crossing), by both kernels.
TEST(CellKernel, VectorAgreesWithScalarOverTheSearchsGrids) {
    if (!vector_kernel_available()) GTEST_SKIP() << "no AVX2 and FMA here";
    const std::int32_t earth_mars[2] = {3, 4}, earth_venus[2] = {3, 2}, earth_jupiter[2] = {3, 5};
    struct Case {
        const char* name;
        const std::int32_t* IP;
        DateAxis launch, arrival;
        std::int32_t nrev;
    } cases[] = {
        {"Earth-Mars 2005", earth_mars, {2453490.5, 2.0, 81}, {2453690.5, 2.0, 201}, 0},
        {"Earth-Venus 2005", earth_venus, {2453380.5, 3.0, 80}, {2453400.5, 3.0, 110}, 0},
        {"Earth-Jupiter 2026", earth_jupiter, {2461000.5, 6.0, 60}, {2461400.5, 12.0, 120}, 0},
        {"Earth-Mars, the parabola", earth_mars, {2451544.5, 1.0, 1},
         {2451624.5 + (17.0 * 3600.0 + 14.0 * 60.0 + 20.0) / SECDAY, 2.0 / SECDAY, 61}, 0},
        // Revolutions: both branches as the search's sign picks them, and two.
        {"Earth-Mars, NREV 1", earth_mars, {2453490.5, 5.0, 36}, {2453690.5, 10.0, 120}, 1},
        {"Earth-Mars, NREV -1", earth_mars, {2453490.5, 5.0, 36}, {2453690.5, 10.0, 120}, -1},
        {"Earth-Mars, NREV 2", earth_mars, {2453490.5, 7.0, 26}, {2454190.5, 10.0, 100}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PorkchopGrid s = scan(c.launch, c.arrival, c.nrev, c.IP, true);
        const PorkchopGrid v = scan(c.launch, c.arrival, c.nrev, c.IP, false, 3);
        ASSERT_EQ(s.cells.size(), v.cells.size());
        Difference d;
        for (std::size_t k = 0; k < s.cells.size(); ++k) d.take(v.cells[k], s.cells[k]);
        d.expect_within_contract();
        EXPECT_EQ(v.solved, s.solved);
        std::cout << c.name << ": " << d.compared << " cells, " << d.identical
                  << " identical; largest difference vector - scalar " << d.c3 << " in C3, " << d.vinf
                  << " in V-infinity, " << d.angle << " deg\n";
    }
}

// An atlas of every layer to two revolutions (Earth to Venus, flights of
// 480 to 960 days, where both solutions of one and two revolutions exist in
// most cells), by both kernels, layer by layer.
TEST(CellKernel, VectorAgreesWithScalarOverTheLayersOfAnAtlas) {
    if (!vector_kernel_available()) GTEST_SKIP() << "no AVX2 and FMA here";
    auto scan_atlas = [](bool scalar) {
        const ForceScalar force(scalar);
        PorkchopAtlas a;
        a.launch = {2453614.5, 6.0, 21};
        a.arrival = {2454101.5, 6.0, 80};
        a.IP[0] = 3;
        a.IP[1] = 2;
        a.layers = atlas_layers(2);
        atlas_scan(a, AtlasScanOptions{});
        return a;
    };
    const PorkchopAtlas s = scan_atlas(true), v = scan_atlas(false);
    ASSERT_EQ(s.cells.size(), v.cells.size());
    for (std::size_t l = 0; l < s.cells.size(); ++l) {
        SCOPED_TRACE("layer " + std::to_string(s.layers[l].revs) + ":" + std::to_string(s.layers[l].branch));
        Difference d;
        for (std::size_t k = 0; k < s.cells[l].size(); ++k) d.take(v.cells[l][k], s.cells[l][k]);
        d.expect_within_contract();
        EXPECT_GT(d.compared, 500);
        std::cout << "layer " << s.layers[l].revs << ":" << s.layers[l].branch << ": " << d.compared << " cells, "
                  << d.identical << " identical; largest " << d.c3 << " in C3, " << d.vinf << " in V-infinity, "
                  << d.angle << " deg\n";
    }
    EXPECT_EQ(v.solved, s.solved);
    EXPECT_EQ(v.rows, s.rows);
}

// A row of hard cells from positions of our own: one launch state and a
// run of arrival states with their dates.
struct HardRow {
    const char* name;
    DateState launch;
    std::vector<DateState> arrival;
    DateAxis axis;  // arrival dates; the launch is at JD 2451545
};

constexpr double kAU = 149597870.7;
constexpr double kLaunchJD = 2451545.0;

// Unit vectors u, w spanning the plane perpendicular to the pole.
void ecliptic_like_basis(double u[3], double w[3], const double pole[3]) {
    const double a[3] = {1.0, 0.0, 0.0};
    const double d = a[0] * pole[0] + a[1] * pole[1] + a[2] * pole[2];
    double n = 0.0;
    for (int k = 0; k < 3; ++k) {
        u[k] = a[k] - d * pole[k];
        n += u[k] * u[k];
    }
    for (int k = 0; k < 3; ++k) u[k] /= std::sqrt(n);
    w[0] = pole[1] * u[2] - pole[2] * u[1];
    w[1] = pole[2] * u[0] - pole[0] * u[2];
    w[2] = pole[0] * u[1] - pole[1] * u[0];
}

// A circular-orbit state at radius r (km) and angle theta (rad) in the plane.
DateState circular(double r, double theta, const double u[3], const double w[3], double mu) {
    DateState s;
    const double v = std::sqrt(mu / r);
    for (int k = 0; k < 3; ++k) {
        s.r[k] = r * (std::cos(theta) * u[k] + std::sin(theta) * w[k]);
        s.v[k] = v * (-std::sin(theta) * u[k] + std::cos(theta) * w[k]);
    }
    s.ok = true;
    return s;
}

std::vector<HardRow> hard_rows(const GridFrames& f) {
    double u[3], w[3];
    ecliptic_like_basis(u, w, f.pole);
    const double mu = f.mu, deg = PI / 180.0;
    const DateState earth = circular(kAU, 0.0, u, w, mu);
    std::vector<HardRow> rows;
    auto at_angles = [&](const char* name, std::vector<double> angles_deg, double tof_days) {
        HardRow r{name, earth, {}, {kLaunchJD + tof_days, 1e-6, static_cast<std::int32_t>(angles_deg.size())}};
        for (double a : angles_deg) r.arrival.push_back(circular(1.52 * kAU, a * deg, u, w, mu));
        rows.push_back(r);
    };
    at_angles("near 180 degrees",
              {180.0 - 1.0, 180.0 - 0.1, 180.0 - 0.05, 180.0 - 0.01, 180.0 - 1e-4, 180.0 - 1e-7, 180.0, 180.0 + 1e-7,
               180.0 + 1e-4, 180.0 + 0.01, 180.0 + 0.05, 180.0 + 0.1, 180.0 + 1.0},
              250.0);
    at_angles("near 0 degrees", {-1.0, -0.1, -0.05, -0.01, -1e-5, 0.0, 1e-5, 0.01, 0.05, 0.1, 1.0}, 40.0);
    // Across the parabola: tof from 0.97 to 1.03 times the parabolic time.
    {
        const DateState mars = circular(1.52 * kAU, 100.0 * deg, u, w, mu);
        const Vec3 r1 = {earth.r[0], earth.r[1], earth.r[2]}, r2 = {mars.r[0], mars.r[1], mars.r[2]};
        const LambertShape shape = lambert_shape(r1, r2, SECDAY, mu, LambertWay::Short);
        const double T1 = 2.0 / 3.0 * (1.0 - shape.lambda * shape.lambda * shape.lambda);
        const double days = T1 / shape.T;  // T is proportional to the time of flight
        HardRow r{"across the parabola", earth, std::vector<DateState>(61, mars),
                  {kLaunchJD + 0.97 * days, 0.001 * days, 61}};
        rows.push_back(r);
    }
    {
        const DateState mars = circular(1.52 * kAU, 120.0 * deg, u, w, mu);
        rows.push_back({"very short flights", earth, std::vector<DateState>(9, mars), {kLaunchJD + 1e-3, 0.05, 9}});
        rows.push_back({"very long flights", earth, std::vector<DateState>(9, mars), {kLaunchJD + 3000.0, 1500.0, 9}});
        // Across the least time of one and of two revolutions: coarse, and
        // fine about the edge.
        const Vec3 r1 = {earth.r[0], earth.r[1], earth.r[2]}, r2 = {mars.r[0], mars.r[1], mars.r[2]};
        for (int revs : {1, 2}) {
            double lo = 1.0, hi = 5000.0;  // days: no transfer, a transfer
            for (int k = 0; k < 60; ++k) {
                const double mid = 0.5 * (lo + hi);
                (lambert_way(r1, r2, mid * SECDAY, mu, revs, 1, LambertWay::Short).ok ? hi : lo) = mid;
            }
            rows.push_back({revs == 1 ? "about the least time of one revolution" : "about the least time of two",
                            earth, std::vector<DateState>(41, mars), {kLaunchJD + hi * (1.0 - 2e-6), hi * 1e-7, 41}});
            rows.push_back({revs == 1 ? "one revolution, coarse" : "two revolutions, coarse", earth,
                            std::vector<DateState>(41, mars), {kLaunchJD + 0.5 * hi, 0.05 * hi, 41}});
        }
        // Arrivals before, at and after the launch, and a missing state.
        HardRow r{"no transfer", earth, std::vector<DateState>(11, mars), {kLaunchJD - 5.0, 1.0, 11}};
        r.arrival[7].ok = false;
        rows.push_back(r);
    }
    return rows;
}

TEST(CellKernel, HardCellsAgreeWithTheScalarKernel) {
    if (!vector_kernel_available()) GTEST_SKIP() << "no AVX2 and FMA here";
    const GridFrames f = grid_frames();
    const std::int32_t IP[2] = {3, 4};
    // A data file's NREV (branch 0), and an atlas layer's revolutions and branch.
    const std::pair<std::int32_t, std::int32_t> layers[] = {{0, 0}, {-1, 0}, {1, 0}, {2, 0}, {1, 1}, {1, 2}, {2, 2}};
    for (const auto& [nrev, branch] : layers)
    for (const HardRow& h : hard_rows(f)) {
        const std::string layer = "NREV " + std::to_string(nrev) + (branch ? ", branch " + std::to_string(branch) : "");
        SCOPED_TRACE(std::string(h.name) + ", " + layer);
        const std::int32_t n = h.axis.count;
        // Every start and end, so that lanes are borrowed and left over.
        for (std::int32_t j0 : {0, 1, 3}) {
            std::int32_t guess = 1;
            CellRow row{&h.launch, h.arrival.data(), kLaunchJD, &h.axis, IP, nrev, &f, &guess};
            row.branch = branch;
            std::vector<PorkchopCell> s(static_cast<std::size_t>(n)), v(s.size());
            solve_row(CellKernel::Scalar, row, j0, n, s.data());
            solve_row(CellKernel::Vector, row, j0, n, v.data());
            Difference d;
            for (std::int32_t j = 0; j < n - j0; ++j) d.take(v[static_cast<std::size_t>(j)], s[static_cast<std::size_t>(j)]);
            d.expect_within_contract();
            if (j0 == 0)
                std::cout << h.name << ", " << layer << ": " << d.compared << " transfers, " << d.identical << " identical; largest "
                          << d.c3 << " in C3, " << d.vinf << " in V-infinity, " << d.angle << " deg\n";
        }
    }
}

// A row's layers solved together are each layer solved alone in turn, to
// the bit, on either kernel and in any order of the layers: what the layers
// share (the geometry, the least time of both branches) and the cells a
// layer skips below the least time of fewer revolutions change nothing.
TEST(CellKernel, TheLayersOfARowTogetherAreEachLayerAlone) {
    const GridFrames f = grid_frames();
    const std::int32_t IP[2] = {3, 4};
    const std::vector<std::vector<CellLayer>> orders = {
        {{0, 0, nullptr}, {1, 1, nullptr}, {1, 2, nullptr}, {2, 1, nullptr}, {2, 2, nullptr}, {3, 1, nullptr}},
        {{2, 2, nullptr}, {1, 2, nullptr}, {0, 0, nullptr}, {2, 1, nullptr}, {1, 1, nullptr}, {2, 0, nullptr}},
    };
    std::vector<CellKernel> kernels{CellKernel::Scalar};
    if (vector_kernel_available()) kernels.push_back(CellKernel::Vector);
    for (CellKernel kernel : kernels)
        for (const HardRow& h : hard_rows(f))
            for (std::vector<CellLayer> layers : orders)
                for (std::int32_t j0 : {0, 1, 3}) {
                    SCOPED_TRACE(std::string(h.name) + (kernel == CellKernel::Vector ? ", vector" : ", scalar") +
                                 ", from " + std::to_string(j0));
                    const std::int32_t n = h.axis.count;
                    const std::size_t L = layers.size(), cells = static_cast<std::size_t>(n - j0);
                    std::vector<PorkchopCell> alone(L * cells), together(L * cells);
                    std::vector<std::uint8_t> none_alone(static_cast<std::size_t>(n), 255), none_together = none_alone;
                    std::int32_t guess = 1;
                    CellRow row{&h.launch, h.arrival.data(), kLaunchJD, &h.axis, IP, 0, &f, &guess};
                    row.least_none = none_alone.data();
                    for (std::size_t l = 0; l < L; ++l) {
                        CellRow r = row;
                        r.nrev = layers[l].nrev;
                        r.branch = layers[l].branch;
                        solve_row(kernel, r, j0, n, alone.data() + l * cells);
                        layers[l].out = together.data() + l * cells;
                    }
                    row.least_none = none_together.data();
                    solve_row_layers(kernel, row, layers.data(), L, j0, n);
                    EXPECT_EQ(none_alone, none_together);
                    for (std::size_t c = 0; c < L * cells; ++c) {
                        EXPECT_EQ(alone[c].type, together[c].type) << c;
                        EXPECT_EQ(std::memcmp(&alone[c], &together[c], offsetof(PorkchopCell, type)), 0) << c;
                    }
                }
}

// The cells where the vector kernel cannot vouch for its lanes are the
// scalar kernel's to the bit: near 0 and 180 degrees, near the parabola,
// without a transfer.
TEST(CellKernel, CellsHandedBackAreTheScalarKernels) {
    if (!vector_kernel_available()) GTEST_SKIP() << "no AVX2 and FMA here";
    const GridFrames f = grid_frames();
    const std::int32_t IP[2] = {3, 4};
    for (const HardRow& h : hard_rows(f)) {
        SCOPED_TRACE(h.name);
        std::int32_t guess = 1;
        const CellRow row{&h.launch, h.arrival.data(), kLaunchJD, &h.axis, IP, 0, &f, &guess};
        const std::int32_t n = h.axis.count;
        std::vector<PorkchopCell> s(static_cast<std::size_t>(n)), v(s.size());
        solve_row(CellKernel::Scalar, row, 0, n, s.data());
        solve_row(CellKernel::Vector, row, 0, n, v.data());
        for (std::int32_t j = 0; j < n; ++j) {
            const PorkchopCell &x = v[static_cast<std::size_t>(j)], &y = s[static_cast<std::size_t>(j)];
            const double* a = h.launch.r;
            const double* b = h.arrival[static_cast<std::size_t>(j)].r;
            const double sine = std::sqrt(std::pow(a[1] * b[2] - a[2] * b[1], 2) + std::pow(a[2] * b[0] - a[0] * b[2], 2) +
                                          std::pow(a[0] * b[1] - a[1] * b[0], 2)) /
                                (std::hypot(a[0], a[1], a[2]) * std::hypot(b[0], b[1], b[2]));
            const bool handed_back = sine < 1e-4 || y.type == 0;
            if (handed_back) {
                EXPECT_EQ(x.type, y.type) << j;
                EXPECT_EQ(std::memcmp(&x, &y, offsetof(PorkchopCell, type)), 0) << j;
            }
        }
    }
}

}  // namespace
}  // namespace zelk
