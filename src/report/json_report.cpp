/*
 * Turns a finished run, or an ephemeris record alone, into JSON text. Small helpers build the
 * nested values, json_document puts them into an ordered tree whose insertion order is the printed
 * key order, and json_text repairs the strings before writing. Values are copied from the
 * RunResult, with only the time of flight subtracted here. Without the JSON library the document
 * functions throw InputError, so json_available tells a caller beforehand.
 */
#include "report/json_report.hpp"

#include "diag/errout.hpp"
#include "report/json_parts.hpp"
#include "report/report.hpp"
#include "orbits/orbit_print.hpp"
#include "platform/text.hpp"
#include "time/calendar.hpp"

namespace zelk {

#ifdef ZELK_HAVE_JSON
namespace {

using nlohmann::ordered_json;

// The "Z" is added here and not in iso_datetime, because ephemeris_json uses the same function for
// TDB dates, which must not be marked as UTC.
ordered_json date(double jd) { return {{"jd", jd}, {"utc", iso_datetime(jd) + "Z"}}; }

ordered_json vec(const double* v, int n) {
    // Starting from array() makes n = 0 print as [] and not as null.
    ordered_json a = ordered_json::array();
    for (int i = 0; i < n; ++i) a.push_back(v[i]);
    return a;
}

ordered_json vec_i(const std::int32_t* v, int n) {
    ordered_json a = ordered_json::array();
    for (int i = 0; i < n; ++i) a.push_back(v[i]);
    return a;
}

ordered_json end_json(const EndResult& e) {
    return {
        {"vinf_kms",
         {{"standard", vec(e.vinf, 3)}, {"eme_b1950", vec(e.vinf_b1950, 3)}, {"eme_j2000", vec(e.vinf_j2000, 3)}}},
        {"vinf_magnitude_kms", e.magnitude},
        {"c3_km2_s2", e.c3},
        {"rla_b1950_deg", e.ra_b1950},
        {"dla_b1950_deg", e.dec_b1950},
        {"rla_j2000_deg", e.ra_j2000},
        {"dla_j2000_deg", e.dec_j2000},
    };
}

// Labels and values are paired by index alone, so `code` must be the type code the six values were
// computed in.
ordered_json elements(std::int32_t code, const double* values) {
    std::string_view names[6], units[6];
    element_labels(names, units, code);
    ordered_json list = ordered_json::array();
    for (int i = 0; i < 6; ++i)
        list.push_back({{"name", std::string(names[i])}, {"unit", std::string(units[i])}, {"value", values[i]}});
    return {{"type_code", code}, {"elements", list}};
}

// Walks arrays and objects down to their strings. It is needed because dump() throws on invalid
// UTF-8 by default. Object keys are not visited, only their values.
void make_valid_utf8(ordered_json& j) {
    if (j.is_string()) {
        const std::string& text = j.get_ref<const std::string&>();
        // The new value is complete before the assignment replaces the string that `text` refers
        // to.
        if (!utf8_valid(text)) j = document_utf8(text);
    } else if (j.is_structured()) {
        for (auto& item : j) make_valid_utf8(item);
    }
}

}  // namespace

std::string json_text(ordered_json doc, int indent) {
    make_valid_utf8(doc);
    return doc.dump(indent);
}

// The ephemeris of the planet states, its coverage as TDB Julian dates (the
// ephemeris's own time; the dates of the run are UTC).
ordered_json ephemeris_json(const EphemerisProvenance& p) {
    auto tdb = [](double jd) {
        ordered_json d = {{"jd", jd}};
        try {
            QuietErrors quiet;
            // The range is half-open: 1721425.5 gets calendar text, 5373484.5 only its jd. The
            // right side is evaluated first, so if iso_datetime throws Fatal, no "tdb" key is left
            // behind.
            if (jd >= 1721425.5 && jd < 5373484.5) d["tdb"] = iso_datetime(jd);
        } catch (const Fatal&) {}
        return d;
    };
    ordered_json e = {{"name", p.name}, {"description", p.description}};
    e["file"] = p.file.empty() ? ordered_json(nullptr) : ordered_json(p.file);
    e["coverage"] = {{"first", tdb(p.first_jd)}, {"last", tdb(p.last_jd)}};
    e["planets"] = p.planets;
    e["frame"] = p.frame;
    e["time_scale"] = p.time_scale;
    e["time_argument"] = p.time_argument;
    // Only where it applies, so that other documents stay as they were.
    if (p.earth_from_barycentre) {
        e["earth_from_barycentre"] = true;
        e["note"] = kEarthFromBarycentreNote;
    }
    return e;
}

bool json_available() { return true; }

std::string json_document(const RunResult& r) {
    const Inputs& in = r.inputs;
    ordered_json doc;
    doc["program"] = "zelk";
    doc["version"] = ZELK_VERSION;
    // Recorded when it is not the built-in mean elements, whose documents
    // stay as they always were.
    if (r.ephemeris.kind != EphemerisKind::Mean) doc["ephemeris"] = ephemeris_json(r.ephemeris);
    // run_zelk stores the inputs before it reorders the dates, so LDATE and ADATE appear here as
    // month, day, year.
    doc["input"] = {
        {"file", r.source}, {"IP", vec_i(in.IP, 2)}, {"LDATE", vec_i(in.LDATE, 6)}, {"ADATE", vec_i(in.ADATE, 6)},
        {"NREV", in.NREV},  {"IOPT", in.IOPT},
    };
    doc["option"] = {{"iopt", in.IOPT}, {"caption", std::string(trim(report::caption(in.IOPT)))}};
    doc["transfer_type"] = r.transfer_type;
    doc["objective_evaluations"] = r.objective_evaluations;
    doc["first_guess"] = {{"launch", date(r.jd_guess[0])}, {"arrival", date(r.jd_guess[1])}};
    // tof_days keeps its sign: 2450393.5 to 2450703.5 gives 310, and an arrival before launch
    // gives a negative number.
    doc["final"] = {
        {"launch", date(r.jd_final[0])}, {"arrival", date(r.jd_final[1])}, {"tof_days", r.jd_final[1] - r.jd_final[0]}};
    doc["launch"] = end_json(r.launch);
    doc["arrival"] = end_json(r.arrival);
    doc["total_energy_km2_s2"] = r.total_energy;
    ordered_json pages = ordered_json::array();
    for (const ElementPage& p : r.pages) {
        // The codes 200061 and 162 must match those print_orbit uses when it fills the two arrays,
        // or the values would carry the wrong labels.
        pages.push_back({{"title", std::string(trim(p.title))},
                         {"frame", "Sun centered, Earth ecliptic and equinox of B1950"},
                         {"classical", elements(200061, p.classical)},
                         {"cartesian", elements(162, p.cartesian)}});
    }
    doc["element_pages"] = pages;
    doc["transfer_angle_deg"] = r.transfer_angle;
    return json_text(std::move(doc), 2) + "\n";
}

std::string ephemeris_document(const EphemerisProvenance& p) { return json_text(ephemeris_json(p)); }
#else
bool json_available() { return false; }

std::string json_document(const RunResult&) {
    throw InputError("this zelk was built without JSON support; install nlohmann-json3-dev and rebuild");
}

std::string ephemeris_document(const EphemerisProvenance&) {
    throw InputError("this zelk was built without JSON support; install nlohmann-json3-dev and rebuild");
}
#endif

}  // namespace zelk
