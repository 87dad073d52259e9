// The porkchop command's arguments: dates, ranges and options, validated
// before any work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/atlas.hpp"

namespace zelk {

// Julian dates of 0100-01-01T00:00:00 and of 9999-12-31T23:59:59: the years
// the calendar output writes as four digits that read back as themselves,
// the only years a porkchop date may take.
inline constexpr double PORKCHOP_JD_FIRST = 1757582.5;
inline constexpr double PORKCHOP_JD_LAST = 5373484.499988426;

// A date of the command line as a Julian date.
//   Given:    text  "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" or
//                   "YYYY-MM-DDTHH:MM" (a space in place of the T, an
//                   optional trailing "Z"), or a Julian date as a decimal
//                   number
// Notes:
//   1) The year has four digits and is taken in full; month, day and time
//      must name a real instant (no 2005-02-29, no 24:00:00, no leap
//      seconds).
//   2) Only dates of the years 0100 to 9999 are accepted.
//   3) Anything else throws zelk::InputError saying what is wrong.
double parse_porkchop_date(std::string_view text);

// A range "START:END:STEP" (or "START:END" with a step of one day): dates
// START, START + STEP, ... up to END. Throws zelk::InputError for an END
// before START, a step that is not a positive number of days, or more than
// PORKCHOP_MAX_CELLS dates.
struct PorkchopRange {
    double start = 0.0;
    double end = 0.0;
    double step = 1.0;
    int count = 0;  // dates in the range, END included when it falls on a step
};
PorkchopRange parse_porkchop_range(std::string_view text);

// The scan's axis of a range's dates.
DateAxis axis_of(const PorkchopRange& r);

// Everything the porkchop command line asks for.
struct PorkchopRequest {
    std::string file;                              // the data file
    std::optional<PorkchopRange> launch, arrival;  // default: around the first guess
    std::string csv, plot;                         // output paths ("-": standard output)
    std::string html;                              // the interactive HTML file
    int threads = 0;                               // 0: one per usable core
    bool optimise = false;                         // also run the date search
    std::string ephemeris;                         // --ephemeris: mean, erfa or a kernel; empty: mean
    bool exact = false;                            // every cell by the search's own evaluation
    bool help = false;
    // The atlas (grid/atlas.hpp).
    int revs = 0;                                       // --revs N: layers 0:0 to N:2; 0: the data file's NREV
    AtlasConstraints constraints;                       // --max-c3, --dla, --max-arrival-vinf, --tof
    std::optional<double> ridge;                        // --ridge DEG
    std::optional<AtlasLayer> layer;                    // --layer K:B: the plot draws this layer alone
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

}  // namespace zelk
