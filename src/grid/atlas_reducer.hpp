// The reductions of an atlas (atlas_summary, launch_period) taken while its
// scan runs, for a scan that keeps no cells: each chunk of cells is reduced
// on the worker that computed it, and its share merged under a lock once
// per chunk. A later share wins only when strictly less or, on a tie, first
// in (cell, layer) order, so that the picks are those of one pass over the
// finished cells whatever order the chunks finish in. The cells the picks
// name are kept, with their angle and branch, for the outputs that read
// them.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "grid/atlas.hpp"

namespace zelk {

class AtlasReducer {
public:
    // Set up for the axes, layers and constraints of atlas, by objective.
    AtlasReducer(const PorkchopAtlas& atlas, AtlasObjective objective);

    // Adds cells first .. last - 1, read from `cells`; from any worker.
    void add(const AtlasCells& cells, std::int64_t first, std::int64_t last);

    // The reductions so far into atlas.scanned_summary,
    // atlas.scanned_period (by_launch; launch_period finishes it) and
    // atlas.kept.
    void finish(PorkchopAtlas& atlas) const;

    // The least value offered so far and where: order = cell * layers + layer.
    struct Chosen {
        double value = 0.0;
        std::int64_t order = -1;
        bool found() const { return order >= 0; }
        // Offered in increasing order: the first stays on a tie.
        void offer(double v, std::int64_t at) {
            if (order < 0 || v < value) {
                value = v;
                order = at;
            }
        }
        bool beats(const Chosen& o) const {
            return found() && (!o.found() || value < o.value || (value == o.value && order < o.order));
        }
    };

private:
    struct Held {
        Chosen chosen;
        AtlasKeptCell cell;
    };
    void merge(Held& into, const Chosen& share, const AtlasCells& cells) const;
    AtlasPick pick(const Held& h) const;

    const PorkchopAtlas& a_;
    const AtlasObjective objective_;
    const std::size_t layers_;
    const std::int64_t m_;
    std::mutex mutex_;
    std::vector<std::int64_t> solved_, feasible_;  // by layer
    std::vector<Held> least_c3_, best_;            // by layer
    Held all_c3_, all_best_;
    std::vector<Held> by_launch_;  // by launch date
};

}  // namespace zelk
