// The porkchop summary as one JSON document, for scripts: the grid, the
// ephemeris and time scale of its dates, the constraints used, the best
// cells of every layer and of the atlas, the launch period (with where the
// grid cuts it) and the date search's optimum.
#pragma once

#include <cstdint>
#include <string>

#include "bodies/ephemeris_choice.hpp"
#include "porkchop/date_search.hpp"
#include "porkchop/output.hpp"
#include "grid/atlas.hpp"

namespace zelk {

// What the document records besides the atlas and its reductions.
struct PorkchopSummaryInfo {
    std::string title;                      // "Earth to Venus, 0 to 2 revolutions"
    std::string data_file;                  // as given
    int revs = 0;                           // --revs
    bool atlas = false;                     // layers, constraints or a ridge were asked for
    bool exact = false;                     // --exact
    const DateSearchOptimum* optimum = nullptr;  // the date search's, with --optimise
    std::int32_t iopt = 0;
    bool optimise = false;  // the search was asked for (and found no transfer when optimum is null)
    // The ephemeris of the scan's planet states; null: the one in use now.
    const EphemerisProvenance* ephemeris = nullptr;
};

// The document (pretty-printed, with a final newline). Throws
// zelk::InputError when the program was built without the JSON library.
std::string porkchop_summary_json(const PorkchopAtlas& atlas, const AtlasSummary& summary, const LaunchPeriod& period,
                                  const PorkchopSummaryInfo& info);

}  // namespace zelk
