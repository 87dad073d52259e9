#include "porkchop/date_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bodies/constants.hpp"
#include "bodies/ephemeris.hpp"
#include "diag/errout.hpp"
#include "grid/grid_cell.hpp"
#include "include/constants.hpp"
#include "search/simplex.hpp"

namespace zelk {
namespace {

// What an evaluation that has no transfer scores: above any penalised value
// of a transfer, finite so that the simplex may start beside it.
constexpr double kNoTransfer = 1.0e12;

// The sum of the constraints' violations at a transfer, each in its own unit.
double violation(const PorkchopCell& c, double tof, const AtlasConstraints& k) {
    double v = 0.0;
    if (k.max_c3) v += std::max(0.0, c.launch_vinf * c.launch_vinf - *k.max_c3);
    if (k.dla) v += std::max({0.0, k.dla->min - c.dla_j2000, c.dla_j2000 - k.dla->max});
    if (k.max_arrival_vinf) v += std::max(0.0, c.arrival_vinf - *k.max_arrival_vinf);
    if (k.tof) v += std::max({0.0, k.tof->min - tof, tof - k.tof->max});
    return v;
}

// Days outside the grid's dates: the search stays among the dates scanned,
// so that its optimum is one the grid's plot and page can show.
double outside_grid(const PorkchopAtlas& a, const double X[2]) {
    const double l_last = a.launch.at(a.launch.count - 1), a_last = a.arrival.at(a.arrival.count - 1);
    return std::max({0.0, a.launch.first - X[0], X[0] - l_last}) +
           std::max({0.0, a.arrival.first - X[1], X[1] - a_last});
}

// The search's NREV for a layer.
std::int32_t layer_nrev(const AtlasLayer& layer, std::int32_t nrev) {
    if (layer.branch == SEARCH_BRANCH) return nrev;
    return layer.branch == 1 ? -layer.revs : layer.revs;
}

// The best cell of any layer by the objective, feasible or not.
AtlasPick best_of_all(const PorkchopAtlas& a, AtlasObjective objective) {
    AtlasPick best;
    double least = std::numeric_limits<double>::infinity();
    for (std::int64_t k = 0; k < a.cell_count(); ++k)
        for (int l = 0; l < static_cast<int>(a.layers.size()); ++l) {
            const PorkchopCell& c = a.cell(l, k);
            if (c.type == 0) continue;
            const double f = objective_value(c, objective);
            if (f < least) {
                least = f;
                best = {l, static_cast<std::int32_t>(k / a.arrival.count), static_cast<std::int32_t>(k % a.arrival.count)};
            }
        }
    return best;
}

// The angle between the two bodies' positions, degrees.
double position_angle_deg(const PorkchopAtlas& a, double launch, double arrival) {
    double r1[3], r2[3];
    PLPOS(r1, launch, a.IP[0]);
    PLPOS(r2, arrival, a.IP[1]);
    const double d = r1[0] * r2[0] + r1[1] * r2[1] + r1[2] * r2[2];
    const double n = std::sqrt(r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]) *
                     std::sqrt(r2[0] * r2[0] + r2[1] * r2[1] + r2[2] * r2[2]);
    return std::acos(std::clamp(d / n, -1.0, 1.0)) * RADDEG;
}

// The evaluations of one search: each point's transfer, and the best
// feasible and the least penalised point seen.
struct Search {
    const PorkchopAtlas& scan;
    AtlasObjective objective;
    std::int32_t IP[2] = {0, 0};
    std::int32_t nrev = 0;
    std::int32_t type = 0;
    double X0[2] = {0.0, 0.0};
    int evaluations = 0;
    struct Point {
        double X[2];
        PorkchopCell cell;
        double value = std::numeric_limits<double>::infinity();
    };
    Point feasible{}, penalised{};

    double operator()(const double* dx) {
        const double X[2] = {X0[0] + dx[0], X0[1] + dx[1]};
        PorkchopCell c = PorkchopCell::empty();
        ++evaluations;
        if (X[1] <= X[0]) return kNoTransfer;
        type = exact_cell(c, X, IP, nrev, type);
        if (c.type == 0) return kNoTransfer;
        const double f = objective_value(c, objective);
        const double v = violation(c, X[1] - X[0], scan.constraints) + outside_grid(scan, X);
        const double F = f + PENALTY_WEIGHT * v;
        if (!std::isfinite(F)) return kNoTransfer;
        if (v == 0.0 && meets_constraints(c, X[1] - X[0], scan.constraints) && f < feasible.value)
            feasible = {{X[0], X[1]}, c, f};
        if (F < penalised.value) penalised = {{X[0], X[1]}, c, F};
        return F;
    }
};

// One simplex from offset 0 with the given steps and tolerances.
void simplex_pass(Search& s, const double step[2], const double tol[2]) {
    double simplex[6] = {0, 0, 0, 0, 0, 0};
    double b[2] = {step[0], step[1]};
    double fmin = 0.0;
    auto f = [&s](double& F, const double* dx) { F = s(dx); };
    try {
        SIMPLX(fmin, simplex, b, tol, 2, f);
    } catch (const Fatal&) {
        // The points evaluated so far stand.
    }
}

}  // namespace

AtlasObjective iopt_objective(std::int32_t iopt) {
    return iopt == 2 ? AtlasObjective::Arrival : iopt == 3 ? AtlasObjective::Total : AtlasObjective::Launch;
}

std::optional<DateSearchOptimum> grid_date_search(const PorkchopAtlas& scan, std::int32_t iopt, std::int32_t nrev) {
    const AtlasObjective objective = iopt_objective(iopt);
    AtlasPick start = atlas_summary(scan, objective).best;
    const bool start_feasible = start.found();
    if (!start_feasible) start = best_of_all(scan, objective);
    if (!start.found()) return std::nullopt;

    const std::int64_t k = static_cast<std::int64_t>(start.i) * scan.arrival.count + start.j;
    const PorkchopCell& cell = scan.cell(start.layer, k);
    const AtlasLayer layer{scan.layers[static_cast<std::size_t>(start.layer)].revs, scan.branch(start.layer, k)};
    const AtlasLayer searched = scan.layers[static_cast<std::size_t>(start.layer)];
    Search s{scan, objective};
    s.IP[0] = scan.IP[0];
    s.IP[1] = scan.IP[1];
    s.nrev = layer_nrev(searched, nrev);
    s.type = cell.type;
    s.X0[0] = scan.launch.at(start.i);
    s.X0[1] = scan.arrival.at(start.j);

    QuietErrors quiet;
    // A planet's tolerance is the time its mean anomaly takes to advance by
    // 0.01 rad, as the report's search takes it; the polish is a hundred
    // times finer, from the best point of the first pass.
    double tol[2], step[2];
    for (int e = 0; e < 2; ++e) {
        double period = 0.0;
        PSCONS(period, "period", 0, scan.IP[e]);
        tol[e] = period / 100.0 / TWOPI / SECDAY;
        step[e] = 5.0 * tol[e];
    }
    simplex_pass(s, step, tol);
    for (int pass = 0; pass < 2; ++pass) {
        const Search::Point& from = std::isfinite(s.feasible.value) ? s.feasible : s.penalised;
        if (!std::isfinite(from.value)) break;
        s.X0[0] = from.X[0];
        s.X0[1] = from.X[1];
        const double fine_step[2] = {tol[0], tol[1]};
        const double fine_tol[2] = {tol[0] / 100.0, tol[1] / 100.0};
        simplex_pass(s, fine_step, fine_tol);
    }

    DateSearchOptimum o;
    o.evaluations = s.evaluations;
    o.layer = layer;
    const double cell_value = objective_value(cell, objective);
    const bool found_feasible = std::isfinite(s.feasible.value);
    const Search::Point* best = found_feasible ? &s.feasible : std::isfinite(s.penalised.value) ? &s.penalised : nullptr;
    // The grid's feasible cell stands unless a feasible point beats it; an
    // infeasible start stands unless the search did better by its measure.
    const double cell_measure =
        start_feasible ? cell_value
                       : cell_value + PENALTY_WEIGHT * violation(cell, scan.tof_days(k), scan.constraints);
    const double best_measure = best ? best->value : std::numeric_limits<double>::infinity();
    if (!best || (start_feasible && !found_feasible) || best_measure > cell_measure) {
        o.launch = scan.launch.at(start.i);
        o.arrival = scan.arrival.at(start.j);
        o.cell = cell;
        o.feasible = start_feasible;
        o.grid_cell = true;
    } else {
        o.launch = best->X[0];
        o.arrival = best->X[1];
        o.cell = best->cell;
        o.feasible = found_feasible;
    }
    o.objective = objective_value(o.cell, objective);
    try {
        o.near_180 = position_angle_deg(scan, o.launch, o.arrival) >= 180.0 - scan.ridge_deg;
    } catch (const Fatal&) {
        o.near_180 = false;
    }
    return o;
}

}  // namespace zelk
