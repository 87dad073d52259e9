#include "report.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "convert.hpp"
#include "ephemeris.hpp"
#include "orbits/orbit_print.hpp"
#include "platform/text.hpp"
#include "report/report.hpp"
#include "report/run.hpp"
#include "time/calendar.hpp"

namespace zelk::python {
namespace {

py::list numbers(const double* v, int n) {
    py::list a;
    for (int i = 0; i < n; ++i) a.append(json_number(v[i]));
    return a;
}

py::list integers(const std::int32_t* v, int n) {
    py::list a;
    for (int i = 0; i < n; ++i) a.append(v[i]);
    return a;
}

py::dict date(double jd) {
    py::dict d;
    d["jd"] = json_number(jd);
    d["utc"] = iso_datetime(jd) + "Z";
    return d;
}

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

py::list element_pages(const ElementPage (&pages)[4]) {
    py::list list;
    for (const ElementPage& p : pages) {
        py::dict page;
        page["title"] = std::string(trim(p.title));
        page["frame"] = "Sun centered, Earth ecliptic and equinox of B1950";
        page["classical"] = elements(200061, p.classical);
        page["cartesian"] = elements(162, p.cartesian);
        list.append(page);
    }
    return list;
}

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
    final["tof_days"] = json_number(r.jd_final[1] - r.jd_final[0]);
    doc["first_guess"] = guess;
    doc["final"] = final;
}

}  // namespace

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
    dates(doc, r);
    doc["launch"] = end_dict(r.launch);
    doc["arrival"] = end_dict(r.arrival);
    doc["total_energy_km2_s2"] = json_number(r.total_energy);
    doc["element_pages"] = element_pages(r.pages);
    doc["transfer_angle_deg"] = json_number(r.transfer_angle);
    return doc;
}

namespace {

TransferTypeChoice transfer_type(py::handle type) {
    const std::string t = py::isinstance<py::str>(type)                            ? type.cast<std::string>()
                          : PyIndex_Check(type.ptr()) && !PyBool_Check(type.ptr()) ? shown(type)
                                                                                   : std::string("?");
    if (t == "1") return TransferTypeChoice::One;
    if (t == "2") return TransferTypeChoice::Two;
    if (t == "auto") return TransferTypeChoice::Auto;
    throw InputError("type must be 1, 2 or 'auto', not " + shown(py::repr(type)));
}

std::int32_t objective_option(const std::string& objective) {
    if (objective == "launch") return 1;
    if (objective == "arrival") return 2;
    if (objective == "total") return 3;
    throw InputError("objective must be 'launch', 'arrival' or 'total', not '" + objective + "'");
}

// A run of the report path, as `zelk --json` runs it, and its result as the
// document's dict. The planets of given inputs are checked against the
// ephemeris first, under the names of the arguments.
py::dict report(const RunOptions& options) {
    RunResult result;
    {
        py::gil_scoped_release release;
        EphemerisUse use;
        if (options.inputs) {
            require_planet(options.inputs->IP[0], "dep");
            require_planet(options.inputs->IP[1], "arr");
        }
        LibraryScope scope;
        run_zelk(options, &result);
    }
    LibraryScope scope;
    return run_dict(result);
}

// The inputs of a data file for two bodies and two dates.
Inputs inputs_of(py::handle dep, py::handle arr, py::handle launch, py::handle arrival, py::handle revs,
                 std::int32_t iopt) {
    Inputs in;
    in.IP[0] = body_number(dep, "dep");
    in.IP[1] = body_number(arr, "arr");
    const double jd[2] = {julian_date(launch), julian_date(arrival)};
    {
        LibraryScope scope;
        data_file_date(in.LDATE, jd[0]);
        data_file_date(in.ADATE, jd[1]);
    }
    in.NREV = int32_of(revs, "revs");
    in.IOPT = iopt;
    return in;
}

py::dict transfer(py::handle dep, py::handle arr, py::handle launch, py::handle arrival, py::handle revs,
                  py::handle type) {
    RunOptions options;
    options.type = transfer_type(type);
    options.inputs = inputs_of(dep, arr, launch, arrival, revs, 4);
    return report(options);
}

py::dict search(py::handle dep, py::handle arr, py::handle launch, py::handle arrival, py::handle revs,
                const std::string& objective) {
    const std::int32_t iopt = objective_option(objective);
    RunOptions options;
    options.inputs = inputs_of(dep, arr, launch, arrival, revs, iopt);
    return report(options);
}

py::dict run(py::handle path, py::handle type) {
    RunOptions options;
    options.file = py::module_::import("os").attr("fspath")(path).cast<std::string>();
    options.type = transfer_type(type);
    return report(options);
}

}  // namespace

void bind_report(py::module_& m) {
    m.def("transfer", &transfer, py::arg("dep"), py::arg("arr"), py::arg("launch"), py::arg("arrival"),
          py::arg("revs") = 0, py::arg("type") = "auto",
          R"(transfer(dep, arr, launch, arrival, revs=0, type="auto") -> dict

The transfer between two planets at given dates (IOPT 4: no optimisation).

dep, arr: departure and destination bodies (numbers or names).
launch, arrival: the dates, taken to the nearest second, as a data file gives them.
revs: complete revolutions of the transfer (NREV).
type: 1 (the short way in the plane of the two positions), 2 (the prograde long
  way) or "auto" (1 or 2 from the geometry, as the date search chooses).

Returns the document of `zelk --json` for that case as a dict: input echo, dates
(Julian date and ISO 8601 UTC), both V-infinity vectors in km/s in standard
coordinates and in the Earth equator and equinox of B1950 and of J2000, their
magnitudes, C3 in km^2/s^2, asymptote right ascensions and declinations in degrees
in both frames, the total energy, the four element pages (Earth ecliptic and
equinox of B1950; km, km/s, degrees) and the transfer angle in degrees; with the
"erfa" ephemeris or a kernel also the "ephemeris" record (see set_ephemeris).
Raises ValueError for a planet the ephemeris does not give, zelk.Error for a fatal
condition of the run.)");

    m.def("search", &search, py::arg("dep"), py::arg("arr"), py::arg("launch"), py::arg("arrival"), py::arg("revs") = 0,
          py::arg("objective") = "launch",
          R"(search(dep, arr, launch, arrival, revs=0, objective="launch") -> dict

The date search from a first guess of the launch and arrival dates.

dep, arr, launch, arrival, revs: as for transfer (the dates are the first guess).
objective: "launch" minimises the launch V-infinity (IOPT 1), "arrival" the
  arrival V-infinity (IOPT 2), "total" their sum (IOPT 3).

Returns the `zelk --json` document as a dict (see transfer); "final" holds the
optimised dates and "objective_evaluations" the simplex's evaluations.)");

    m.def("run", &run, py::arg("path"), py::arg("type") = 1,
          R"(run(path, type=1) -> dict

Runs a data file (the namelist group INPUTS) as `zelk --json PATH FILE` does.

path: the data file (str or os.PathLike).
type: the transfer type for IOPT 4, as the program's --type (default 1).

Returns the `zelk --json` document as a dict (see transfer). Raises ValueError for
a file that cannot be read or has no valid INPUTS group, zelk.Error for a fatal
condition of the run.)");
}

}  // namespace zelk::python
