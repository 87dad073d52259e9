/*
 * Turns the text values of a request into a checked ScanSpec or CellRequest, and builds the body
 * table and grid titles that go with them. Both parsers first refuse unknown names, then fetch
 * each value through one shape check before a number, body or date parser sees it. Those parsers
 * throw InputError, which is rewrapped here as a RequestError 400 naming the parameter; an
 * oversized grid is a 413 instead. Nothing is kept between calls: the caller passes in the body
 * table, and the first bad value ends the parse.
 */
#include "serve/requests.hpp"

#include <cctype>
#include <charconv>
#include <string_view>

#include "bodies/constants.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "platform/text.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

// Also the most of an offending name or value that the checks below copy into a message, so a
// reply stays short however long the input was.
constexpr std::size_t kMaxValue = 64;  // characters of one value

// Being noreturn lets value_of dereference, and body() end, without a dummy return after a
// refusal.
[[noreturn]] void bad(const std::string& message) { throw RequestError(400, message); }

// The one value of `name`, checked for shape: present (unless optional),
// given once, short, and not a file-system path.
const std::string* value_of(const RequestParams& params, const char* name, bool optional = false) {
    // The multimap keeps repeated names as neighbours, so this range holds every value given for
    // the name: empty means missing, and a second element means a repeat.
    const auto [first, last] = params.equal_range(name);
    if (first == last) {
        if (optional) return nullptr;
        bad(std::string("parameter '") + name + "' is missing");
    }
    if (std::next(first) != last) bad(std::string("parameter '") + name + "' is given more than once");
    const std::string& v = first->second;
    // Refused before any message quotes it: a NUL would cut the message
    // short and a stray byte make the answer invalid UTF-8.
    if (printable(v) != v)
        bad(std::string("parameter '") + name + "' holds a control byte or a byte that is not UTF-8: '" +
            printable(v.substr(0, kMaxValue)) + "'");
    // The tilde counts only at the start, so "a~b" passes and "~x" does not. A slash is refused
    // anywhere, which also rules out dates written like 1/2/2030.
    if (v.find('/') != std::string::npos || v.find('\\') != std::string::npos || v.rfind("~", 0) == 0)
        bad(std::string("parameter '") + name +
            "' looks like a file-system path; the server takes values (numbers and dates), never paths");
    if (v.size() > kMaxValue)
        bad(std::string("parameter '") + name + "' is longer than " + std::to_string(kMaxValue) + " characters");
    // Points into params, so it lives no longer than they do. It is null only for an absent
    // optional value; callers asking for a required one dereference it unchecked.
    return &v;
}

// Refuses any name outside the list. Without it a misspelt optional parameter, such as "nrevs",
// would be ignored and the default used in its place.
void only(const RequestParams& params, std::initializer_list<const char*> names) {
    for (const auto& [key, value] : params) {
        bool known = false;
        for (const char* n : names) known = known || key == n;
        if (!known) {
            std::string list;
            for (const char* n : names) list += (list.empty() ? "" : ", ") + std::string(n);
            bad("unknown parameter '" + printable(key.substr(0, kMaxValue)) + "' (the parameters are " + list + ")");
        }
    }
}

// Reads a required decimal integer from lo to hi. The parse has to end at the last character, so
// "5x" fails, as do "+5", a leading space and a number too large for int. The text in `what`
// completes the message.
int whole(const RequestParams& params, const char* name, int lo, int hi, const char* what) {
    const std::string& v = *value_of(params, name);
    int n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || n < lo || n > hi)
        bad(std::string(name) + " '" + v + "' is not " + what);
    return n;
}

// A body by number or by its name in the table, in any case ("earth").
std::int32_t body(const RequestParams& params, const char* name, const std::vector<BodyEntry>& bodies) {
    const std::string& v = *value_of(params, name);
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    const auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    int n = 0;
    // One character that is not a digit makes the value a name, so "-3" is looked up as a name and
    // refused with the list. Here 0 means not found, which works because the table's numbers start
    // at 1.
    if (!v.empty() && v.find_first_not_of("0123456789") != std::string::npos) {
        for (const BodyEntry& b : bodies)
            if (lower(b.name) == lower(v)) n = b.number;
        if (n == 0) {
            std::string names;
            for (const BodyEntry& b : bodies) names += (names.empty() ? "" : ", ") + b.name;
            bad(std::string(name) + " '" + v + "' is not a body of the table (" + names + ", or a number 1 to 12)");
        }
    } else {
        n = whole(params, name, 1, 12, "a body number of the table");
    }
    // A number from 1 to 12 can still fail in two ways: the table has no entry for it, since
    // body_table leaves out bodies that do not exist, or the entry is there but the ephemeris does
    // not give it.
    for (const BodyEntry& b : bodies) {
        if (b.number != n) continue;
        if (b.available) return n;
        const EphemerisProvenance e = ephemeris_provenance();
        bad(std::string(name) + " " + std::to_string(n) + " (" + b.name + ") is not in the ephemeris " + e.name +
            ", which gives planets " + e.planets);
    }
    bad(std::string(name) + " " + std::to_string(n) + " is not a body of the table");
}

// Runs a parser and puts the parameter's name before its InputError. A RequestError from value_of
// inside the lambda is not an InputError, so it passes through unchanged and the name is not added
// twice.
template <class Parse>
auto with_name(const char* name, Parse parse) {
    try {
        return parse();
    } catch (const InputError& e) {
        bad(std::string(name) + ": " + e.what());
    }
}

// A date of the form as the six fields of a data file: month, day, year,
// hour, minute, second (to the nearest second, as the CSV writes them).
void date_fields(std::int32_t out[6], double jd) {
    // The calendar comes year first: {2030, 6, 15, 12, 0, 0} is stored as {6, 15, 2030, 12, 0, 0}.
    std::int32_t cal[6];
    {
        QuietErrors quiet;
        jd_to_cal(cal, jd);
    }
    const std::int32_t fields[6] = {cal[1], cal[2], cal[0], cal[3], cal[4], cal[5]};
    for (int k = 0; k < 6; ++k) out[k] = fields[k];
}

// Checks only that the whole text is an integer; "-1" passes here, and the range is left to
// validate_revs, which runs straight after. It throws InputError, not RequestError, so that
// atlas_values converts it like the others.
int revs_of(const std::string& v) {
    int n = 0;
    const auto res = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size())
        throw InputError("revs '" + v + "' is not a number of revolutions from 0 to " + std::to_string(ATLAS_MAX_REVS));
    return n;
}

// The atlas's values, read and checked by the scan's own rules, whose
// messages name the fields as the form does (max_c3, dla, ...).
void atlas_values(const RequestParams& params, ScanSpec& r) {
    // Each value is checked as soon as it is read, in the form's order.
    auto read = [&](const char* name, auto take) {
        // An absent value leaves the spec's default and runs no check. As the checks run after
        // every value, a request with both dla and tof out of bounds is refused for dla, the first
        // one read.
        if (const std::string* v = value_of(params, name, true)) {
            take(*v);
            validate_revs(r.revs);
            validate_constraints(r.constraints);
            if (r.ridge) validate_ridge(*r.ridge);
        }
    };
    try {
        read("revs", [&](const std::string& v) { r.revs = revs_of(v); });
        read("max_c3", [&](const std::string& v) { r.constraints.max_c3 = parse_number(v, "max_c3"); });
        read("dla", [&](const std::string& v) { r.constraints.dla = parse_bounds(v, "dla"); });
        read("max_arrival_vinf",
             [&](const std::string& v) { r.constraints.max_arrival_vinf = parse_number(v, "max_arrival_vinf"); });
        read("tof", [&](const std::string& v) { r.constraints.tof = parse_bounds(v, "tof"); });
        read("ridge", [&](const std::string& v) { r.ridge = parse_number(v, "ridge"); });
        read("objective", [&](const std::string& v) { r.objective = parse_objective(v, "objective"); });
    } catch (const InputError& e) {
        bad(e.what());  // a ScanSpecError names the field by its plain name, the form's
    }
}

}  // namespace

std::vector<BodyEntry> body_table() {
    std::vector<BodyEntry> out;
    for (int p = 1; p <= 12; ++p) {
        // The try is inside the loop so that a Fatal for one number drops that body only and the
        // rest are still listed.
        try {
            QuietErrors quiet;
            double exist = 0.0;
            PSCONS(exist, "exist", 0, p);
            if (exist == 0.0) continue;
            char name[12];
            PSNAME(name, 0, p);
            // The name is a field of 12 characters, taken by length and not as a C string, then
            // trimmed. A blank one becomes, for example, "body 11".
            std::string n(trim(std::string_view(name, 12)));
            out.push_back({p, n.empty() ? "body " + std::to_string(p) : n, ephemeris_has_planet(p)});
        } catch (const Fatal&) {}
    }
    return out;
}

ScanSpec parse_scan_request(const RequestParams& params, const std::vector<BodyEntry>& bodies,
                            std::int64_t max_cells) {
    only(params, {"departure", "destination", "launch", "arrival", "nrev", "exact", "revs", "max_c3", "dla",
                  "max_arrival_vinf", "tof", "ridge", "objective"});
    ScanSpec r;
    r.source = kGridDataFile;
    r.reduce = true;
    r.IP[0] = body(params, "departure", bodies);
    r.IP[1] = body(params, "destination", bodies);
    // The count test comes first because whole() treats its value as required. A repeated nrev
    // still gets there and is refused by value_of.
    if (params.count("nrev")) r.nrev = whole(params, "nrev", 0, 99, "a number of revolutions from 0 to 99");
    if (params.count("exact")) r.exact = whole(params, "exact", 0, 1, "0 or 1") == 1;
    r.launch = axis_of(with_name("launch", [&] { return parse_porkchop_range(*value_of(params, "launch")); }));
    r.arrival = axis_of(with_name("arrival", [&] { return parse_porkchop_range(*value_of(params, "arrival")); }));
    atlas_values(params, r);
    // Decided from the axis counts before any scan starts. With a limit of 1000000, 1000 launch by
    // 500 arrival dates make 500000 cells and pass, but three layers make 1500000 and are refused;
    // exactly the limit passes.
    if (r.rows() > max_cells) {
        const std::string grid = std::to_string(r.launch.count) + " x " + std::to_string(r.arrival.count) + " = " +
                                 std::to_string(r.cells()) + " cells";
        const std::size_t layers = r.layers().size();
        if (layers == 1)
            throw RequestError(413, grid + " is more than this server's limit of " + std::to_string(max_cells) +
                                        " (use larger steps or shorter ranges)");
        throw RequestError(413, grid + " x " + std::to_string(layers) + " layers = " + std::to_string(r.rows()) +
                                    " is more than this server's limit of " + std::to_string(max_cells) +
                                    " cells times layers (use larger steps, shorter ranges or fewer revolutions)");
    }
    return r;
}

std::string scan_title(const ScanSpec& r, const std::vector<BodyEntry>& bodies) {
    auto name = [&](int number) {
        for (const BodyEntry& b : bodies)
            if (b.number == number) return b.name;
        return "body " + std::to_string(number);
    };
    std::string t = name(r.IP[0]) + " to " + name(r.IP[1]);
    // An atlas's revs takes precedence over nrev: revs 2 with nrev 1 gives ", 0 to 2 revolutions".
    // With both at zero the title is the two names alone.
    if (r.revs > 0) t += ", 0 to " + std::to_string(r.revs) + " revolutions";
    else if (r.nrev == 1) t += ", 1 revolution";
    else if (r.nrev > 1) t += ", " + std::to_string(r.nrev) + " revolutions";
    return t;
}

CellRequest parse_cell_request(const RequestParams& params, const std::vector<BodyEntry>& bodies) {
    only(params, {"departure", "destination", "launch", "arrival", "nrev", "objective", "type"});
    CellRequest r;
    r.inputs.IP[0] = body(params, "departure", bodies);
    r.inputs.IP[1] = body(params, "destination", bodies);
    // A data file's NREV: -N for the solution of the smaller semi-major axis.
    r.inputs.NREV = whole(params, "nrev", -99, 99, "a data file's NREV from -99 to 99");
    r.inputs.IOPT = whole(params, "objective", 1, 4,
                          "an objective (1 launch, 2 arrival, 3 launch + arrival V-infinity, 4 no optimisation)");
    // Each date goes through a Julian date and back to calendar fields, so whatever form
    // parse_porkchop_date accepts, the inputs hold the same six integers.
    const double launch = with_name("launch", [&] { return parse_porkchop_date(*value_of(params, "launch")); });
    const double arrival = with_name("arrival", [&] { return parse_porkchop_date(*value_of(params, "arrival")); });
    date_fields(r.inputs.LDATE, launch);
    date_fields(r.inputs.ADATE, arrival);
    // Checked whatever the objective is, so a bad type is refused even with objective 1. When
    // absent, the default of CellRequest stands.
    if (const std::string* t = value_of(params, "type", true)) {
        if (*t == "1") r.type = TransferTypeChoice::One;
        else if (*t == "2") r.type = TransferTypeChoice::Two;
        else if (*t == "auto") r.type = TransferTypeChoice::Auto;
        else bad("type '" + *t + "' is not 1, 2 or auto");
    }
    return r;
}

}  // namespace zelk
