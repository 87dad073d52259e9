/*
 * Reduces a scanned grid of launch and arrival dates, solved for several transfer layers, to its
 * best layers, summaries and launch periods. Cells are numbered launch-major, k = i * arrival
 * count + j, and the passes over them split the launch dates into blocks that run on threads, with
 * results that do not depend on the split. A cell counts as feasible or not by the constraints
 * checked here, and cells are ranked by the chosen objective, ties going to the first in order. An
 * atlas that kept no cells can still give its summary and launch period, but only for the
 * objective the scan itself reduced by.
 */
#include "grid/atlas.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bodies/constants_file.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "grid/grid_cell.hpp"
#include "grid/porkchop_csv.hpp"
#include "grid/scan_dates.hpp"
#include "grid/scan_engine.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace zelk {
namespace {

// Runs fn(block, first, last) over blocks of consecutive launch dates on
// several threads (memory-bound passes over the cells: a thread per
// usable processor, one for a small atlas); returns the number of blocks,
// in launch-date order.
int for_launch_blocks(const PorkchopAtlas& a, const std::function<void(int, std::int32_t, std::int32_t)>& fn) {
    const std::int32_t n = std::max(0, a.launch.count);
    // Work is counted in cells times layers. Below 2^18 = 262144 everything runs on the calling
    // thread: 121 by 121 dates with 5 layers are 73205.
    const std::int64_t work = a.cell_count() * static_cast<std::int64_t>(a.layers.size());
    int blocks = work < (std::int64_t{1} << 18) ? 1 : std::min<int>(platform::usable_cpu_count(), n);
    blocks = std::max(1, blocks);
    // Rounded up so that the blocks cover every date: 10 dates in 4 blocks give 3, 3, 3 and 1. The
    // std::min calls below clamp the ends, so a late block can be empty, as with 5 dates in 4
    // blocks.
    const std::int32_t per = (n + blocks - 1) / blocks;
    std::vector<std::thread> pool;
    // The calling thread takes block 0 itself. fn runs concurrently, so it may write only to what
    // belongs to its own block or its own dates.
    for (int b = 1; b < blocks; ++b) pool.emplace_back(fn, b, std::min(n, b * per), std::min(n, (b + 1) * per));
    fn(0, 0, std::min(n, per));
    for (auto& t : pool) t.join();
    return blocks;
}

}  // namespace

// The direct transfer comes first, then two branches for each number of revolutions: revs = 2
// gives {0,0}, {1,1}, {1,2}, {2,1}, {2,2}. The order matters, because ties between layers go to
// the lower index.
std::vector<AtlasLayer> atlas_layers(int revs) {
    std::vector<AtlasLayer> out{{0, 0}};
    for (int k = 1; k <= revs; ++k) {
        out.push_back({k, 1});
        out.push_back({k, 2});
    }
    return out;
}

// The sign of nrev carries the branch: -2 becomes {2, 1}, while 2 becomes revolution count 2 on
// SEARCH_BRANCH.
AtlasLayer nrev_layer(std::int32_t nrev) {
    if (nrev == 0) return {0, 0};
    if (nrev < 0) return {-nrev, 1};
    return {nrev, SEARCH_BRANCH};
}

int find_layer(const std::vector<AtlasLayer>& layers, AtlasLayer layer) {
    for (std::size_t l = 0; l < layers.size(); ++l)
        if (layers[l] == layer) return static_cast<int>(l);
    return -1;
}

namespace {

using Fault = std::optional<AtlasFault>;

Fault bounds_fault(const AtlasBounds& b, AtlasFault::Value value, const char* unit) {
    // The text keeps a literal {} where the name of the value belongs; nothing here fills it in.
    const std::string text = "{} '" + shortest(b.min) + ":" + shortest(b.max) + "': ";
    // Finiteness is tested first because a NaN would slip through the comparison of MIN with MAX.
    // Equal bounds are accepted.
    if (!std::isfinite(b.min) || !std::isfinite(b.max))
        return AtlasFault{value, text + "MIN and MAX must be finite numbers of " + unit};
    if (b.min > b.max) return AtlasFault{value, text + "MIN is above MAX"};
    return std::nullopt;
}

Fault cap_fault(double v, AtlasFault::Value value, const char* what) {
    if (std::isfinite(v) && v >= 0.0) return std::nullopt;
    return AtlasFault{value, "{} '" + shortest(v) + "': " + what + " must be a finite number, 0 or more"};
}

}  // namespace

// Reports the first fault only, in the order C3, arrival V-infinity, declination, time of flight.
// A constraint that is not set is not checked.
std::optional<AtlasFault> constraints_fault(const AtlasConstraints& k) {
    using V = AtlasFault::Value;
    if (k.max_c3)
        if (Fault f = cap_fault(*k.max_c3, V::MaxC3, "a launch C3 cap (km^2/s^2)")) return f;
    if (k.max_arrival_vinf)
        if (Fault f = cap_fault(*k.max_arrival_vinf, V::MaxArrivalVinf, "an arrival V-infinity cap (km/s)")) return f;
    if (k.dla) {
        if (Fault f = bounds_fault(*k.dla, V::Dla, "degrees")) return f;
        // bounds_fault() has already made sure that min <= max, so testing the outer side of each
        // bound is enough to keep both within the range.
        if (k.dla->min < -90.0 || k.dla->max > 90.0)
            return AtlasFault{V::Dla, "{} '" + shortest(k.dla->min) + ":" + shortest(k.dla->max) +
                                          "': a declination lies between -90 and 90 degrees"};
    }
    if (k.tof) {
        if (Fault f = bounds_fault(*k.tof, V::Tof, "days")) return f;
        if (k.tof->min < 0.0)
            return AtlasFault{V::Tof, "{} '" + shortest(k.tof->min) + ":" + shortest(k.tof->max) +
                                          "': a time of flight is 0 days or more"};
    }
    return std::nullopt;
}

std::optional<AtlasFault> ridge_fault(double ridge_deg) {
    // Written as the accepted range, so that NaN fails it and is reported like any number out of
    // range.
    if (ridge_deg >= 0.0 && ridge_deg <= 90.0) return std::nullopt;
    return AtlasFault{AtlasFault::Value::Ridge, "{} '" + shortest(ridge_deg) + "': the ridge is 0 to 90 degrees wide"};
}

bool meets_constraints(const PorkchopCell& c, double tof_days, const AtlasConstraints& k) noexcept {
    return failed_constraint(c, tof_days, k) == AtlasFailure::None;
}

// Gives the first constraint a cell fails, in this fixed order, so a cell that breaks several is
// put down to the earliest. The unsolved case must come first, as such a cell has no values to
// test. Limits are inclusive: a launch V-infinity of 4 km/s passes a C3 cap of 16. The comparisons
// are negated so that a NaN counts as a failure.
AtlasFailure failed_constraint(const PorkchopCell& c, double tof_days, const AtlasConstraints& k) noexcept {
    if (c.type == 0) return AtlasFailure::NoTransfer;
    if (k.max_c3 && !(c.launch_vinf * c.launch_vinf <= *k.max_c3)) return AtlasFailure::MaxC3;
    if (k.dla && !(c.dla_j2000 >= k.dla->min && c.dla_j2000 <= k.dla->max)) return AtlasFailure::Dla;
    if (k.max_arrival_vinf && !(c.arrival_vinf <= *k.max_arrival_vinf)) return AtlasFailure::MaxArrivalVinf;
    if (k.tof && !(tof_days >= k.tof->min && tof_days <= k.tof->max)) return AtlasFailure::Tof;
    return AtlasFailure::None;
}

// Launch ranks by V-infinity although objective_words() speaks of C3; C3 is its square, so the
// same cell is least. The cell must be solved, which the callers in this file see to.
double objective_value(const PorkchopCell& c, AtlasObjective objective) noexcept {
    switch (objective) {
        case AtlasObjective::Launch:
            return c.launch_vinf;
        case AtlasObjective::Arrival:
            return c.arrival_vinf;
        case AtlasObjective::Total:
            break;
    }
    const double* v = c.vinf;
    // Adds the lengths of the two vectors stored one after the other: (0,0,2) followed by (3,4,0)
    // gives 5 + 2 = 7.
    return std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]) + std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

std::string_view objective_name(AtlasObjective objective) {
    switch (objective) {
        case AtlasObjective::Launch:
            return "launch";
        case AtlasObjective::Arrival:
            return "arrival";
        case AtlasObjective::Total:
            break;
    }
    return "total";
}

std::string_view objective_words(AtlasObjective objective) {
    switch (objective) {
        case AtlasObjective::Launch:
            return "least launch C3";
        case AtlasObjective::Arrival:
            return "least arrival V-infinity";
        case AtlasObjective::Total:
            break;
    }
    return "least total V-infinity";
}

// `kept` must be sorted by cell number and then by layer for the binary search to work. A negative
// `l` sorts before every real layer, so the search stops at the first kept layer of cell k. The
// returned reference points into `kept`.
const AtlasKeptCell& PorkchopAtlas::kept_cell(int l, std::int64_t k) const {
    const auto at = std::lower_bound(kept.begin(), kept.end(), std::pair{k, l}, [](const AtlasKeptCell& c, auto key) {
        return c.k < key.first || (c.k == key.first && c.layer < key.second);
    });
    if (at == kept.end() || at->k != k || (l >= 0 && at->layer != l))
        throw std::out_of_range("atlas: cell " + std::to_string(k) + " of layer " + std::to_string(l) + " is not kept");
    return *at;
}

AtlasCells kept_cells(const PorkchopAtlas& a) {
    if (a.cells.size() != a.layers.size()) throw std::logic_error("atlas: the scan kept no cells");
    // A view to read: the arrays stay the atlas's.
    auto& w = const_cast<PorkchopAtlas&>(a);
    AtlasCells out;
    out.layers = a.layers.size();
    // Bare pointers into the atlas, so the view is valid only while the atlas lives and its
    // vectors are not resized. A null angle or search_branch means that the array is empty.
    for (std::size_t l = 0; l < out.layers; ++l) out.layer[l] = w.cells[l].data();
    out.angle = w.angle.empty() ? nullptr : w.angle.data();
    out.search_branch = w.search_branch.empty() ? nullptr : w.search_branch.data();
    return out;
}

AtlasEnvelope atlas_envelope(const PorkchopAtlas& a, AtlasObjective objective) {
    AtlasEnvelope e;
    e.objective = objective;
    const std::int64_t total = a.cell_count();
    // -1 stays for cells that no layer solves. Both arrays get their full size before the threads
    // start, and each block then writes only the elements of its own dates.
    e.layer.assign(static_cast<std::size_t>(total), -1);
    e.feasible.assign(static_cast<std::size_t>(total), 0);
    const int L = static_cast<int>(a.layers.size());
    const std::int64_t m = a.arrival.count;
    for_launch_blocks(a, [&](int, std::int32_t i0, std::int32_t i1) {
        for (std::int64_t k = i0 * m; k < i1 * m; ++k) {
            int best = -1;
            bool best_feasible = false;
            double best_value = 0.0;
            for (int l = 0; l < L; ++l) {
                const PorkchopCell& c = a.cell(l, k);
                if (c.type == 0) continue;
                const bool f = a.feasible(l, k);
                const double v = objective_value(c, objective);
                // Feasible beats infeasible whatever the values, and only equals are compared by
                // value. With layer 0 infeasible at 3, layer 1 feasible at 5 and layer 2
                // infeasible at 2, layer 1 wins. An equal value does not replace the earlier
                // layer.
                if (best < 0 || (f && !best_feasible) || (f == best_feasible && v < best_value)) {
                    best = l;
                    best_feasible = f;
                    best_value = v;
                }
            }
            e.layer[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(best);
            e.feasible[static_cast<std::size_t>(k)] = best_feasible ? 1 : 0;
        }
    });
    return e;
}

namespace {

// The least of the cells offered so far, the first offered on a tie.
struct Least {
    double value = 0.0;
    AtlasPick pick;
    void offer(double v, int layer, std::int64_t k, std::int64_t m) {
        // The starting value of 0 is never compared, because found() is false until the first
        // offer is taken.
        if (pick.found() && !(v < value)) return;
        value = v;
        pick.layer = layer;
        // Undoes the launch-major numbering: with 121 arrival dates cell 250 is launch 2, arrival
        // 8.
        pick.i = static_cast<std::int32_t>(k / m);
        pick.j = static_cast<std::int32_t>(k % m);
    }
    // The least of this and of a later part.
    void merge(const Least& later) {
        // Parts must be merged in launch-date order, since an equal value stays with the earlier
        // part.
        if (later.pick.found() && (!pick.found() || later.value < value)) *this = later;
    }
};

}  // namespace

namespace {

// The scan's own reduction of an atlas that kept no cells.
template <class T>
const T& scanned(const std::optional<T>& r, AtlasObjective objective) {
    // A scan without cells has results for one objective only, so asking for another is a mistake
    // in the calling code and is thrown as a logic_error.
    if (!r || r->objective != objective)
        throw std::logic_error("atlas: the scan kept no cells and did not reduce by this objective");
    return *r;
}

}  // namespace

AtlasSummary atlas_summary(const PorkchopAtlas& a, AtlasObjective objective) {
    if (a.cells.empty()) return scanned(a.scanned_summary, objective);
    AtlasSummary s;
    s.objective = objective;
    const int L = static_cast<int>(a.layers.size());
    const std::int64_t m = a.arrival.count;
    // Each block of launch dates its own part, merged in order: a later
    // block's cell wins only when strictly less, so ties go to the first.
    struct Part {
        std::vector<std::int64_t> solved, feasible;
        std::vector<Least> c3, best;
        Least all_c3, all_best;
    };
    // for_launch_blocks() makes at most one block per usable processor and at least one, so the
    // same bound gives every block a part.
    std::vector<Part> parts(static_cast<std::size_t>(std::max(1, platform::usable_cpu_count())));
    const int blocks = for_launch_blocks(a, [&](int b, std::int32_t i0, std::int32_t i1) {
        Part& p = parts[static_cast<std::size_t>(b)];
        p.solved.assign(static_cast<std::size_t>(L), 0);
        p.feasible.assign(static_cast<std::size_t>(L), 0);
        p.c3.assign(static_cast<std::size_t>(L), Least{});
        p.best.assign(static_cast<std::size_t>(L), Least{});
        for (std::int64_t k = i0 * m; k < i1 * m; ++k) {
            for (int l = 0; l < L; ++l) {
                const PorkchopCell& c = a.cell(l, k);
                if (c.type == 0) continue;
                // Counted before the constraints are looked at, so `solved` includes cells that
                // `feasible` leaves out.
                ++p.solved[static_cast<std::size_t>(l)];
                if (!a.feasible(l, k)) continue;
                ++p.feasible[static_cast<std::size_t>(l)];
                const double v = objective_value(c, objective);
                // Offers V-infinity in place of C3, which picks the same cell without squaring.
                p.c3[static_cast<std::size_t>(l)].offer(c.launch_vinf, l, k, m);
                p.best[static_cast<std::size_t>(l)].offer(v, l, k, m);
                p.all_c3.offer(c.launch_vinf, l, k, m);
                p.all_best.offer(v, l, k, m);
            }
        }
    });
    s.layers.resize(static_cast<std::size_t>(L));
    Least all_c3, all_best;
    std::vector<Least> c3(static_cast<std::size_t>(L)), best(static_cast<std::size_t>(L));
    // Only the first `blocks` parts were filled; the vectors in the others are still empty and
    // must not be indexed.
    for (int b = 0; b < blocks; ++b) {
        const Part& p = parts[static_cast<std::size_t>(b)];
        for (int l = 0; l < L; ++l) {
            const std::size_t u = static_cast<std::size_t>(l);
            s.layers[u].solved += p.solved[u];
            s.layers[u].feasible += p.feasible[u];
            // This total counts layers separately: a pair of dates that is feasible in two layers
            // adds 2.
            s.feasible += p.feasible[u];
            c3[u].merge(p.c3[u]);
            best[u].merge(p.best[u]);
        }
        all_c3.merge(p.all_c3);
        all_best.merge(p.all_best);
    }
    for (int l = 0; l < L; ++l) {
        AtlasLayerSummary& ls = s.layers[static_cast<std::size_t>(l)];
        ls.layer = a.layers[static_cast<std::size_t>(l)];
        ls.least_c3 = c3[static_cast<std::size_t>(l)].pick;
        ls.best = best[static_cast<std::size_t>(l)].pick;
    }
    s.least_c3 = all_c3.pick;
    s.best = all_best.pick;
    return s;
}

namespace {

// The first and last launch dates with a feasible cell, the longest run and
// its largest launch C3, from by_launch.
void finish_period(const PorkchopAtlas& a, LaunchPeriod& p) {
    const std::int32_t n = static_cast<std::int32_t>(p.by_launch.size()), m = a.arrival.count;
    // -1 marks "none" and remains in all four when no launch date has a feasible cell.
    p.first = p.last = p.run_first = p.run_last = -1;
    for (std::int32_t i = 0; i < n;) {
        if (!p.by_launch[static_cast<std::size_t>(i)].found()) {
            ++i;
            continue;
        }
        if (p.first < 0) p.first = i;
        std::int32_t e = i;
        while (e + 1 < n && p.by_launch[static_cast<std::size_t>(e + 1)].found()) ++e;
        p.last = e;
        // Strictly longer, so the earliest of equally long runs is kept. With picks at dates 2, 3,
        // 6, 7, 8 and 11, first is 2, last is 11 and the run is 6 to 8.
        if (p.run_first < 0 || e - i > p.run_last - p.run_first) {
            p.run_first = i;
            p.run_last = e;
        }
        i = e + 1;
    }
    if (p.run_first >= 0) {
        p.run_days = static_cast<double>(p.run_dates()) * a.launch.step;
        p.run_max_c3 = 0.0;
        for (std::int32_t i = p.run_first; i <= p.run_last; ++i) {
            const AtlasPick& q = p.by_launch[static_cast<std::size_t>(i)];
            // An atlas that kept no cells comes through here too, so a.cell() has to answer for
            // the picked cell of every date in the run.
            const PorkchopCell& c = a.cell(q.layer, static_cast<std::int64_t>(q.i) * m + q.j);
            // The largest C3 among the picks of the run. Each pick is the best by the chosen
            // objective, so it need not be the cell with the least C3 on its date.
            p.run_max_c3 = std::max(p.run_max_c3, c.launch_vinf * c.launch_vinf);
        }
    }
}

}  // namespace

LaunchPeriod launch_period(const PorkchopAtlas& a, AtlasObjective objective) {
    LaunchPeriod p;
    if (a.cells.empty()) {
        // The scan supplies the pick of each launch date; finish_period() works out the dates and
        // the run from those, just as it does for an atlas with cells.
        p = scanned(a.scanned_period, objective);
        finish_period(a, p);
        return p;
    }
    p.objective = objective;
    const std::int32_t n = a.launch.count, m = a.arrival.count;
    const int L = static_cast<int>(a.layers.size());
    p.by_launch.resize(static_cast<std::size_t>(std::max(0, n)));
    for_launch_blocks(a, [&](int, std::int32_t i0, std::int32_t i1) {
        for (std::int32_t i = i0; i < i1; ++i) {
            Least least;
            // Arrival dates run outside and layers inside, so a tie goes to the earlier arrival
            // first and then to the lower layer.
            for (std::int32_t j = 0; j < m; ++j) {
                const std::int64_t k = static_cast<std::int64_t>(i) * m + j;
                for (int l = 0; l < L; ++l)
                    if (a.feasible(l, k)) least.offer(objective_value(a.cell(l, k), objective), l, k, m);
            }
            p.by_launch[static_cast<std::size_t>(i)] = least.pick;
        }
    });
    finish_period(a, p);
    return p;
}

// Tells whether the launch period touches the edge of the grid and so might go on beyond it.
// `start` covers the first launch date and the first arrival date, `end` the last of each.
// Arrivals are judged by the best pick of each launch date, not by every feasible cell.
LaunchPeriodCut launch_period_cut(const PorkchopAtlas& a, const LaunchPeriod& p) {
    LaunchPeriodCut cut;
    // front() and back() below need at least one launch date; without any, the default cut is
    // returned.
    if (p.by_launch.empty()) return cut;
    cut.start = p.by_launch.front().found();
    cut.end = p.by_launch.back().found();
    for (const AtlasPick& pick : p.by_launch) {
        if (!pick.found()) continue;
        cut.start = cut.start || pick.j == 0;
        cut.end = cut.end || pick.j == a.arrival.count - 1;
    }
    return cut;
}

}  // namespace zelk
