#include "driver/porkchop_args.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "diag/errout.hpp"
#include "search/porkchop.hpp"
#include "time/calendar.hpp"

namespace zelk {

const char* const PORKCHOP_USAGE =
    "Usage: zelk porkchop FILE [--launch START:END:STEP] [--arrival START:END:STEP]\n"
    "                          [--csv PATH] [--plot PATH] [--html PATH] [--threads N]\n"
    "                          [--optimise] [--ephemeris mean|erfa|PATH] [--exact]\n"
    "                          [--revs N] [--max-c3 X] [--dla MIN:MAX] [--max-arrival-vinf X]\n"
    "                          [--tof MIN:MAX] [--objective launch|arrival|total]\n"
    "                          [--layer K:B] [--ridge DEG] [--period PATH] [--json PATH]\n"
    "\n"
    "Scans launch and arrival dates around the first guess of the data file FILE\n"
    "and writes launch C3, arrival V-infinity and the launch asymptote of every\n"
    "pair of dates as CSV (--csv PATH, '-' for standard output), as a contour\n"
    "plot (--plot PATH, .svg or .png) and as an interactive page that works\n"
    "offline (--html PATH). Without --csv, --plot and --html the CSV goes to\n"
    "standard output.\n"
    "\n"
    "  --launch, --arrival  dates START to END in steps of STEP days; dates are\n"
    "                       2005-04-30, 2005-04-30T12:00[:00], '2005-04-30 12:00'\n"
    "                       (UTC) or Julian dates (2453490.5). Default: 60 days\n"
    "                       either side of the first guess, one-day steps.\n"
    "  --threads N          worker threads (default: one per core)\n"
    "  --optimise           also run the date search (IOPT 1 to 3 of FILE) and\n"
    "                       mark its optimum on the plot\n"
    "  --ephemeris E        the planet ephemeris: mean (default, built-in mean\n"
    "                       elements), erfa (ERFA planetary theories) or the path\n"
    "                       of a JPL SPK kernel (.bsp), read at the TDB instants\n"
    "                       of the UTC dates\n"
    "  --exact              evaluate every cell as the date search does, to the\n"
    "                       last bit (slower; by default the grid solver, which\n"
    "                       agrees to about 1e-12)\n"
    "\n"
    "Atlas: --revs N adds, for k = 1 to N, both k-revolution transfers as layers\n"
    "k:1 (the smaller semi-major axis) and k:2 (the larger) beside 0:0 (at most\n"
    "20; the data file's NREV is then not used). A cell is feasible when it meets\n"
    "every constraint given:\n"
    "  --max-c3 X           launch C3 at most X km^2/s^2\n"
    "  --dla MIN:MAX        launch asymptote declination, Earth equator of J2000, deg\n"
    "  --max-arrival-vinf X arrival V-infinity at most X km/s\n"
    "  --tof MIN:MAX        time of flight in days\n"
    "  --objective O        best by launch C3 (launch, default), arrival V-infinity\n"
    "                       (arrival) or their sum (total)\n"
    "  --layer K:B          plot this layer alone (default: each cell's best layer)\n"
    "  --ridge DEG          flag and mask cells within DEG of a 180-degree transfer\n"
    "                       angle (default 3)\n"
    "  --period PATH        the launch period table: each launch date's best feasible\n"
    "                       cell\n"
    "  --json PATH          the summary as a JSON document\n";

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digits(std::string_view s, std::size_t pos, std::size_t n) {
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) v = v * 10 + (s[pos + k] - '0');
    return v;
}

bool all_digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (!is_digit(s[pos + k])) return false;
    return true;
}

[[noreturn]] void bad_date(std::string_view text, const std::string& why) {
    throw InputError("bad date '" + std::string(text) + "': " + why);
}

// What a malformed date is told.
const char* const kDateForms =
    "use YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS] or 'YYYY-MM-DD HH:MM[:SS]' (UTC, a trailing Z allowed) or a Julian date "
    "like 2461000.5";

bool is_time_separator(char c) { return c == 'T' || c == ' '; }

// The length of the time of day "HH:MM" or "HH:MM:SS" at `at` (after the
// 'T' or the space), or 0. The colons also separate a range's fields, so
// ":SS" is the seconds only where two digits end there (the string, a
// range's next colon or the Z): "T12:00:2005-05-10" is 12:00 and a date.
std::size_t time_length(std::string_view text, std::size_t at) {
    if (!(all_digits(text, at, 2) && text.size() > at + 2 && text[at + 2] == ':' && all_digits(text, at + 3, 2)))
        return 0;
    const std::size_t seconds = at + 5;
    if (text.size() > seconds && text[seconds] == ':' && all_digits(text, seconds + 1, 2) &&
        (text.size() == seconds + 3 || text[seconds + 3] == ':' || text[seconds + 3] == 'Z'))
        return 8;
    return 5;
}

// Length of the date at the start of text (for splitting a range, whose
// separators are the same colons a time of day uses).
std::size_t date_length(std::string_view text) {
    std::size_t year = 0;
    while (year < text.size() && is_digit(text[year])) ++year;
    const std::size_t colon = text.find(':');
    if (year >= 4 && text.size() > year && text[year] == '-') {
        std::size_t n = year + 6;
        // A malformed date or time ends at the next colon, for the date's
        // parser to say what is wrong with it.
        if (colon < n) return colon;
        if (text.size() > n && is_time_separator(text[n])) {
            const std::size_t t = time_length(text, n + 1);
            if (t == 0) return std::min(text.find(':', n), text.size());
            n += 1 + t;
        }
        if (text.size() > n && text[n] == 'Z') n += 1;
        return std::min(n, text.size());
    }
    return colon == std::string_view::npos ? text.size() : colon;
}

double to_number(std::string_view s, const char* what) {
    double v = 0.0;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, v);
    if (s.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        throw InputError(std::string(what) + " '" + std::string(s) + "' is not a number");
    return v;
}

// "MIN:MAX" of two numbers.
AtlasBounds to_bounds(const std::string& text, const std::string& option) {
    const std::size_t colon = text.find(':', 1);
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
        throw InputError(option + " '" + text + "': expected MIN:MAX");
    AtlasBounds b;
    b.min = to_number(std::string_view(text).substr(0, colon), (option + " MIN").c_str());
    b.max = to_number(std::string_view(text).substr(colon + 1), (option + " MAX").c_str());
    return b;
}

int to_int(const std::string& s, const std::string& option, const char* what) {
    int n = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
        throw InputError(option + " '" + s + "' is not " + what);
    return n;
}

const std::string& option_value(const std::vector<std::string>& args, std::size_t& k, const std::string& name,
                                const std::string* inline_value, std::string& storage) {
    if (inline_value) return *inline_value;
    // No value of these options starts with "--": that is the next option.
    if (k + 1 >= args.size() || args[k + 1].rfind("--", 0) == 0) throw InputError("option " + name + " needs a value");
    storage = args[++k];
    return storage;
}

}  // namespace

PorkchopRequest parse_porkchop_args(const std::vector<std::string>& args) {
    PorkchopRequest r;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a == "--help" || a == "-h") {
            r.help = true;
            continue;
        }
        if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::string name = a, inline_value;
            const std::string* iv = nullptr;
            if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
                name = a.substr(0, eq);
                inline_value = a.substr(eq + 1);
                iv = &inline_value;
            }
            std::string storage;
            if (name == "--launch") r.launch = parse_porkchop_range(option_value(args, k, name, iv, storage));
            else if (name == "--arrival") r.arrival = parse_porkchop_range(option_value(args, k, name, iv, storage));
            else if (name == "--csv") r.csv = option_value(args, k, name, iv, storage);
            else if (name == "--plot") r.plot = option_value(args, k, name, iv, storage);
            else if (name == "--html") r.html = option_value(args, k, name, iv, storage);
            else if (name == "--ephemeris") {
                r.ephemeris = option_value(args, k, name, iv, storage);
                if (r.ephemeris.empty()) throw InputError("--ephemeris needs mean, erfa or the path of an SPK kernel");
            } else if (name == "--threads") {
                const std::string& v = option_value(args, k, name, iv, storage);
                int n = 0;
                const auto res = std::from_chars(v.data(), v.data() + v.size(), n);
                if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size() || n < 1 || n > 4096)
                    throw InputError("--threads '" + v + "' is not a number of threads from 1 to 4096");
                r.threads = n;
            } else if (name == "--revs") {
                const std::string& v = option_value(args, k, name, iv, storage);
                const std::string what = "a number of revolutions from 0 to " + std::to_string(ATLAS_MAX_REVS);
                const int n = to_int(v, name, what.c_str());
                if (n < 0 || n > ATLAS_MAX_REVS) throw InputError("--revs '" + v + "' is not " + what);
                r.revs = n;
            } else if (name == "--max-c3") {
                r.constraints.max_c3 = to_number(option_value(args, k, name, iv, storage), "--max-c3");
            } else if (name == "--max-arrival-vinf") {
                r.constraints.max_arrival_vinf =
                    to_number(option_value(args, k, name, iv, storage), "--max-arrival-vinf");
            } else if (name == "--dla") {
                r.constraints.dla = to_bounds(option_value(args, k, name, iv, storage), name);
            } else if (name == "--tof") {
                r.constraints.tof = to_bounds(option_value(args, k, name, iv, storage), name);
            } else if (name == "--ridge") {
                const std::string& v = option_value(args, k, name, iv, storage);
                const double deg = to_number(v, "--ridge");
                if (!(deg >= 0.0 && deg <= 90.0))
                    throw InputError("--ridge '" + v + "': the ridge is 0 to 90 degrees wide");
                r.ridge = deg;
            } else if (name == "--layer") {
                const std::string& v = option_value(args, k, name, iv, storage);
                const std::size_t colon = v.find(':');
                if (colon == std::string::npos) throw InputError("--layer '" + v + "': expected K:B");
                AtlasLayer layer;
                layer.revs = to_int(v.substr(0, colon), "--layer", "K:B with whole numbers");
                layer.branch = to_int(v.substr(colon + 1), "--layer", "K:B with whole numbers");
                if (layer.revs < 0 || (layer.revs == 0 && layer.branch != 0) ||
                    (layer.revs > 0 && layer.branch != 1 && layer.branch != 2))
                    throw InputError("--layer '" + v + "': the layers are 0:0 and K:1, K:2 for K >= 1");
                r.layer = layer;
            } else if (name == "--objective") {
                const std::string& v = option_value(args, k, name, iv, storage);
                if (v == "launch") r.objective = AtlasObjective::Launch;
                else if (v == "arrival") r.objective = AtlasObjective::Arrival;
                else if (v == "total") r.objective = AtlasObjective::Total;
                else throw InputError("--objective '" + v + "': expected launch, arrival or total");
            } else if (name == "--period") r.period = option_value(args, k, name, iv, storage);
            else if (name == "--json") r.json = option_value(args, k, name, iv, storage);
            else if ((name == "--optimise" || name == "--optimize") && !iv) r.optimise = true;
            else if (name == "--exact" && !iv) r.exact = true;
            else throw InputError("unknown option '" + a + "'");
            if (name == "--csv" && r.csv.empty()) throw InputError("--csv needs a file name");
            if (name == "--plot" && r.plot.empty()) throw InputError("--plot needs a file name");
            if (name == "--html" && (r.html.empty() || r.html == "-")) throw InputError("--html needs a file name");
            if (name == "--period" && r.period.empty()) throw InputError("--period needs a file name");
            if (name == "--json" && r.json.empty()) throw InputError("--json needs a file name");
            continue;
        }
        if (!r.file.empty()) throw InputError("more than one data file given ('" + r.file + "' and '" + a + "')");
        r.file = a;
    }
    check_constraints(r.constraints);
    return r;
}

double parse_porkchop_date(std::string_view text) {
    if (text.empty()) bad_date(text, "empty");
    // A calendar date with a year of five digits or more is out of range,
    // not a malformed number.
    std::size_t year_digits = 0;
    while (year_digits < text.size() && is_digit(text[year_digits])) ++year_digits;
    if (year_digits > 4 && year_digits < text.size() && text[year_digits] == '-')
        bad_date(text, "the year must be 0100 to 9999");
    double jd = 0.0;
    if (all_digits(text, 0, 4) && text.size() > 4 && text[4] == '-') {
        // YYYY-MM-DD[(T| )HH:MM[:SS]][Z]
        const bool shape = text.size() >= 10 && text[7] == '-' && all_digits(text, 5, 2) && all_digits(text, 8, 2);
        std::size_t n = 10;
        int h = 0, mi = 0, s = 0;
        if (shape && text.size() > 10 && is_time_separator(text[10])) {
            const std::size_t t = time_length(text, 11);
            if (t == 0) bad_date(text, kDateForms);
            h = digits(text, 11, 2);
            mi = digits(text, 14, 2);
            if (t == 8) s = digits(text, 17, 2);
            n = 11 + t;
        }
        if (shape && text.size() == n + 1 && text[n] == 'Z') n += 1;
        if (!shape || text.size() != n) bad_date(text, kDateForms);
        const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
        if (y < 100) bad_date(text, "the year must be 0100 to 9999");
        if (mo < 1 || mo > 12) bad_date(text, "no month " + std::to_string(mo));
        const int last = days_in_month(y, mo);
        if (d < 1 || d > last) bad_date(text, "the month has no day " + std::to_string(d));
        if (h > 23 || mi > 59 || s > 59) bad_date(text, "no such time of day");
        const std::int32_t cal[6] = {y, mo, d, h, mi, s};
        QuietErrors quiet;
        jd = cal_to_jd(cal);
    } else {
        double v = 0.0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) bad_date(text, kDateForms);
        jd = v;
        if (!(jd >= PORKCHOP_JD_FIRST && jd <= PORKCHOP_JD_LAST))
            bad_date(text, "Julian dates must lie in the years 0100 to 9999");
    }
    return jd;
}

PorkchopRange parse_porkchop_range(std::string_view text) {
    const std::string whole(text);
    auto bad = [&](const std::string& why) -> InputError {
        return InputError("bad range '" + whole + "': " + why + " (expected START:END:STEP)");
    };
    const std::size_t n1 = date_length(text);
    if (n1 >= text.size() || text[n1] != ':') throw bad("no END date");
    PorkchopRange r;
    r.start = parse_porkchop_date(text.substr(0, n1));
    std::string_view rest = text.substr(n1 + 1);
    const std::size_t n2 = date_length(rest);
    r.end = parse_porkchop_date(rest.substr(0, n2));
    if (n2 < rest.size()) {
        if (rest[n2] != ':') throw bad("unexpected '" + std::string(rest.substr(n2)) + "'");
        r.step = to_number(rest.substr(n2 + 1), "step");
    }
    if (!(r.step > 0.0)) throw bad("the step must be a positive number of days");
    if (r.end < r.start) throw bad("END is before START");
    const double q = (r.end - r.start) / r.step;
    if (!(q < static_cast<double>(PORKCHOP_MAX_CELLS)))
        throw bad("more than " + std::to_string(PORKCHOP_MAX_CELLS) + " dates");
    // END counts when it falls on a step, allowing for the rounding of a
    // step such as 0.1 day.
    r.count = static_cast<int>(std::floor(q * (1.0 + 1e-12) + 1e-9)) + 1;
    return r;
}

DateAxis axis_of(const PorkchopRange& r) {
    DateAxis a;
    a.first = r.start;
    a.step = r.step;
    a.count = r.count;
    return a;
}

}  // namespace zelk
