/*
 * Writes a trajectory, its problem and the optimiser's run as one JSON document. trajectory_json
 * assembles it from the helpers for events, legs, problem and optimiser; ordered_json keeps the
 * order of insertion, so the order of the assignments is the order of the output. Values that may
 * be infinite or dates that cannot be written go through number and date_text, which put null in
 * their place. Built without ZELK_HAVE_JSON, the word functions remain, trajectory_json throws and
 * gtop_ephemeris_json gives an empty object.
 */
#include "mga/trajectory_json.hpp"

#include <cmath>

#include "diag/errout.hpp"
#include "time/calendar.hpp"

#ifdef ZELK_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

namespace zelk::mga {

const char* legs_word(LegKind k) { return k == LegKind::Lambert ? "mga" : "1dsm"; }

// These words have hyphens where the problem file's objective key takes underscores (dv-no-launch,
// dv_no_launch), so the two sets are not interchangeable.
const char* objective_word(Objective o) {
    switch (o) {
    case Objective::TotalDv: return "dv";
    case Objective::TotalDvNoLaunch: return "dv-no-launch";
    case Objective::ArrivalVinf: return "arrival-vinf";
    case Objective::TimeOfFlight: return "tof";
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler can warn
    // when a new objective lacks its case.
    return "";
}

const char* arrival_word(Arrival::Kind k) {
    switch (k) {
    case Arrival::Kind::Flyby: return "flyby";
    case Arrival::Kind::Rendezvous: return "rendezvous";
    case Arrival::Kind::Capture: return "capture";
    }
    return "";
}

const char* objective_unit(Objective o) { return o == Objective::TimeOfFlight ? "days" : "km/s"; }

#ifndef ZELK_HAVE_JSON

std::string trajectory_json(const TrajectoryDocument&) {
    throw InputError("this zelk was built without JSON support; install nlohmann-json3-dev and rebuild");
}
std::string gtop_ephemeris_json() { return "{}"; }

#else

namespace {

using nlohmann::ordered_json;

const double kDeg = 180.0 / 3.14159265358979323846;

// A date as ISO text; a date the calendar cannot write stays a number only.
ordered_json date_text(double mjd2000) {
    try {
        QuietErrors quiet;
        // The calendar wants a Julian date: MJD2000 0 is passed as 2451544.5. Catching Fatal here
        // keeps one unwritable date from losing the whole document.
        return iso_datetime(mjd2000 + 2451544.5);
    } catch (const Fatal&) {
        return nullptr;
    }
}

// JSON has no infinity or NaN. For a limit such as max_c3, null therefore means that none was set.
ordered_json number(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

const char* event_word(EventKind k) {
    return k == EventKind::Departure ? "departure" : k == EventKind::Flyby ? "flyby" : "arrival";
}

ordered_json problem_json(const Problem& p) {
    ordered_json j;
    j["name"] = p.name;
    ordered_json seq = ordered_json::array();
    // Each inner pair starts with a string, so the library builds an object here.
    for (const Body& b : p.sequence) seq.push_back({{"number", b.number}, {"name", b.name}});
    j["sequence"] = seq;
    j["legs"] = legs_word(p.legs);
    j["flybys"] = p.flybys == FlybyKind::Powered ? "powered" : "unpowered";
    j["objective"] = objective_word(p.objective);
    j["objective_unit"] = objective_unit(p.objective);
    // Left out altogether when there is no cap, unlike the limits below, which are then written as
    // null.
    if (std::isfinite(p.dv_cap)) j["dv_cap_kms"] = p.dv_cap;
    ordered_json dep;
    dep["kind"] = p.departure.kind == Departure::Kind::VinfLaunch ? "vinf" : "parking-orbit";
    dep["vinf_allowance_kms"] = p.departure.vinf_allowance;
    if (p.departure.kind == Departure::Kind::ParkingOrbit) dep["parking_radius_km"] = p.departure.parking_radius;
    dep["max_c3"] = number(p.departure.max_c3);
    // Two plain numbers make an array, [min, max], not an object.
    dep["dla_deg"] = {p.departure.dla_min, p.departure.dla_max};
    j["departure"] = dep;
    ordered_json arr;
    arr["kind"] = arrival_word(p.arrival.kind);
    if (p.arrival.kind == Arrival::Kind::Capture) {
        arr["periapsis_radius_km"] = p.arrival.rp;
        arr["eccentricity"] = p.arrival.e;
    }
    arr["max_vinf_kms"] = number(p.arrival.max_vinf);
    j["arrival"] = arr;
    j["max_tof_days"] = number(p.max_tof);
    j["mu_sun"] = p.mu_sun;
    // Names, lower and upper bounds run in parallel with decision_vector, one entry per variable.
    j["variables"] = variable_names(p);
    j["lower"] = p.lower;
    j["upper"] = p.upper;
    return j;
}

ordered_json event_json(const Event& e) {
    ordered_json j;
    j["kind"] = event_word(e.kind);
    j["body"] = e.body;
    j["name"] = e.name;
    j["date_utc"] = date_text(e.mjd2000);
    j["mjd2000"] = e.mjd2000;
    j["jd"] = e.jd;
    j["vinf_in_kms"] = e.vinf_in_mag;
    j["vinf_out_kms"] = e.vinf_out_mag;
    // Held in radians, as is gamma below, and converted here; dla and rla are written unchanged.
    j["turn_angle_deg"] = e.turn_angle * kDeg;
    j["periapsis_radius_km"] = e.periapsis_radius;
    j["periapsis_altitude_km"] = e.periapsis_altitude;
    j["dv_kms"] = e.dv;
    j["penalty_kms"] = e.penalty;
    // Keys that have a meaning for one kind of event are left out of the others, so a reader must
    // test for them.
    if (e.kind == EventKind::Departure) {
        j["c3"] = e.c3;
        j["dla_deg"] = e.dla;
        j["rla_deg"] = e.rla;
    }
    if (e.kind == EventKind::Flyby) j["gamma_deg"] = e.gamma * kDeg;
    return j;
}

// A leg holds no body names; they come from the events at its two ends.
ordered_json leg_json(const Leg& l, const Event& from, const Event& to) {
    ordered_json j;
    j["from"] = from.name;
    j["to"] = to.name;
    j["kind"] = legs_word(l.kind);
    j["tof_days"] = l.tof_days;
    j["revolutions"] = l.revs;
    j["branch"] = l.branch;
    if (l.kind == LegKind::Dsm) {
        j["dsm_date_utc"] = date_text(l.dsm_mjd2000);
        j["dsm_mjd2000"] = l.dsm_mjd2000;
        j["dsm_dv_kms"] = l.dsm_dv;
    }
    return j;
}

ordered_json optimiser_json(const OptimiserResult& r) {
    ordered_json j;
    j["engine"] = "pagmo";
    j["seed"] = r.seed;
    j["threads"] = r.threads;
    j["islands"] = r.islands.size();
    // A time limit or budget of zero means that none was given, and is written as null.
    j["time_limit_s"] = r.time_limit > 0.0 ? ordered_json(r.time_limit) : ordered_json(nullptr);
    j["evaluation_budget"] = r.budget > 0 ? ordered_json(r.budget) : ordered_json(nullptr);
    j["evaluations"] = r.evaluations;
    j["initial_best"] = number(r.initial_best);
    j["seconds"] = r.seconds;
    j["best_found_s"] = r.best_seconds;
    j["best_found_evaluations"] = r.best_evaluations;
    j["rounds"] = r.rounds;
    j["restarts"] = r.restarts;
    j["migration"] = "ring";
    j["migration_interval_rounds"] = r.migration_interval;
    // Made an array at once, so that an empty list is written as [] and not as null.
    ordered_json islands = ordered_json::array();
    for (const IslandSummary& is : r.islands)
        islands.push_back({{"algorithm", is.algorithm},
                           {"best", number(is.best)},
                           {"evaluations", is.evaluations},
                           {"restarts", is.restarts}});
    j["island_list"] = islands;
    return j;
}

}  // namespace

// doc.trajectory and doc.problem must point to live objects, since both are dereferenced
// unchecked; doc.optimiser may be null.
std::string trajectory_json(const TrajectoryDocument& doc) {
    const Trajectory& t = *doc.trajectory;
    const Problem& p = *doc.problem;
    ordered_json j;
    // A time of flight is in days, so this key is null for that objective; "objective" holds the
    // value in either case, with its unit beside it.
    j["objective_kms"] = p.objective == Objective::TimeOfFlight ? ordered_json(nullptr) : number(t.objective);
    j["objective"] = number(t.objective);
    j["objective_unit"] = objective_unit(p.objective);
    j["decision_vector"] = std::vector<double>(doc.x.begin(), doc.x.end());
    j["feasible"] = t.feasible;
    if (!t.failure.empty()) j["failure"] = t.failure;
    ordered_json events = ordered_json::array();
    for (const Event& e : t.events) events.push_back(event_json(e));
    j["events"] = events;
    ordered_json legs = ordered_json::array();
    // Leg k joins events k and k + 1. The second test stops the loop when a trajectory has fewer
    // events than its legs need: two legs with two events give one entry.
    for (std::size_t k = 0; k < t.legs.size() && k + 1 < t.events.size(); ++k)
        legs.push_back(leg_json(t.legs[k], t.events[k], t.events[k + 1]));
    j["legs"] = legs;
    j["totals"] = {{"launch_dv_kms", t.launch_dv},   {"flyby_dv_kms", t.flyby_dv},
                   {"dsm_dv_kms", t.dsm_dv},         {"arrival_dv_kms", t.arrival_dv},
                   {"penalty_kms", t.penalty},       {"constraint_violation", t.constraint_violation},
                   {"total_dv_kms", t.total_dv},     {"tof_days", t.tof_days}};
    j["problem"] = problem_json(p);
    // Parsed and not copied as text, so it nests as an object instead of an escaped string;
    // malformed text makes parse throw.
    j["ephemeris"] = doc.ephemeris_json.empty() ? ordered_json(nullptr) : ordered_json::parse(doc.ephemeris_json);
    j["optimiser"] = doc.optimiser ? optimiser_json(*doc.optimiser) : ordered_json(nullptr);
    return j.dump(2) + "\n";
}

// Returns compact text in the form trajectory_json parses for its ephemeris entry. The two epochs
// agree: 2451544.5 - 36525 = 2415019.5, so T is 1 at MJD2000 0.
std::string gtop_ephemeris_json() {
    ordered_json j;
    j["name"] = "gtop";
    j["description"] =
        "the analytic mean elements of the ESA GTOP trajectory benchmarks (classical elements of date, "
        "polynomials in Julian centuries from JD 2415019.5)";
    j["file"] = nullptr;
    j["coverage"] = nullptr;
    j["planets"] = "1-8";
    j["frame"] = "mean ecliptic and equinox of date, used as one inertial frame as the benchmark does";
    j["time_scale"] = "UTC";
    j["time_argument"] = "the date as given, T = (MJD2000 + 36525) / 36525";
    return j.dump();
}

#endif

}  // namespace zelk::mga
