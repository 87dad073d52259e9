// Porkchop atlases: every revolution count and both solutions of each over
// one grid of launch and arrival dates, launch constraints, the envelope of
// the cheapest layer, the best cells and the launch period.
//
// The atlas is the grid engine's one record and atlas_scan its one scan
// (grid/atlas_scan.cpp): one array of cells per layer, kept, or streamed to
// the table and dropped; a plain scan is the atlas of one layer, the data
// file's NREV (porkchop_scan in grid/porkchop.hpp is that scan). Everything
// else here is a plain reduction over the finished cells, so every front
// shares one rule for each answer; a scan that drops its cells takes the
// summary and the launch period as it goes (grid/atlas_reducer.hpp) and
// keeps the cells they pick.
//
// Layers. A layer is a revolution count and a branch, numbered physically:
// layer 0:0 is the zero-revolution transfer; for k >= 1, layer k:1 is the
// k-revolution solution of the smaller semi-major axis and k:2 the one of
// the larger. Every layer of a cell flies the same way round (the transfer
// type SPCTYP picks from the cell's positions). A scan of a data file's
// NREV alone is an atlas of one layer (nrev_layer), whose branch for
// NREV > 0 is the one the search's Lambert solver reaches, cell by cell.
//
// Feasibility. A cell of a layer is feasible when it has a transfer and
// meets every constraint given (bounds included): launch C3 at most
// max_c3, the launch asymptote's declination in the Earth equator of J2000
// within dla, arrival V-infinity at most max_arrival_vinf, time of flight
// within tof. With no constraint every transfer is feasible.
//
// The 180-degree ridge. Where the two positions are nearly opposite the
// plane of the transfer is barely defined and its numbers explode; a cell
// whose angle between the positions is within ridge_deg of 180 degrees
// (for any number of revolutions) is flagged near_180. The flag marks the
// cell; it is not a constraint.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/porkchop.hpp"
#include "platform/byte_sink.hpp"

namespace zelk {

// The most revolutions an atlas takes: 41 layers.
inline constexpr int ATLAS_MAX_REVS = 20;

// The default half-width of the 180-degree ridge, degrees. Near 180 degrees
// the transfer plane tilts to reach the planets' latitudes: over the 2005
// Earth-to-Mars window the median launch C3 is above 400 km^2/s^2 within 2
// degrees, 215 at 3 to 4 degrees and 50 at 8 to 10, where even the least
// ones are 1.7 times lower than at 3 to 4.
inline constexpr double ATLAS_DEFAULT_RIDGE_DEG = 3.0;

// The branch of a layer that follows the search's NREV = N > 0: per cell,
// the solution LAMBRT reaches from x = 1/(2N + 1) (see grid_cell.hpp).
inline constexpr std::int32_t SEARCH_BRANCH = -1;

struct AtlasLayer {
    std::int32_t revs = 0;    // complete revolutions
    std::int32_t branch = 0;  // 0 (revs 0), 1 smaller a, 2 larger a, or SEARCH_BRANCH
    friend bool operator==(const AtlasLayer&, const AtlasLayer&) = default;
};

// 0:0, 1:1, 1:2, ..., revs:1, revs:2 (2 revs + 1 layers), for 0 <= revs <=
// ATLAS_MAX_REVS.
std::vector<AtlasLayer> atlas_layers(int revs);

// The layer of a data file's NREV: 0:0, |NREV|:1 for NREV < 0, NREV:SEARCH_BRANCH
// for NREV > 0.
AtlasLayer nrev_layer(std::int32_t nrev);

// The index of layer in layers, or -1.
int find_layer(const std::vector<AtlasLayer>& layers, AtlasLayer layer);

struct AtlasBounds {
    double min = 0.0;
    double max = 0.0;
};

// The constraints of a launch: each one that is set applies.
struct AtlasConstraints {
    std::optional<double> max_c3;            // km^2/s^2, >= 0
    std::optional<AtlasBounds> dla;          // degrees, Earth equator of J2000, -90 <= min <= max <= 90
    std::optional<double> max_arrival_vinf;  // km/s, >= 0
    std::optional<AtlasBounds> tof;          // days, 0 <= min <= max
    bool any() const { return max_c3 || dla || max_arrival_vinf || tof; }
};

// A rule an atlas value breaks: which value, and what is wrong, with "{}"
// where the value's name goes ("{} '-1': a launch C3 cap (km^2/s^2) must be
// a finite number, 0 or more"): each caller names it in its own words.
struct AtlasFault {
    enum class Value { MaxC3, Dla, MaxArrivalVinf, Tof, Ridge } value;
    std::string text;
};

// The first constraint that breaks its rule: a number that is not finite,
// a negative cap, MIN above MAX, a declination outside -90..90, a negative
// time of flight.
std::optional<AtlasFault> constraints_fault(const AtlasConstraints& constraints);

// A ridge outside 0 to 90 degrees.
std::optional<AtlasFault> ridge_fault(double ridge_deg);

// True when the cell has a transfer (type != 0) and meets every constraint;
// tof_days is its arrival minus launch date. The C3 compared is
// launch_vinf * launch_vinf, the CSV table's launch_c3_km2s2.
bool meets_constraints(const PorkchopCell& cell, double tof_days, const AtlasConstraints& constraints) noexcept;

// Why a cell is not feasible: the first constraint it breaks, in the order
// launch C3, declination, arrival V-infinity, time of flight (None: it meets
// them all; NoTransfer: type 0).
enum class AtlasFailure { None, NoTransfer, MaxC3, Dla, MaxArrivalVinf, Tof };
AtlasFailure failed_constraint(const PorkchopCell& cell, double tof_days, const AtlasConstraints& constraints) noexcept;

// What "best" means: the least launch C3, the least arrival V-infinity, or
// the least total V-infinity (the table's total_vinf_kms, sqrt(v2.v2) +
// sqrt(v1.v1)), as the date search's IOPT 1, 2 and 3.
enum class AtlasObjective { Launch, Arrival, Total };

// The value minimised (km/s) for a cell with a transfer.
double objective_value(const PorkchopCell& cell, AtlasObjective objective) noexcept;

// "launch", "arrival", "total".
std::string_view objective_name(AtlasObjective objective);

// "least launch C3", "least arrival V-infinity", "least total V-infinity":
// the objective in the summaries' words.
std::string_view objective_words(AtlasObjective objective);

// A cell of an atlas: layer, launch date i, arrival date j; layer -1 for
// none.
struct AtlasPick {
    int layer = -1;
    std::int32_t i = -1, j = -1;
    bool found() const { return layer >= 0; }
};

// The best feasible cells of one layer and of the atlas: least_c3 by
// launch C3, best by the objective (ties: the first in launch-date,
// arrival-date, layer order).
struct AtlasLayerSummary {
    AtlasLayer layer;
    std::int64_t solved = 0;    // cells with a transfer in this layer
    std::int64_t feasible = 0;  // of which feasible
    AtlasPick least_c3, best;
};
struct AtlasSummary {
    AtlasObjective objective = AtlasObjective::Launch;
    std::vector<AtlasLayerSummary> layers;
    std::int64_t feasible = 0;  // feasible cells and layers
    AtlasPick least_c3, best;
};
// The launch period: for each launch date the feasible cell best by the
// objective over every arrival date and layer (ties: the earliest arrival,
// then the first layer); the first and last launch dates with one; the
// longest run of consecutive launch dates with one (the first such run on a
// tie), its length in days (dates times the axis step) and the largest
// launch C3 of the chosen cells over it.
struct LaunchPeriod {
    AtlasObjective objective = AtlasObjective::Launch;
    std::vector<AtlasPick> by_launch;            // one per launch date (layer -1: none feasible)
    std::int32_t first = -1, last = -1;          // launch date indices, -1 when none
    std::int32_t run_first = -1, run_last = -1;  // the longest run, inclusive
    double run_days = 0.0;
    double run_max_c3 = std::numeric_limits<double>::quiet_NaN();  // km^2/s^2
    std::int32_t run_dates() const { return run_first < 0 ? 0 : run_last - run_first + 1; }
};

// A cell a scan that keeps no cells holds for its reductions' picks, with
// what the outputs read of it.
struct AtlasKeptCell {
    std::int64_t k = 0;  // i * arrival.count + j
    int layer = 0;
    PorkchopCell cell;
    double angle = 0.0;      // as PorkchopAtlas::angle
    std::int8_t branch = 0;  // as PorkchopAtlas::search_branch
};

// The scan of an atlas.
struct PorkchopAtlas {
    // Set before the scan.
    DateAxis launch;
    DateAxis arrival;
    std::int32_t IP[2] = {0, 0};  // departure, destination body
    std::int32_t nrev = 0;        // the data file's NREV, for a SEARCH_BRANCH layer
    std::vector<AtlasLayer> layers;
    AtlasConstraints constraints;
    double ridge_deg = ATLAS_DEFAULT_RIDGE_DEG;  // 0 to 90

    // Filled by the scan. cells[l][i * arrival.count + j] is layer l's cell
    // at launch date i and arrival date j (an empty cell, type 0, where that
    // layer has no transfer).
    std::vector<std::vector<PorkchopCell>> cells;
    // The angle between the departure and the arrival position of each cell,
    // degrees, 0 to 180; NaN where the ephemeris gives no state.
    std::vector<double> angle;
    // For a SEARCH_BRANCH layer, the branch each cell took (1 or 2, 0 without
    // a transfer); empty otherwise.
    std::vector<std::int8_t> search_branch;
    // A scan that keeps no cells and reduces (AtlasScanOptions::reduce):
    // its summary and launch period, and the cells they pick, by cell and
    // layer; cell, branch and near_180 then read these. Empty otherwise.
    std::optional<AtlasSummary> scanned_summary;
    std::optional<LaunchPeriod> scanned_period;
    std::vector<AtlasKeptCell> kept;
    std::int64_t solved = 0;  // cells with a transfer in some layer
    std::int64_t rows = 0;    // cells and layers with a transfer
    // The transfer of least launch C3 in any layer (ties: the first in
    // launch-date, arrival-date, layer order), found by every scan, also one
    // that keeps no cells; type 0 and best_layer -1 when no cell has one.
    PorkchopCell best = PorkchopCell::empty();
    int best_layer = -1;
    std::int32_t best_i = -1, best_j = -1;

    std::int64_t cell_count() const {
        return static_cast<std::int64_t>(launch.count) * static_cast<std::int64_t>(arrival.count);
    }
    // Cell k = i * arrival.count + j of layer l (of a scan that keeps no
    // cells, one it kept: std::out_of_range for another).
    const PorkchopCell& cell(int l, std::int64_t k) const {
        if (cells.empty()) return kept_cell(l, k).cell;
        return cells[static_cast<std::size_t>(l)][static_cast<std::size_t>(k)];
    }
    // The kept cell k of layer l (layer -1: of any layer).
    const AtlasKeptCell& kept_cell(int l, std::int64_t k) const;
    double tof_days(std::int64_t k) const {
        return arrival.at(static_cast<std::int32_t>(k % arrival.count)) -
               launch.at(static_cast<std::int32_t>(k / arrival.count));
    }
    // The branch of layer l's transfer at cell k (a SEARCH_BRANCH layer's
    // own choice there).
    std::int32_t branch(int l, std::int64_t k) const {
        const std::int32_t b = layers[static_cast<std::size_t>(l)].branch;
        if (b != SEARCH_BRANCH) return b;
        return search_branch.empty() ? kept_cell(l, k).branch : search_branch[static_cast<std::size_t>(k)];
    }
    bool feasible(int l, std::int64_t k) const { return meets_constraints(cell(l, k), tof_days(k), constraints); }
    bool near_180(std::int64_t k) const {
        return (angle.empty() ? kept_cell(-1, k).angle : angle[static_cast<std::size_t>(k)]) >= 180.0 - ridge_deg;
    }
};

// The cells of every layer of a run of consecutive cells from `first`,
// wherever a scan put them: layer l's cell k at layer[l][k - first], the
// angle at angle[k - first], a search layer's branch at
// search_branch[k - first] (each pointer null when not computed).
struct AtlasCells {
    PorkchopCell* layer[2 * ATLAS_MAX_REVS + 1] = {};
    std::size_t layers = 0;
    std::int64_t first = 0;
    double* angle = nullptr;
    std::int8_t* search_branch = nullptr;
    PorkchopCell& at(std::size_t l, std::int64_t k) const { return layer[l][k - first]; }
    bool near_180(std::int64_t k, double ridge_deg) const { return angle[k - first] >= 180.0 - ridge_deg; }
    // The branch of layer l of `atlas` at cell k.
    std::int32_t branch(const PorkchopAtlas& atlas, std::size_t l, std::int64_t k) const {
        const std::int32_t b = atlas.layers[l].branch;
        return b == SEARCH_BRANCH ? search_branch[k - first] : b;
    }
};

// The kept arrays of a scanned atlas as AtlasCells (first 0), to read.
AtlasCells kept_cells(const PorkchopAtlas& atlas);

// The most cells times layers an atlas takes (the memory of a scan's grid).
inline constexpr std::int64_t ATLAS_MAX_ROWS = PORKCHOP_MAX_CELLS;

struct AtlasScanOptions {
    int threads = 0;     // 0 or less: one per usable processor
    bool exact = false;  // every layer by SPARC (see atlas_scan, Note 3)
    // On the exact path a worker takes its launch dates tile arrival dates
    // at a time, so that its ephemeris still holds their states; 0 or less:
    // 32. The cells are the same for any tile size and thread count.
    int tile = 0;
    // false: the cells go to the table, to the counts and best cell and to
    // the reductions of `reduce` alone, and cells, angle and search_branch
    // are left empty; for tables larger than memory.
    bool keep_cells = true;
    // With keep_cells false: the scan also finds atlas_summary and
    // launch_period by this objective as it goes (scanned_summary,
    // scanned_period) and keeps the cells they pick (kept).
    std::optional<AtlasObjective> reduce;
    // false: angle is left empty (a plain scan's outputs never read it).
    bool angles = true;
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // When set, the CSV table goes here during the scan, launch-date, then
    // arrival-date, then layer order: the atlas table (porkchop_csv.hpp), or
    // with plain_csv the table of a plain scan (one layer only).
    ByteSink csv;
    bool plain_csv = false;
    bool csv_needs_a_transfer = false;  // as PorkchopOptions
    // As PorkchopOptions::stop: once it holds true the workers take no
    // other chunk of cells and atlas_scan throws PorkchopStopped.
    const std::atomic<bool>* stop = nullptr;
};

// Fills the cells of every layer, the angles and the counts for the axes,
// bodies, layers, constraints and ridge set in atlas, and writes the table
// when options.csv is set. Returns false when the sink refused bytes.
// Notes:
//   1) Each layer of a cell is the grid path's cell of grid_cell_solution
//      for its revolutions and branch (grid_cell for a SEARCH_BRANCH layer),
//      from the planet states of the grid dates; a one-layer atlas of
//      nrev_layer(nrev) has, cell for cell, the cells of porkchop_scan for
//      nrev, on either path.
//   2) Throws zelk::InputError before any work for an axis with no dates
//      or a step that is not positive and finite, no layers, a layer that
//      is not 0:0 or k:1, k:2 with 1 <= k <= ATLAS_MAX_REVS (or
//      nrev_layer(nrev)), more than PORKCHOP_MAX_CELLS cells or
//      ATLAS_MAX_ROWS cells times layers, constraints or a ridge that
//      break their rules (constraints_fault, ridge_fault), or plain_csv with
//      more than one layer.
//   3) The exact path (options.exact, and every cell when the constants give
//      the Sun a J2) evaluates layer 0:0 by SPARC with NREV 0, k:1 with
//      NREV = -k and k:2 with NREV = +k, kept only where that reaches the
//      larger semi-major axis (elsewhere the search cannot fly branch 2 and
//      the cell is empty).
//   4) Threads, errors and the CSV sink as porkchop_scan.
//   5) With options.stop, throws PorkchopStopped when it stopped the scan:
//      the cells and counts then cover the computed cells only.
bool atlas_scan(PorkchopAtlas& atlas, const AtlasScanOptions& options = {});

// Per cell, the layer drawn: the feasible layer best by the objective or,
// where no layer is feasible, the best of all (ties: the first layer);
// layer[k] = -1 where no layer has a transfer. feasible[k] tells which.
struct AtlasEnvelope {
    AtlasObjective objective = AtlasObjective::Launch;
    std::vector<std::int16_t> layer;
    std::vector<std::uint8_t> feasible;
};
AtlasEnvelope atlas_envelope(const PorkchopAtlas& atlas, AtlasObjective objective);

// Of an atlas that kept no cells, the scan's own (scanned_summary,
// scanned_period): std::logic_error when it reduced by another objective
// or not at all.
AtlasSummary atlas_summary(const PorkchopAtlas& atlas, AtlasObjective objective);
LaunchPeriod launch_period(const PorkchopAtlas& atlas, AtlasObjective objective);

// Where the grid may cut the launch period short: start when the first
// launch date has a feasible cell or a launch date's chosen cell sits on
// the first arrival date, end when the last launch date has one or a
// chosen cell sits on the last arrival date. Feasible launch dates may then
// go on beyond the grid.
struct LaunchPeriodCut {
    bool start = false, end = false;
};
LaunchPeriodCut launch_period_cut(const PorkchopAtlas& atlas, const LaunchPeriod& period);

// The launch-period table: a header line, then one row per launch date,
// with the columns of the atlas table (porkchop_csv.hpp) but feasible: the
// dates, the time of flight, the speeds, C3 and asymptotes, the transfer
// type, revs, branch and near_180 of the chosen cell. A launch date without
// a feasible cell has its two launch fields and every other field empty.
std::string_view launch_period_csv_header();
std::string launch_period_csv(const PorkchopAtlas& atlas, const LaunchPeriod& period);

}  // namespace zelk
