/*
 * Builds the summary key by key in an insertion-ordered JSON value, so the order of the
 * assignments is the order in the output. Small helpers turn dates, axes, optional limits and
 * picked cells into fragments; a pick holds only indexes, and its numbers are looked up in the
 * atlas when it is written. An unset limit or a pick that found nothing becomes null and keeps its
 * key. Without ZELK_HAVE_JSON the one public function just throws.
 */
#include "porkchop/summary_json.hpp"

#include "bodies/constants.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "report/json_parts.hpp"
#include "time/calendar.hpp"

namespace zelk {

#ifdef ZELK_HAVE_JSON
namespace {

using nlohmann::ordered_json;

// The library reads a braced list of pairs that each start with a string as an object; the helpers
// below build theirs the same way.
ordered_json date(double jd) { return {{"jd", jd}, {"utc", iso_datetime(jd) + "Z"}}; }

ordered_json axis(const DateAxis& a) {
    // The last date is the one at index count - 1, which may fall short of the end that was asked
    // for; count must be at least 1.
    return {{"first", date(a.first)}, {"last", date(a.at(a.count - 1))}, {"step_days", a.step}, {"dates", a.count}};
}

ordered_json body(int planet) {
    const std::string label = body_label(0, planet);
    return {{"number", planet}, {"name", label.empty() ? ordered_json(nullptr) : ordered_json(label)}};
}

ordered_json bounds(const std::optional<AtlasBounds>& b) {
    if (!b) return nullptr;
    return {{"min", b->min}, {"max", b->max}};
}

template <class T>
ordered_json maybe(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

// A transfer with everything the CSV row holds.
ordered_json transfer(double l, double r, const AtlasLayer& layer, const PorkchopCell& c, bool near_180) {
    // C3 is the square of the speed at infinity, so 3 km/s gives 9 km2/s2; the flight time is a
    // difference of Julian dates, so 2460000.5 to 2460150.5 is 150 days.
    return {
        {"launch", date(l)},
        {"arrival", date(r)},
        {"tof_days", r - l},
        {"revs", layer.revs},
        {"branch", layer.branch},
        {"transfer_type", c.type},
        {"launch_vinf_kms", c.launch_vinf},
        {"launch_c3_km2s2", c.launch_vinf * c.launch_vinf},
        {"launch_dla_b1950_deg", c.dla_b1950},
        {"launch_rla_b1950_deg", c.rla_b1950},
        {"launch_dla_j2000_deg", c.dla_j2000},
        {"launch_rla_j2000_deg", c.rla_j2000},
        {"arrival_vinf_kms", c.arrival_vinf},
        {"arrival_c3_km2s2", c.arrival_vinf * c.arrival_vinf},
        {"total_vinf_kms", objective_value(c, AtlasObjective::Total)},
        {"near_180", near_180},
    };
}

// A cell of a layer with everything the CSV row holds.
ordered_json cell(const PorkchopAtlas& a, const AtlasPick& p) {
    if (!p.found()) return nullptr;
    // Cells are numbered launch by launch: with 200 arrival dates, launch 3 and arrival 5 give 3 *
    // 200 + 5 = 605. Widening before the product keeps a large grid from overflowing 32 bits.
    const std::int64_t k = static_cast<std::int64_t>(p.i) * a.arrival.count + p.j;
    // The branch is asked for per cell, since a layer marked SEARCH_BRANCH does not name one
    // itself.
    const AtlasLayer layer{a.layers[static_cast<std::size_t>(p.layer)].revs, a.branch(p.layer, k)};
    return transfer(a.launch.at(p.i), a.arrival.at(p.j), layer, a.cell(p.layer, k), a.near_180(k));
}

// The date search's optimum: the fields of a cell, its objective and
// whether it meets the constraints.
ordered_json optimum_json(const DateSearchOptimum& o, std::int32_t iopt) {
    ordered_json j = {{"iopt", iopt}, {"feasible", o.feasible}};
    // update adds the transfer's keys after the two already there, so the optimum is a flat object
    // with the same names as a grid cell.
    j.update(transfer(o.launch, o.arrival, o.layer, o.cell, o.near_180));
    j["objective_kms"] = o.objective;
    j["grid_cell"] = o.grid_cell;
    j["evaluations"] = o.evaluations;
    return j;
}

// Where the grid cuts the launch period: a feasible run that reaches the
// first or last launch date, or the arrival edge.
ordered_json cut_json(const PorkchopAtlas& a, const LaunchPeriod& p) {
    const LaunchPeriodCut cut = launch_period_cut(a, p);
    return {{"start", cut.start}, {"end", cut.end}};
}

ordered_json layer_json(const AtlasLayer& l) {
    ordered_json j = {{"revs", l.revs}};
    j["branch"] = l.branch == SEARCH_BRANCH ? ordered_json("search") : ordered_json(l.branch);
    return j;
}

}  // namespace

std::string porkchop_summary_json(const PorkchopAtlas& a, const AtlasSummary& s, const LaunchPeriod& p,
                                  const PorkchopSummaryInfo& info) {
    const EphemerisProvenance eph = info.ephemeris ? *info.ephemeris : ephemeris_provenance();
    ordered_json doc;
    doc["program"] = "zelk";
    doc["version"] = ZELK_VERSION;
    doc["command"] = "porkchop";
    doc["title"] = info.title;
    doc["data_file"] = info.data_file.empty() ? ordered_json(nullptr) : ordered_json(info.data_file);
    doc["departure"] = body(a.IP[0]);
    doc["destination"] = body(a.IP[1]);
    doc["ephemeris"] = ephemeris_json(eph);
    doc["time_scale"] = eph.time_scale;
    doc["grid"] = {{"launch", axis(a.launch)}, {"arrival", axis(a.arrival)}, {"cells", a.cell_count()}};
    doc["revs"] = info.revs;
    doc["nrev"] = a.nrev;
    doc["exact"] = info.exact;
    doc["atlas"] = info.atlas;
    doc["objective"] = std::string(objective_name(s.objective));
    doc["ridge_deg"] = a.ridge_deg;
    const AtlasConstraints& k = a.constraints;
    doc["constraints"] = {
        {"max_c3_km2s2", maybe(k.max_c3)},
        {"dla_j2000_deg", bounds(k.dla)},
        {"max_arrival_vinf_kms", maybe(k.max_arrival_vinf)},
        {"tof_days", bounds(k.tof)},
    };
    doc["cells_with_transfer"] = a.solved;
    doc["rows_with_transfer"] = a.rows;
    doc["feasible_rows"] = s.feasible;
    doc["least_c3"] = cell(a, s.least_c3);
    doc["best"] = cell(a, s.best);
    // Made an array at once, so that an empty list prints as [] and not as null.
    ordered_json layers = ordered_json::array();
    for (const AtlasLayerSummary& ls : s.layers) {
        ordered_json j = layer_json(ls.layer);
        j["cells_with_transfer"] = ls.solved;
        j["feasible_cells"] = ls.feasible;
        j["least_c3"] = cell(a, ls.least_c3);
        j["best"] = cell(a, ls.best);
        layers.push_back(j);
    }
    doc["layers"] = layers;

    ordered_json period;
    period["objective"] = std::string(objective_name(p.objective));
    // An index below 0 means there is no such launch date, so it is tested before it is turned
    // into a date.
    period["first_feasible_launch"] = p.first < 0 ? ordered_json(nullptr) : date(a.launch.at(p.first));
    period["last_feasible_launch"] = p.last < 0 ? ordered_json(nullptr) : date(a.launch.at(p.last));
    if (p.run_first < 0) {
        period["longest_run"] = nullptr;
    } else {
        period["longest_run"] = {
            {"first", date(a.launch.at(p.run_first))}, {"last", date(a.launch.at(p.run_last))},
            {"launch_dates", p.run_dates()},           {"days", p.run_days},
            {"max_launch_c3_km2s2", p.run_max_c3},
        };
    }
    ordered_json dates = ordered_json::array();
    // Position i in by_launch is also the index on the launch axis. A date with no pick keeps its
    // entry, with best null.
    for (std::size_t i = 0; i < p.by_launch.size(); ++i) {
        const double l = a.launch.at(static_cast<std::int32_t>(i));
        dates.push_back({{"launch", date(l)}, {"best", cell(a, p.by_launch[i])}});
    }
    period["cut_by_grid"] = cut_json(a, p);
    period["launch_dates"] = dates;
    doc["launch_period"] = period;

    // Three outcomes stay distinct: an object when a transfer was found, null when the search was
    // asked for and found none, no key when it was not asked for.
    if (info.optimum) doc["date_search_optimum"] = optimum_json(*info.optimum, info.iopt);
    else if (info.optimise) doc["date_search_optimum"] = nullptr;
    return json_text(std::move(doc), 2) + "\n";
}

#else

// Same signature as above, so callers link in either build and the failure comes only when a
// summary is requested.
std::string porkchop_summary_json(const PorkchopAtlas&, const AtlasSummary&, const LaunchPeriod&,
                                  const PorkchopSummaryInfo&) {
    throw InputError("this zelk was built without JSON support; install nlohmann-json3-dev and rebuild");
}

#endif

}  // namespace zelk
