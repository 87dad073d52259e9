/*
 * Reduces a scan to its best feasible cells one chunk at a time. Each add call gathers counts and
 * winners in a thread-local share without locking, then takes the mutex and folds that share into
 * the totals, where merge copies a winning cell out of the chunk's buffers. A cell and its layer
 * travel as one number, cell * layers + layer, which serves both as the address and as the
 * tie-break. After the last add, finish turns the totals into picks and hands the atlas the cells
 * they name.
 */
#include "grid/atlas_reducer.hpp"

#include <algorithm>
#include <limits>

namespace zelk {
namespace {

constexpr std::size_t kMaxLayers = 2 * ATLAS_MAX_REVS + 1;

// One worker's share of the chunk it reduces.
struct ChunkShare {
    std::int64_t solved[kMaxLayers], feasible[kMaxLayers];
    AtlasReducer::Chosen least_c3[kMaxLayers], best[kMaxLayers], all_c3, all_best;
    std::vector<AtlasReducer::Chosen> by_launch;  // from the chunk's first launch date
};
// Reused from chunk to chunk on one thread, so by_launch keeps its capacity. add resets the
// entries it uses first, so nothing carries over from an earlier chunk.
thread_local ChunkShare t_share;

}  // namespace

AtlasReducer::AtlasReducer(const PorkchopAtlas& atlas, AtlasObjective objective)
    : a_(atlas),
      objective_(objective),
      layers_(atlas.layers.size()),
      m_(atlas.arrival.count),
      solved_(layers_, 0),
      feasible_(layers_, 0),
      least_c3_(layers_),
      best_(layers_),
      by_launch_(static_cast<std::size_t>(std::max(0, atlas.launch.count))) {}

// Called by add with mutex_ held. The cell is copied at once because the chunk's buffers may be
// scratch that the worker's next chunk overwrites.
void AtlasReducer::merge(Held& into, const Chosen& share, const AtlasCells& cells) const {
    if (!share.beats(into.chosen)) return;
    into.chosen = share;
    // With 3 layers, order 14 is cell 4 (14 / 3), layer 2 (14 % 3). The -1 of an empty share never
    // gets here, since beats refuses it.
    const std::int64_t L = static_cast<std::int64_t>(layers_), k = share.order / L;
    const std::size_t l = static_cast<std::size_t>(share.order % L);
    AtlasKeptCell& c = into.cell;
    c.k = k;
    c.layer = static_cast<int>(l);
    c.cell = cells.at(l, k);
    c.angle = cells.angle ? cells.angle[k - cells.first] : std::numeric_limits<double>::quiet_NaN();
    c.branch = cells.search_branch ? cells.search_branch[k - cells.first] : std::int8_t{0};
}

void AtlasReducer::add(const AtlasCells& cells, std::int64_t first, std::int64_t last) {
    if (first >= last) return;
    ChunkShare& s = t_share;
    const std::int64_t L = static_cast<std::int64_t>(layers_);
    std::fill(s.solved, s.solved + L, 0);
    std::fill(s.feasible, s.feasible + L, 0);
    std::fill(s.least_c3, s.least_c3 + L, Chosen{});
    std::fill(s.best, s.best + L, Chosen{});
    s.all_c3 = s.all_best = Chosen{};
    const std::int64_t i0 = first / m_;
    // A chunk may start and end in mid-row: with 10 arrival dates, cells 25 to 46 (last = 47)
    // touch launch dates 2 to 4, so i0 is 2 and three entries are needed.
    s.by_launch.assign(static_cast<std::size_t>((last - 1) / m_ - i0 + 1), Chosen{});
    // Cells, then layers, must be visited in ascending order: offer keeps the earlier value on a
    // tie without comparing orders.
    for (std::int64_t k = first; k < last; ++k) {
        const double tof = a_.tof_days(k);
        Chosen& date = s.by_launch[static_cast<std::size_t>(k / m_ - i0)];
        for (std::int64_t l = 0; l < L; ++l) {
            const PorkchopCell& c = cells.at(static_cast<std::size_t>(l), k);
            if (c.type == 0) continue;
            ++s.solved[l];
            if (!meets_constraints(c, tof, a_.constraints)) continue;
            ++s.feasible[l];
            const double v = objective_value(c, objective_);
            const std::int64_t at = k * L + l;
            // Comparing the speed ranks cells as C3 would, since squaring keeps the order of
            // non-negative numbers.
            s.least_c3[l].offer(c.launch_vinf, at);
            s.best[l].offer(v, at);
            s.all_c3.offer(c.launch_vinf, at);
            s.all_best.offer(v, at);
            date.offer(v, at);
        }
    }
    std::lock_guard lock(mutex_);
    for (std::size_t l = 0; l < layers_; ++l) {
        solved_[l] += s.solved[l];
        feasible_[l] += s.feasible[l];
        merge(least_c3_[l], s.least_c3[l], cells);
        merge(best_[l], s.best[l], cells);
    }
    merge(all_c3_, s.all_c3, cells);
    merge(all_best_, s.all_best, cells);
    // A launch date split between chunks gets a share from each, and merge settles which one
    // stays.
    for (std::size_t d = 0; d < s.by_launch.size(); ++d)
        merge(by_launch_[static_cast<std::size_t>(i0) + d], s.by_launch[d], cells);
}

AtlasPick AtlasReducer::pick(const Held& h) const {
    AtlasPick p;
    if (!h.chosen.found()) return p;
    p.layer = h.cell.layer;
    p.i = static_cast<std::int32_t>(h.cell.k / m_);
    p.j = static_cast<std::int32_t>(h.cell.k % m_);
    return p;
}

// Reads the totals without taking mutex_, so every add must have returned before this runs.
void AtlasReducer::finish(PorkchopAtlas& atlas) const {
    AtlasSummary s;
    s.objective = objective_;
    s.layers.resize(layers_);
    std::vector<AtlasKeptCell> kept;
    auto keep = [&kept](const Held& h) {
        if (h.chosen.found()) kept.push_back(h.cell);
    };
    for (std::size_t l = 0; l < layers_; ++l) {
        AtlasLayerSummary& ls = s.layers[l];
        ls.layer = atlas.layers[l];
        ls.solved = solved_[l];
        ls.feasible = feasible_[l];
        s.feasible += feasible_[l];
        ls.least_c3 = pick(least_c3_[l]);
        ls.best = pick(best_[l]);
        keep(least_c3_[l]);
        keep(best_[l]);
    }
    s.least_c3 = pick(all_c3_);
    s.best = pick(all_best_);
    keep(all_c3_);
    keep(all_best_);
    LaunchPeriod p;
    p.objective = objective_;
    p.by_launch.reserve(by_launch_.size());
    for (const Held& h : by_launch_) {
        p.by_launch.push_back(pick(h));
        keep(h);
    }
    const auto before = [](const AtlasKeptCell& x, const AtlasKeptCell& y) {
        return x.k < y.k || (x.k == y.k && x.layer < y.layer);
    };
    // One cell can win several picks, such as its layer's best and its launch date's. Sorting puts
    // the copies side by side, as std::unique drops only adjacent repeats.
    std::sort(kept.begin(), kept.end(), before);
    kept.erase(
        std::unique(kept.begin(), kept.end(),
                    [](const AtlasKeptCell& x, const AtlasKeptCell& y) { return x.k == y.k && x.layer == y.layer; }),
        kept.end());
    atlas.kept = std::move(kept);
    atlas.scanned_summary = std::move(s);
    atlas.scanned_period = std::move(p);
}

}  // namespace zelk
