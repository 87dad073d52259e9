/*
 * Turns runs of the report path into Python dicts and binds the three calls that start them.
 * Arguments are first converted to C++ values; report() then runs the calculation with the GIL
 * released and, once it is held again, hands the RunResult to run_dict, which builds the document
 * section by section. A constrained search goes through the porkchop scan first and then reports
 * the transfer at the optimum as a fixed-date run, overwriting the entries that should describe
 * the search. Arrays of dates are worked through pair by pair in a plain loop, so an exception in
 * one pair ends the whole call without a partial list.
 */
#include "report.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert.hpp"
#include "ephemeris.hpp"
#include "grid/atlas.hpp"
#include "orbits/orbit_print.hpp"
#include "platform/text.hpp"
#include "porkchop.hpp"
#include "porkchop/date_search.hpp"
#include "porkchop/scan_run.hpp"
#include "porkchop/scan_spec.hpp"
#include "report/report.hpp"
#include "report/run.hpp"
#include "time/calendar.hpp"

namespace zelk::python {
namespace {

// Reads n values from a bare pointer, so the caller must pass the true length. Going through
// json_number is what turns a NaN or an infinity into None.
py::list numbers(const double* v, int n) {
    py::list a;
    for (int i = 0; i < n; ++i) a.append(json_number(v[i]));
    return a;
}

// Integers have no non-finite values, so they are appended directly, without json_number.
py::list integers(const std::int32_t* v, int n) {
    py::list a;
    for (int i = 0; i < n; ++i) a.append(v[i]);
    return a;
}

// The ISO text carries no zone of its own from iso_datetime; the "Z" appended here marks it as
// UTC. Both entries come from the same Julian date.
py::dict date(double jd) {
    py::dict d;
    d["jd"] = json_number(jd);
    d["utc"] = iso_datetime(jd) + "Z";
    return d;
}

// Serves both ends of the transfer, so the keys stay the same for launch and arrival, including
// the rla and dla names. The vector is given in three frames, the angles in the two Earth equator
// frames only.
py::dict end_dict(const EndResult& e) {
    py::dict vinf;
    vinf["standard"] = numbers(e.vinf, 3);
    vinf["eme_b1950"] = numbers(e.vinf_b1950, 3);
    vinf["eme_j2000"] = numbers(e.vinf_j2000, 3);
    py::dict d;
    d["vinf_kms"] = vinf;
    d["vinf_magnitude_kms"] = json_number(e.magnitude);
    d["c3_km2_s2"] = json_number(e.c3);
    d["rla_b1950_deg"] = json_number(e.ra_b1950);
    d["dla_b1950_deg"] = json_number(e.dec_b1950);
    d["rla_j2000_deg"] = json_number(e.ra_j2000);
    d["dla_j2000_deg"] = json_number(e.dec_j2000);
    return d;
}

// The six elements of a printout with the names and units ORBPRT prints.
py::dict elements(std::int32_t code, const double* values) {
    std::string_view names[6], units[6];
    // The code selects the names and units, while the values come separately from the caller.
    // Nothing here checks that the two agree, so a code must be paired with an array in the
    // matching order.
    element_labels(names, units, code);
    py::list list;
    for (int i = 0; i < 6; ++i) {
        py::dict e;
        e["name"] = std::string(names[i]);
        e["unit"] = std::string(units[i]);
        e["value"] = json_number(values[i]);
        list.append(e);
    }
    py::dict d;
    d["type_code"] = code;
    d["elements"] = list;
    return d;
}

// Taking the array by reference to exactly four pages lets the compiler refuse an array of another
// length, and gives the range loop its bounds.
py::list element_pages(const ElementPage (&pages)[4]) {
    py::list list;
    for (const ElementPage& p : pages) {
        py::dict page;
        // The title is trimmed because blanks around it would otherwise reach the dict.
        page["title"] = std::string(trim(p.title));
        page["frame"] = "Sun centered, Earth ecliptic and equinox of B1950";
        page["classical"] = elements(200061, p.classical);
        page["cartesian"] = elements(162, p.cartesian);
        list.append(page);
    }
    return list;
}

// Echoes the inputs held in the result, not the caller's arguments. For a run from Python
// arguments the dates here are therefore the six integers made by inputs_of, which no longer hold
// fractions of a second.
py::dict input_dict(const RunResult& r) {
    const Inputs& in = r.inputs;
    py::dict d;
    d["file"] = r.source;
    d["IP"] = integers(in.IP, 2);
    d["LDATE"] = integers(in.LDATE, 6);
    d["ADATE"] = integers(in.ADATE, 6);
    d["NREV"] = in.NREV;
    d["IOPT"] = in.IOPT;
    return d;
}

// The dates of the run: the first guess, and the final dates with the time
// of flight.
void dates(py::dict& doc, const RunResult& r) {
    py::dict guess, final;
    guess["launch"] = date(r.jd_guess[0]);
    guess["arrival"] = date(r.jd_guess[1]);
    final["launch"] = date(r.jd_final[0]);
    final["arrival"] = date(r.jd_final[1]);
    // The time of flight is the plain difference of the two Julian dates: a launch at 2460000.5
    // and an arrival at 2460200.5 give 200 days.
    final["tof_days"] = json_number(r.jd_final[1] - r.jd_final[0]);
    doc["first_guess"] = guess;
    doc["final"] = final;
}

}  // namespace

// A Python dict keeps the order of insertion, so the order of these statements is the order of the
// document's keys. Builds Python objects throughout and so needs the GIL.
py::dict run_dict(const RunResult& r) {
    py::dict doc;
    doc["program"] = "zelk";
    doc["version"] = ZELK_VERSION;
    // As in the document: recorded when it is not the built-in mean elements.
    if (r.ephemeris.kind != EphemerisKind::Mean) doc["ephemeris"] = provenance_dict(r.ephemeris);
    doc["input"] = input_dict(r);
    py::dict option;
    option["iopt"] = r.inputs.IOPT;
    option["caption"] = std::string(trim(report::caption(r.inputs.IOPT)));
    doc["option"] = option;
    doc["transfer_type"] = r.transfer_type;
    doc["objective_evaluations"] = r.objective_evaluations;
    // Writes "first_guess" and "final" into the same Python dict, between the evaluations and the
    // launch; moving the call would move those keys.
    dates(doc, r);
    doc["launch"] = end_dict(r.launch);
    doc["arrival"] = end_dict(r.arrival);
    doc["total_energy_km2_s2"] = json_number(r.total_energy);
    doc["element_pages"] = element_pages(r.pages);
    doc["transfer_angle_deg"] = json_number(r.transfer_angle);
    return doc;
}

namespace {

// Reduces the argument to text so that the integer 2 and the string "2" take the same path. True
// and False also pass PyIndex_Check, because bool is a subclass of int, and are excluded by hand.
// Whatever is neither a string nor an integer, such as 1.0, becomes "?", which matches no choice
// and so ends in the error with the value's repr.
TransferTypeChoice transfer_type(py::handle type) {
    const std::string t = py::isinstance<py::str>(type)                            ? type.cast<std::string>()
                          : PyIndex_Check(type.ptr()) && !PyBool_Check(type.ptr()) ? shown(type)
                                                                                   : std::string("?");
    if (t == "1") return TransferTypeChoice::One;
    if (t == "2") return TransferTypeChoice::Two;
    if (t == "auto") return TransferTypeChoice::Auto;
    throw InputError("type must be 1, 2 or 'auto', not " + shown(py::repr(type)));
}

// Gives the IOPT of the three optimising options. Option 4, the transfer at fixed dates, cannot be
// reached by an objective name; callers that want it pass the number themselves.
std::int32_t objective_option(const std::string& objective) {
    if (objective == "launch") return 1;
    if (objective == "arrival") return 2;
    if (objective == "total") return 3;
    throw InputError("objective must be 'launch', 'arrival' or 'total', not '" + objective + "'");
}

// A run of the report path, as `zelk --json` runs it, and its result as the
// document's dict. The planets of given inputs are checked against the
// ephemeris first, under the names of the arguments.
py::dict report(const RunOptions& options, RunResult& result, const double* dates = nullptr) {
    {
        // The GIL is free for the length of this block, so nothing in it may touch a Python
        // object. Locals are destroyed in reverse order: the library scope and the ephemeris use
        // end before the GIL is taken back, also when an exception leaves the block.
        py::gil_scoped_release release;
        EphemerisUse use;
        // A run from a data file has no inputs yet at this point, so this check applies only to
        // runs built from arguments.
        if (options.inputs) {
            require_planet(options.inputs->IP[0], "dep");
            require_planet(options.inputs->IP[1], "arr");
        }
        // These are the caller's own Julian dates, before inputs_of turned them into calendar
        // integers. They are null for a data file, whose dates are not known here.
        if (dates) {
            require_covered({dates[0]}, "launch");
            require_covered({dates[1]}, "arrival");
        }
        LibraryScope scope;
        run_zelk(options, &result);
    }
    // The first scope ended with the block above, so the conversion to Python objects opens its
    // own, this time with the GIL held.
    LibraryScope scope;
    return run_dict(result);
}

// The inputs of a data file for two bodies and two dates.
Inputs inputs_of(std::int32_t dep, std::int32_t arr, double launch, double arrival, std::int32_t revs,
                 std::int32_t iopt) {
    Inputs in;
    in.IP[0] = dep;
    in.IP[1] = arr;
    {
        // The scope covers only the two date conversions and is closed before the function
        // returns, so report() opens its own scope afterwards.
        LibraryScope scope;
        data_file_date(in.LDATE, launch);
        data_file_date(in.ADATE, arrival);
    }
    in.NREV = revs;
    in.IOPT = iopt;
    return in;
}

// The names of the constraints a run's result does not meet, by the rule of
// an atlas cell (bounds included; a number that is not finite fails).
py::list violated(const RunResult& r, const AtlasConstraints& k) {
    // Only the fields needed for the four constraints are filled in; the others keep their empty
    // values. The time of flight is not part of the cell and is passed beside it. A run's type 0
    // is entered as 1, other types unchanged.
    PorkchopCell c = PorkchopCell::empty();
    c.type = r.transfer_type == 0 ? 1 : r.transfer_type;
    c.launch_vinf = r.launch.magnitude;
    c.arrival_vinf = r.arrival.magnitude;
    c.dla_j2000 = r.launch.dec_j2000;
    const double tof = r.jd_final[1] - r.jd_final[0];
    py::list out;
    // Tests one constraint at a time by copying it alone into a fresh set, since a test of the
    // full set would say that something failed but not what. With max_c3 = 10 and a launch
    // V-infinity of 4 km/s, C3 is 16 and "max_c3" is listed, whatever the other three give.
    auto check = [&](const char* name, auto set) {
        AtlasConstraints one;
        set(one);
        // A constraint that was not given leaves the set empty, and any() then keeps its name out
        // of the list.
        if (one.any() && !meets_constraints(c, tof, one)) out.append(name);
    };
    check("max_c3", [&](AtlasConstraints& o) { o.max_c3 = k.max_c3; });
    check("dla", [&](AtlasConstraints& o) { o.dla = k.dla; });
    check("max_arrival_vinf", [&](AtlasConstraints& o) { o.max_arrival_vinf = k.max_arrival_vinf; });
    check("tof", [&](AtlasConstraints& o) { o.tof = k.tof; });
    return out;
}

// The four keys are present even when a constraint was not given; its value is then None, so a
// reader need not test for the key.
py::dict constraints_dict(const AtlasConstraints& k) {
    auto bounds = [](const std::optional<AtlasBounds>& b) {
        // Both arms are wrapped in py::object because the conditional operator needs one common
        // type for a tuple and None.
        return b ? py::object(py::make_tuple(b->min, b->max)) : py::object(py::none());
    };
    auto cap = [](const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::object(py::none()); };
    py::dict d;
    d["max_c3"] = cap(k.max_c3);
    d["dla"] = bounds(k.dla);
    d["max_arrival_vinf"] = cap(k.max_arrival_vinf);
    d["tof"] = bounds(k.tof);
    return d;
}

// What transfer and search share: the bodies, the dates (one pair, or
// arrays of them, one of the two arrays a single date or both of one
// size), the revolutions and the constraints.
struct Runs {
    std::int32_t dep = 0, arr = 0, revs = 0;
    Dates launch, arrival;
    AtlasConstraints constraints;
    // The larger size is the number of pairs, because runs_of lets two sizes differ only when one
    // of them is 1.
    std::size_t count() const { return std::max(launch.jd.size(), arrival.jd.size()); }
    // Goes by the shape and not by the number of dates: an array holding a single date still has a
    // shape, so the caller gets a list of one document and not a bare dict.
    bool many() const { return !launch.shape.empty() || !arrival.shape.empty(); }
};

// Converts in the order of the parameters, so with several bad arguments the error raised is that
// of the first one reached.
Runs runs_of(py::handle dep, py::handle arr, py::handle launch, py::handle arrival, py::handle revs,
             const AtlasConstraints& k) {
    Runs r;
    r.dep = body_number(dep, "dep");
    r.arr = body_number(arr, "arr");
    r.launch = julian_dates(launch, "launch");
    r.arrival = julian_dates(arrival, "arrival");
    const std::size_t nl = r.launch.jd.size(), na = r.arrival.jd.size();
    // Sizes 5 and 5 pair up date by date, and 5 and 1 reuse the single date; 5 and 3 are refused.
    if (nl != na && nl != 1 && na != 1)
        throw InputError("launch (" + std::to_string(nl) + " dates) and arrival (" + std::to_string(na) +
                         " dates) must have one size, or one of them a single date");
    r.revs = int32_of(revs, "revs");
    r.constraints = k;
    return r;
}

// Each run's document; with constraints also "constraints", "feasible" and
// "violated" (the names of those not met). One dict, or a list of them for
// arrays of dates.
py::object run_all(const Runs& r, std::int32_t iopt, TransferTypeChoice type) {
    py::list docs;
    for (std::size_t i = 0; i < r.count(); ++i) {
        // A single date is reused for all i. One launch with three arrivals gives three runs, from
        // the same launch to arrivals 0, 1 and 2.
        const double l = r.launch.jd[r.launch.jd.size() == 1 ? 0 : i];
        const double a = r.arrival.jd[r.arrival.jd.size() == 1 ? 0 : i];
        RunOptions options;
        options.type = type;
        options.inputs = inputs_of(r.dep, r.arr, l, a, r.revs, iopt);
        RunResult result;
        const double dates[2] = {l, a};
        py::dict doc = report(options, result, dates);
        // Here the constraints only judge a finished run; they change neither its dates nor its
        // transfer type.
        if (r.constraints.any()) {
            const py::list bad = violated(result, r.constraints);
            doc["constraints"] = constraints_dict(r.constraints);
            doc["feasible"] = bad.empty();
            doc["violated"] = bad;
        }
        docs.append(doc);
    }
    // Without a shape on either side there is one pair, whose dict is returned without the list
    // around it.
    if (!r.many()) return docs[0];
    return docs;
}

// The type and the constraints are converted before the bodies and dates, so their errors come
// first. IOPT 4 keeps the given dates as they are.
py::object transfer(py::handle dep, py::handle arr, py::handle launch, py::handle arrival, py::handle revs,
                    py::handle type, py::handle max_c3, py::handle dla, py::handle max_arrival_vinf, py::handle tof) {
    const TransferTypeChoice t = transfer_type(type);
    const AtlasConstraints k = constraints_of(max_c3, dla, max_arrival_vinf, tof);
    return run_all(runs_of(dep, arr, launch, arrival, revs, k), 4, t);
}

// The constrained date search from one first guess: the porkchop's, over
// the grid of its first guess (60 days either side, one-day steps), started
// from the grid's best feasible cell and kept feasible. Empty when no cell
// has a transfer.
std::optional<DateSearchOptimum> grid_search(const Runs& r, double launch, double arrival, std::int32_t iopt) {
    ScanSpec plan;
    plan.IP[0] = r.dep;
    plan.IP[1] = r.arr;
    plan.nrev = r.revs;
    plan.iopt = iopt;
    // The first guess is stored and also centres both axes of the grid, so the scan covers launch
    // and arrival dates around the same point.
    plan.guess[0] = launch;
    plan.guess[1] = arrival;
    plan.launch = default_axis(launch);
    plan.arrival = default_axis(arrival);
    plan.constraints = r.constraints;
    plan.objective = iopt_objective(iopt);
    plan.optimise = true;
    // From here on only C++ values are used. The plan was filled from a Runs already converted
    // from Python, so no Python object is needed until the function returns.
    py::gil_scoped_release release;
    EphemerisUse use;
    require_planet(r.dep, "dep");
    require_planet(r.arr, "arr");
    require_covered({launch}, "launch");
    require_covered({arrival}, "arrival");
    LibraryScope scope;
    try {
        return scan_porkchop(plan).search;
    } catch (const ScanSpecError& e) {
        // Rewords the scan's error with the names from field_name and raises it as an InputError.
        // The text is built from C++ strings alone, since the GIL is still released; it is taken
        // back as the exception leaves the function.
        throw InputError(e.message([](ScanField f) { return std::string(field_name(f)); }));
    }
}

// The document of a constrained search: the report of the transfer at the
// optimum (its layer as NREV, its transfer type), with the first guess, the
// option and the evaluations of the search, and what the search was.
py::dict constrained_search(const Runs& r, double launch, double arrival, std::int32_t iopt) {
    const std::optional<DateSearchOptimum> o = grid_search(r, launch, arrival, iopt);
    // An empty optional means there was no transfer to start from. A search that found transfers
    // but none within the constraints does return an optimum, with feasible false, and goes on
    // below.
    if (!o) throw Fatal("zelk.search: no cell of the grid 60 days either side of the first guess has a transfer");
    RunOptions options;
    // The type found by the search is passed on explicitly. With Auto the report would choose the
    // type again from the geometry and could describe a different transfer from the optimum.
    options.type = o->cell.type == 2 ? TransferTypeChoice::Two : TransferTypeChoice::One;
    // Option 4 keeps the report from optimising again and moving away from the constrained
    // optimum. The dates are taken to the second here, so the reported transfer can differ
    // slightly from the point the search evaluated.
    options.inputs = inputs_of(r.dep, r.arr, o->launch, o->arrival, r.revs, 4);
    RunResult result;
    const double dates[2] = {o->launch, o->arrival};
    py::dict doc = report(options, result, dates);
    // The report ran as option 4 from the optimum, so its IOPT, first guess, option and evaluation
    // count describe that run. They are replaced with those of the search; assigning to an
    // existing key keeps its place in the dict.
    doc["input"]["IOPT"] = iopt;
    py::dict guess;
    guess["launch"] = date(launch);
    guess["arrival"] = date(arrival);
    doc["first_guess"] = guess;
    py::dict option;
    option["iopt"] = iopt;
    option["caption"] = std::string(trim(report::caption(iopt)));
    doc["option"] = option;
    doc["objective_evaluations"] = o->evaluations;
    py::dict search;
    search["method"] =
        "constrained: the simplex from the best feasible cell of the grid 60 days either side of the "
        "first guess, in one-day steps, kept feasible";
    search["grid_cell"] = o->grid_cell;
    // This is the verdict at the search's own dates. The top-level "feasible" below is worked out
    // again from the reported run, whose dates are whole seconds, so at the edge of a constraint
    // the two may disagree.
    search["feasible"] = o->feasible;
    doc["search"] = search;
    const py::list bad = violated(result, r.constraints);
    doc["constraints"] = constraints_dict(r.constraints);
    doc["feasible"] = bad.empty();
    doc["violated"] = bad;
    return doc;
}

// Chooses between two kinds of search. Without constraints the program's own date search runs from
// the guess; with any of them each pair of dates gets its own grid scan, which costs far more per
// pair.
py::object search(py::handle dep, py::handle arr, py::handle launch, py::handle arrival, py::handle revs,
                  py::handle objective, py::handle max_c3, py::handle dla, py::handle max_arrival_vinf,
                  py::handle tof) {
    // Checked before the cast so that a value of the wrong kind gives a TypeError naming the
    // argument, while an unknown string gets its error from objective_option.
    if (!py::isinstance<py::str>(objective))
        throw py::type_error("objective must be 'launch', 'arrival' or 'total', not " + shown(py::repr(objective)));
    const std::int32_t iopt = objective_option(objective.cast<std::string>());
    const AtlasConstraints k = constraints_of(max_c3, dla, max_arrival_vinf, tof);
    const Runs r = runs_of(dep, arr, launch, arrival, revs, k);
    if (!k.any()) return run_all(r, iopt, TransferTypeChoice::Auto);
    py::list docs;
    std::size_t infeasible = 0;
    for (std::size_t i = 0; i < r.count(); ++i) {
        const double l = r.launch.jd[r.launch.jd.size() == 1 ? 0 : i];
        const double a = r.arrival.jd[r.arrival.jd.size() == 1 ? 0 : i];
        py::dict doc = constrained_search(r, l, a, iopt);
        // Counts the verdict on the reported transfer, not the one in the "search" record, so the
        // warning agrees with the "feasible" the caller reads.
        if (!doc["feasible"].cast<bool>()) ++infeasible;
        docs.append(doc);
    }
    if (infeasible > 0) {
        const std::string message = "zelk.search: no point meets the constraints near the first guess (" +
                                    std::to_string(infeasible) + " of " + std::to_string(r.count()) +
                                    " searches): the result is the least infeasible one, with \"feasible\": false";
        // One warning covers all the pairs, issued after the last search. A nonzero return means
        // that Python's warning filters turned it into an exception, which is already set and must
        // be passed on; the documents are then not returned.
        if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 2) != 0) throw py::error_already_set();
    }
    if (!r.many()) return docs[0];
    return docs;
}

py::dict run(py::handle path, py::handle type) {
    RunOptions options;
    // os.fspath accepts a str or a path object and raises a TypeError for others. Only the file is
    // set here, not the inputs, so report() makes none of its checks by argument name.
    options.file = py::module_::import("os").attr("fspath")(path).cast<std::string>();
    options.type = transfer_type(type);
    RunResult result;
    return report(options, result);
}

}  // namespace

void bind_report(py::module_& m) {
    // The signature at the head of the docstring repeats the names and defaults of the py::arg
    // list by hand, so the two must be changed together. The constraints are keywords only, which
    // keeps their order out of the interface.
    m.def(
        "transfer", &transfer, py::arg("dep"), py::arg("arr"), py::arg("launch"), py::arg("arrival"),
        py::arg("revs") = 0, py::arg("type") = "auto", py::kw_only(), py::arg("max_c3") = py::none(),
        py::arg("dla") = py::none(), py::arg("max_arrival_vinf") = py::none(), py::arg("tof") = py::none(),
        R"(transfer(dep, arr, launch, arrival, revs=0, type="auto", *, max_c3=None, dla=None, max_arrival_vinf=None, tof=None)
--

The transfer between two planets at given dates (IOPT 4: no optimisation).

dep, arr: departure and destination bodies (numbers or names).
launch, arrival: the dates, taken to the nearest second, as a data file gives them;
  or arrays (or lists) of dates, both of one size or one of them a single date:
  then a list of the documents, one per pair of dates, in the order of the arrays
  (flattened).
revs: complete revolutions of the transfer (NREV).
type: 1 (the short way in the plane of the two positions), 2 (the prograde long
  way) or "auto" (1 or 2 from the geometry, as the date search chooses).
max_c3, dla, max_arrival_vinf, tof: the constraints of zelk.porkchop (keywords
  only; km^2/s^2, (min, max) degrees in the Earth equator of J2000, km/s,
  (min, max) days). With any of them the document also holds "constraints" (as
  given, None for those not given), "feasible" (True when the transfer meets every
  one, bounds included) and "violated" (the names of those it does not meet, e.g.
  ["max_c3", "dla"]).

Returns the document of `zelk --json` for that case as a dict: input echo, dates
(Julian date and ISO 8601 UTC), both V-infinity vectors in km/s in standard
coordinates and in the Earth equator and equinox of B1950 and of J2000, their
magnitudes, C3 in km^2/s^2, asymptote right ascensions and declinations in degrees
in both frames, the total energy, the four element pages (Earth ecliptic and
equinox of B1950; km, km/s, degrees) and the transfer angle in degrees; with the
"erfa" ephemeris or a kernel also the "ephemeris" record (see set_ephemeris).
Raises ValueError for a planet the ephemeris does not give, a date outside the years
0100 to 9999 or outside what the ephemeris covers (each naming the argument), bad
constraints (with the messages of zelk.porkchop); TypeError for a value of the
wrong kind; zelk.Error for a fatal condition of the run.)");

    m.def(
        "search", &search, py::arg("dep"), py::arg("arr"), py::arg("launch"), py::arg("arrival"), py::arg("revs") = 0,
        py::arg("objective") = "launch", py::kw_only(), py::arg("max_c3") = py::none(), py::arg("dla") = py::none(),
        py::arg("max_arrival_vinf") = py::none(), py::arg("tof") = py::none(),
        R"(search(dep, arr, launch, arrival, revs=0, objective="launch", *, max_c3=None, dla=None, max_arrival_vinf=None, tof=None)
--

The date search from a first guess of the launch and arrival dates.

dep, arr, launch, arrival, revs: as for transfer (the dates are the first guess;
  arrays of them give a list of documents, one search per first guess).
objective: "launch" minimises the launch V-infinity (IOPT 1), "arrival" the
  arrival V-infinity (IOPT 2), "total" their sum (IOPT 3).

Returns the `zelk --json` document as a dict (see transfer); "final" holds the
optimised dates and "objective_evaluations" the simplex's evaluations.
max_c3, dla, max_arrival_vinf, tof: the constraints, as for transfer. With any of
  them the search is the constrained one of `zelk porkchop --optimise`: the
  objective minimised over the feasible dates, from the best feasible cell of the
  grid 60 days either side of the first guess in one-day steps, never worse than
  that cell. The document is then the transfer at the optimum (its dates to the
  second) with the first guess, the option and the search's evaluations, a
  "search" record (method, grid_cell: no evaluation beat the start cell, feasible:
  the search's own verdict) and "constraints", "feasible" and "violated" as for
  transfer. With no feasible point near the first guess the result is the least
  infeasible one and a UserWarning says so. Without constraints the search is the
  program's, from the first guess, and its document that of `zelk --json`.)");

    // The default type is 1 here, unlike the "auto" of transfer, to match the program's own
    // default for a data file.
    m.def("run", &run, py::arg("path"), py::arg("type") = 1,
          R"(run(path, type=1)
--

Runs a data file (the namelist group INPUTS) as `zelk --json PATH FILE` does.

path: the data file (str or os.PathLike).
type: the transfer type for IOPT 4, as the program's --type (default 1).

Returns the `zelk --json` document as a dict (see transfer). Raises ValueError for
a file that cannot be read or has no valid INPUTS group, zelk.Error for a fatal
condition of the run.)");
}

}  // namespace zelk::python
