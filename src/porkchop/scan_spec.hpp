// What a porkchop scan is asked to do, as one value that every front door
// fills in its own way (the command line from its words and a data file,
// the explorer from its form, Python from keyword arguments), and the rules
// that value must meet.
//
// Validation names the field that fails and the rule it breaks, never a
// front's own word for it: each front maps ScanField to its words
// (--max-c3, max_c3, the form's label) when it writes the message.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/errout.hpp"
#include "grid/atlas.hpp"

namespace zelk {

// Julian dates of 0100-01-01T00:00:00 and of 9999-12-31T23:59:59: the years
// the calendar output writes as four digits that read back as themselves,
// the only years a porkchop date may take.
inline constexpr double PORKCHOP_JD_FIRST = 1757582.5;
inline constexpr double PORKCHOP_JD_LAST = 5373484.499988426;

// A porkchop date as a Julian date.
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

// The range of the dates start, start + step, ... up to end, by the rules
// and with the messages of parse_porkchop_range; `text` is the range as
// the caller's input wrote it, for the messages.
PorkchopRange porkchop_range(double start, double end, double step, std::string_view text);

// The scan's axis of a range's dates.
DateAxis axis_of(const PorkchopRange& r);

// The axis of a data file's first guess: 60 days either side in steps of
// one day.
DateAxis default_axis(double guess);

// The fields of a scan, for the fronts' words in messages.
enum class ScanField {
    None,  // the scan as a whole (its size)
    Launch,
    Arrival,
    Departure,
    Destination,
    Revs,
    MaxC3,
    Dla,
    MaxArrivalVinf,
    Tof,
    Ridge,
    Layer,
    Optimise,
};

// The rules of a scan, on the values of the fields.
struct ScanSpec {
    std::string source;               // what the bodies and NREV came from (a data file), for messages
    std::string title;                // the plots' and pages' title; empty: porkchop_title's
    std::int32_t IP[2] = {0, 0};      // departure, destination body
    std::int32_t nrev = 0;            // the data file's NREV: the layer of a plain scan
    std::int32_t iopt = 0;            // the data file's IOPT: the date search's objective
    double guess[2] = {0.0, 0.0};     // first-guess launch and arrival, Julian dates (the search's start)
    DateAxis launch, arrival;         // the grid's dates
    int threads = 0;                  // worker threads; 0: one per usable processor
    bool exact = false;               // every cell the date search's own evaluation
    bool optimise = false;            // also run the date search from the first guess
    int revs = 0;                     // layers 0:0 to revs:2; 0: the one layer of nrev
    AtlasConstraints constraints;     // what makes a cell feasible
    std::optional<double> ridge;      // half-width of the 180-degree ridge, degrees
    std::optional<AtlasLayer> layer;  // the one layer a plot draws
    AtlasObjective objective = AtlasObjective::Launch;
    bool reduce = false;       // the reductions (summary, launch period) even of a plain scan
    std::optional<bool> fill;  // the plot's launch C3 as filled bands; unset: on an atlas only

    // Layers, a constraint, a ridge or a plot layer asked for: the table has
    // the atlas's columns, the plot and the page are the atlas's.
    bool atlas() const { return revs > 0 || constraints.any() || ridge || layer; }
    // The layers computed: 0:0 to revs:2, or nrev's own.
    std::vector<AtlasLayer> layers() const;
    std::int64_t cells() const { return static_cast<std::int64_t>(launch.count) * arrival.count; }
    // Cells times layers of the scan's record.
    std::int64_t rows() const { return cells() * static_cast<std::int64_t>(layers().size()); }
    // The reductions are made (an atlas, or asked for).
    bool reduced() const { return reduce || atlas(); }
};

// A field that breaks a rule. what() is the message with the field's
// plain name; message(word) puts a front's own word for it in its place.
class ScanSpecError : public InputError {
public:
    // text holds "{}" where the field's word goes, and "{N}" where the word
    // of field N (another field the message speaks of) goes.
    ScanSpecError(ScanField field, std::string text);
    ScanField field() const noexcept { return field_; }
    // The message with words(f) for each field f it names.
    std::string message(const std::function<std::string(ScanField)>& words) const;

private:
    ScanField field_;
    std::string text_;
};

// The plain name of a field ("max_c3", "launch", ...): the explorer's and
// the Python module's parameter names.
std::string_view field_name(ScanField field);

// Throws ScanSpecError for the first field that breaks a rule: constraints
// (a cap that is negative or not finite, MIN above MAX, a declination
// outside -90..90, a negative time of flight), a ridge outside 0..90, revs
// outside 0..ATLAS_MAX_REVS, dates outside the years 0100 to 9999, a plot
// layer the scan does not compute, more than PORKCHOP_MAX_CELLS cells (or
// ATLAS_MAX_ROWS cells times layers when reduced), optimise without IOPT 1
// to 3. Reads no file and computes nothing.
void validate(const ScanSpec& plan);

// The constraints, the ridge and the revolutions alone, as validate checks
// them (a front may check them as soon as it has read them).
void validate_constraints(const AtlasConstraints& constraints);
void validate_ridge(double ridge_deg);
void validate_revs(int revs);

// A finite decimal number; throws zelk::InputError "WHAT 'TEXT' is not a
// number".
double parse_number(std::string_view text, std::string_view what);

// "launch", "arrival" or "total"; throws zelk::InputError "WHAT 'TEXT':
// expected launch, arrival or total".
AtlasObjective parse_objective(std::string_view text, std::string_view what);

// "MIN:MAX" of two numbers; throws zelk::InputError "WHAT 'TEXT': expected
// MIN:MAX" or, for a bad number, "WHAT MIN '...' is not a number".
AtlasBounds parse_bounds(std::string_view text, std::string_view what);

// The marker of field f in a ScanSpecError's text: "{N}".
std::string field_marker(ScanField field);

// "1:2", a layer as --layer names it; a layer of the search's branch "1:*".
std::string layer_name(const AtlasLayer& layer);

}  // namespace zelk
