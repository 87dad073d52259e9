/*
 * Ties an atlas layer back to the date search: the signed revolution count a data file needs for
 * it, and a mask of the cells where that count gives the layer's own solution. The mask starts as
 * the cells that have a transfer. For branch 2 layers off the exact path, a worker thread then
 * recomputes the states of both date axes and keeps a cell only if lambrt_branch picks branch 2.
 */
#include "grid/atlas_search.hpp"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <thread>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "grid/grid_cell.hpp"
#include "include/constants.hpp"
#include "search/transfer.hpp"

namespace zelk {

std::int32_t layer_nrev(const PorkchopAtlas& a, int layer) {
    const AtlasLayer& l = a.layers[static_cast<std::size_t>(layer)];
    if (l.branch == SEARCH_BRANCH) return a.nrev;
    return l.branch == 1 ? -l.revs : l.revs;
}

std::vector<std::uint8_t> layer_search_reaches(const PorkchopAtlas& a, int layer, bool exact) {
    const std::int64_t total = a.cell_count();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(total), 0);
    const AtlasLayer& l = a.layers[static_cast<std::size_t>(layer)];
    for (std::int64_t k = 0; k < total; ++k) out[static_cast<std::size_t>(k)] = a.cell(layer, k).type != 0;
    if (l.branch != 2 || exact) return out;

    // An exception that escapes a thread's function ends the program, so it is carried out here
    // and rethrown after the join.
    std::exception_ptr failed;
    std::thread worker([&] {
        try {
            trace_quiet_thread();
            QuietErrors quiet;
            GridFrames frames;
            // Returning early leaves the mask as filled above, with each cell that has a transfer
            // counted as reached.
            if (!try_grid_frames(frames)) return;  // no Sun to fly about: the scan went the exact way
            if (frames.sun_oblate) return;         // so did every cell here
            const std::int32_t n = a.launch.count, m = a.arrival.count;
            std::vector<DateState> launch(static_cast<std::size_t>(n)), arrival(static_cast<std::size_t>(m));
            date_states(launch.data(), a.launch, a.IP[0], 0, n);
            date_states(arrival.data(), a.arrival, a.IP[1], 0, m);
            for (std::int32_t i = 0; i < n; ++i) {
                const DateState& L = launch[static_cast<std::size_t>(i)];
                for (std::int32_t j = 0; j < m; ++j) {
                    // With 10 arrivals, launch 2 and arrival 3 meet in cell 2 * 10 + 3 = 23.
                    const std::int64_t k = static_cast<std::int64_t>(i) * m + j;
                    std::uint8_t& r = out[static_cast<std::size_t>(k)];
                    if (!r) continue;
                    const double tof = flight_seconds(a.launch.at(i), a.arrival.at(j));
                    r = lambrt_branch(L, arrival[static_cast<std::size_t>(j)], tof, l.revs, frames) == 2;
                }
            }
        } catch (...) {
            failed = std::current_exception();
        }
    });
    worker.join();
    if (failed) std::rethrow_exception(failed);
    return out;
}

}  // namespace zelk
