// The porkchop command's arguments: the words after "porkchop" as the
// scan's options and its output files, checked before any work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/atlas.hpp"
#include "porkchop/scan_spec.hpp"

namespace zelk {

// Everything the porkchop command line asks for.
struct PorkchopRequest {
    std::string file;                              // the data file; empty: --from and --to
    std::string from, to;                          // --from, --to: bodies by name or number
    std::optional<int> nrev;                       // --nrev (without a data file; default 0)
    std::optional<AtlasObjective> optimise_by;     // --optimise launch|arrival|total
    std::optional<PorkchopRange> launch, arrival;  // default: around the first guess
    std::string csv, plot;                         // output paths ("-": standard output)
    std::string html;                              // the interactive HTML file
    int threads = 0;                               // 0: one per usable core
    bool optimise = false;                         // also run the date search
    std::string ephemeris;                         // --ephemeris: mean, erfa, gtop or a kernel; empty: mean
    bool exact = false;                            // every cell by the search's own evaluation
    bool help = false;
    // The atlas (grid/atlas.hpp).
    int revs = 0;                                       // --revs N: layers 0:0 to N:2; 0: the data file's NREV
    AtlasConstraints constraints;                       // --max-c3, --dla, --max-arrival-vinf, --tof
    std::optional<double> ridge;                        // --ridge DEG
    std::optional<AtlasLayer> layer;                    // --layer K:B: the plot draws this layer alone
    std::optional<bool> fill;                           // --fill, --no-fill: the plot's C3 filled
    AtlasObjective objective = AtlasObjective::Launch;  // --objective
    std::string period, json;                           // --period PATH, --json PATH
    // Layers, a constraint, a ridge or a layer asked for: the table gains the
    // atlas columns and the plot becomes the atlas plot.
    bool atlas() const { return revs > 0 || constraints.any() || ridge || layer; }
};

// The words after "porkchop" as a request. Throws zelk::InputError for an
// unknown option, a missing or bad value, or a second data file; it does
// not read any file.
PorkchopRequest parse_porkchop_args(const std::vector<std::string>& args);

// The usage text of the command.
extern const char* const PORKCHOP_USAGE;

// The command line's word for a field of the scan: --max-c3, IP(1), ...
std::string option_word(ScanField field);

// Runs fn; a ScanSpecError it throws becomes an InputError in the command
// line's words.
template <class Fn>
auto in_words(Fn fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const ScanSpecError& e) {
        throw InputError(e.message(option_word));
    }
}

}  // namespace zelk
