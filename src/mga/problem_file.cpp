/*
 * Turns the text of a problem file into a checked Problem. split_lines cuts the text into entries
 * keyed by lower-case name, each with its line number; Reader holds them and converts their
 * values; the read_ functions then fill one Problem in turn, and check_problem judges the result.
 * The order matters: the sequence is read first, because the counts of legs and flybys come from
 * its size, and the leg kind must be known before the bounds are laid out. Faults are thrown as
 * InputError.
 */
#include "mga/problem_file.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "bodies/constants.hpp"
#include "bodies/gtop_elements.hpp"
#include "diag/errout.hpp"
#include "mga/limits.hpp"
#include "platform/input_file.hpp"

namespace zelk::mga {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Blanks include the carriage return, so lines ending in CRLF read like plain ones. The casts
// matter: isspace is undefined for a negative char, which a non-ASCII byte can be.
std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One `key = value` line, with where it came from.
struct Entry {
    std::string value;
    // Counted from 1 with blank and comment lines included, so it matches what an editor shows.
    int line = 0;
};

// Owns the entries and never changes them, so the read_ functions can share one Reader and ask for
// keys in any order, as often as they like.
class Reader {
public:
    Reader(std::string file, std::map<std::string, Entry> entries) : file_(std::move(file)), entries_(std::move(entries)) {}

    // An entry that exists is reported with its line and value; a key that was not given has
    // neither, so only the file and key are named. Being noreturn lets callers use it as the last
    // branch of a chain without a value to return.
    [[noreturn]] void refuse(const std::string& key, const std::string& what) const {
        const auto it = entries_.find(key);
        if (it == entries_.end()) throw InputError(file_ + ": " + key + ": " + what);
        throw InputError(file_ + ":" + std::to_string(it->second.line) + ": " + key + " = " + it->second.value + ": " +
                         what);
    }
    bool has(const std::string& key) const { return entries_.count(key) != 0; }
    std::string text(const std::string& key, const std::string& fallback = {}) const {
        const auto it = entries_.find(key);
        return it == entries_.end() ? fallback : it->second.value;
    }
    // "1,,2" gives three items, the middle one empty, and the caller has to deal with it; a comma
    // at the very end adds no item.
    std::vector<std::string> list(const std::string& key) const {
        std::vector<std::string> out;
        std::stringstream in(text(key));
        for (std::string item; std::getline(in, item, ',');) out.push_back(trim(item));
        return out;
    }
    double number(const std::string& key, const std::string& word) const {
        const std::string w = lower(trim(word));
        if (w == "pi") return kPi;
        if (w == "-pi") return -kPi;
        double v = 0.0;
        const char* end = w.data() + w.size();
        const auto r = std::from_chars(w.data(), end, v);
        // Catches text that is no number or is out of range (ec), leftovers as in "12km" (ptr
        // short of the end), and "inf" or "nan", which from_chars accepts.
        if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) refuse(key, "\"" + word + "\" is not a number");
        return v;
    }
    // The fallback skips the finite check, which is how an absent limit stays infinite while a
    // written one must be finite.
    double number(const std::string& key, double fallback) const {
        return has(key) ? number(key, text(key)) : fallback;
    }
    // "LOW:HIGH" (or one number, a fixed value).
    std::pair<double, double> range(const std::string& key, const std::string& word) const {
        const std::size_t colon = word.find(':', word[0] == '-' ? 1 : 0);
        if (colon == std::string::npos) {
            const double v = number(key, word);
            return {v, v};
        }
        // The two ends are not compared here; check_problem refuses a lower bound above its upper
        // one.
        return {number(key, word.substr(0, colon)), number(key, word.substr(colon + 1))};
    }
    // `count` ranges: one per item, or one for all.
    std::vector<std::pair<double, double>> ranges(const std::string& key, std::size_t count,
                                                  std::pair<double, double> fallback) const {
        if (!has(key)) return std::vector<std::pair<double, double>>(count, fallback);
        const std::vector<std::string> items = list(key);
        if (items.size() != 1 && items.size() != count)
            refuse(key, "give one range for all or " + std::to_string(count) + ", one each");
        std::vector<std::pair<double, double>> out;
        // With count 3, "100:400" is repeated three times, three items are taken in order, and two
        // items were refused above.
        for (std::size_t k = 0; k < count; ++k) out.push_back(range(key, items[items.size() == 1 ? 0 : k]));
        return out;
    }
    std::vector<double> values(const std::string& key, std::size_t count, double fallback) const {
        std::vector<double> out;
        for (const auto& r : ranges(key, count, {fallback, fallback})) {
            // "200" arrives as 200:200 and passes; "200:300" does not.
            if (r.first != r.second) refuse(key, "takes numbers, not ranges");
            out.push_back(r.first);
        }
        return out;
    }
    const std::string& file() const { return file_; }

private:
    std::string file_;
    std::map<std::string, Entry> entries_;
};

// A new key has to be listed here as well as read below, or split_lines refuses the file before
// any reader sees it.
const char* const kKeys[] = {"name", "sequence", "legs", "ephemeris", "mu_sun", "t0", "tof", "vinf", "u", "v", "eta",
                             "rp", "gamma", "revs", "departure", "parking_radius", "vinf_allowance", "max_c3", "dla",
                             "arrival", "capture_rp", "capture_e", "max_arrival_vinf", "objective", "dv_cap", "max_tof",
                             "min_altitude", "penalty", "constraint_penalty"};

// Works through the text line by line and stops at the first fault. Keys are lower-cased, but
// values keep their case, so a name is stored as written.
std::map<std::string, Entry> split_lines(std::string_view text, const std::string& file) {
    std::map<std::string, Entry> out;
    int number = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        // Steps past the newline. On the last line end is text.size(), so pos becomes one more
        // than the size and the loop ends, even for an empty text.
        pos = end + 1;
        ++number;
        const std::size_t hash = line.find('#');
        // The comment is cut before anything else is looked at, so a value cannot contain '#'.
        if (hash != std::string::npos) line.resize(hash);
        line = trim(line);
        if (line.empty()) continue;
        const std::size_t eq = line.find('=');
        const std::string where = file + ":" + std::to_string(number) + ": ";
        if (eq == std::string::npos) throw InputError(where + line + ": a line is KEY = VALUE");
        const std::string key = lower(trim(line.substr(0, eq))), value = trim(line.substr(eq + 1));
        bool known = false;
        for (const char* k : kKeys) known = known || key == k;
        if (!known) throw InputError(where + key + " = " + value + ": not a key of a problem file");
        // Thanks to this, a key that is present has a non-empty value, and later code may look at
        // its first character.
        if (value.empty()) throw InputError(where + key + " =: the value is missing");
        if (out.count(key)) throw InputError(where + key + " = " + value + ": given twice (first on line " +
                                             std::to_string(out[key].line) + ")");
        out[key] = Entry{value, number};
    }
    if (pos == 0) return out;
    return out;
}

// A date as MJD2000: a number, or YYYY-MM-DD (0h).
double date_value(const Reader& r, const std::string& key, const std::string& word) {
    int y = 0, m = 0, d = 0;
    char c1 = 0, c2 = 0;
    std::istringstream in(word);
    // The length test comes first so that word[4] exists. Anything not shaped like a date falls
    // through to the plain number below.
    if (word.size() == 10 && word[4] == '-' && (in >> y >> c1 >> m >> c2 >> d) && c1 == '-' && c2 == '-') {
        if (m < 1 || m > 12 || d < 1 || d > 31) r.refuse(key, "\"" + word + "\" is not a date");
        // Julian day number of the Gregorian date (Fliegel and Van Flandern).
        const long a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
        const long jdn = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
        // A Julian day number belongs to noon; half a day less is 0h, so 2000-01-01 becomes JD
        // 2451544.5, the zero of MJD2000.
        return static_cast<double>(jdn) - 0.5 - kGtopMjd2000Jd;
    }
    return r.number(key, word);
}

void read_sequence(const Reader& r, Problem& p) {
    if (!r.has("sequence")) r.refuse("sequence", "missing: give the bodies, e.g. sequence = earth, venus, jupiter");
    for (const std::string& name : r.list("sequence")) {
        try {
            p.sequence.push_back(body_by_name(name, "sequence"));
        } catch (const InputError&) {
            // Thrown again through refuse so that the message carries the file and line, which
            // body_by_name does not know.
            r.refuse("sequence", "\"" + name + "\" is not a planet of the body table");
        }
    }
    // The minimum of two also protects later code: size() - 2 is unsigned and would wrap for a
    // shorter sequence.
    if (p.sequence.size() < 2 || p.sequence.size() > static_cast<std::size_t>(kMaxBodies))
        r.refuse("sequence", "a sequence has 2 to " + std::to_string(kMaxBodies) + " bodies");
}

// The leg kind fixes the flyby kind, so the two cannot disagree. A custom ephemeris is not
// offered, since it needs a function pointer that a text file cannot give.
void read_kinds(const Reader& r, Problem& p) {
    const std::string legs = lower(r.text("legs", "mga"));
    if (legs == "mga" || legs == "lambert") {
        p.legs = LegKind::Lambert;
        p.flybys = FlybyKind::Powered;
    } else if (legs == "1dsm" || legs == "dsm") {
        p.legs = LegKind::Dsm;
        p.flybys = FlybyKind::Unpowered;
    } else {
        r.refuse("legs", "is mga or 1dsm");
    }
    const std::string eph = lower(r.text("ephemeris", "selected"));
    if (eph == "gtop") p.ephemeris.kind = Ephemeris::Kind::Gtop;
    else if (eph == "selected") p.ephemeris.kind = Ephemeris::Kind::Selected;
    else r.refuse("ephemeris", "is gtop or selected (the program's --ephemeris)");
    double sun_gm = kGtopMuSun;
    if (p.ephemeris.kind == Ephemeris::Kind::Selected) PSCONS(sun_gm, "gm", 0, 0);
    // A mu_sun in the file wins over the default of either ephemeris.
    p.mu_sun = r.number("mu_sun", sun_gm);

    const std::string obj = lower(r.text("objective", "dv"));
    if (obj == "dv") p.objective = Objective::TotalDv;
    else if (obj == "dv_no_launch") p.objective = Objective::TotalDvNoLaunch;
    else if (obj == "arrival_vinf") p.objective = Objective::ArrivalVinf;
    else if (obj == "tof") p.objective = Objective::TimeOfFlight;
    else r.refuse("objective", "is dv, dv_no_launch, arrival_vinf or tof");
    p.dv_cap = r.number("dv_cap", kInfinity);
    p.max_tof = r.number("max_tof", kInfinity);
    p.constraint_penalty = r.number("constraint_penalty", 1.0);
}

void read_ends(const Reader& r, Problem& p) {
    const std::string dep = lower(r.text("departure", "vinf"));
    if (dep == "vinf") p.departure.kind = Departure::Kind::VinfLaunch;
    else if (dep == "parking") p.departure.kind = Departure::Kind::ParkingOrbit;
    else r.refuse("departure", "is vinf or parking");
    if (p.departure.kind == Departure::Kind::ParkingOrbit && !r.has("parking_radius"))
        r.refuse("departure", "parking needs parking_radius (km)");
    p.departure.parking_radius = r.number("parking_radius", 0.0);
    p.departure.vinf_allowance = r.number("vinf_allowance", 0.0);
    p.departure.max_c3 = r.number("max_c3", kInfinity);
    // Without the key the defaults of Departure stay, -90 to 90 degrees, which is no constraint.
    // One number sets both limits to the same value.
    if (r.has("dla")) {
        const auto d = r.range("dla", r.text("dla"));
        p.departure.dla_min = d.first;
        p.departure.dla_max = d.second;
    }
    const std::string arr = lower(r.text("arrival", "rendezvous"));
    if (arr == "flyby") p.arrival.kind = Arrival::Kind::Flyby;
    else if (arr == "rendezvous") p.arrival.kind = Arrival::Kind::Rendezvous;
    else if (arr == "capture") p.arrival.kind = Arrival::Kind::Capture;
    else r.refuse("arrival", "is flyby, rendezvous or capture");
    if (p.arrival.kind == Arrival::Kind::Capture && !r.has("capture_rp"))
        r.refuse("arrival", "capture needs capture_rp (km) and capture_e");
    p.arrival.rp = r.number("capture_rp", 0.0);
    p.arrival.e = r.number("capture_e", 0.0);
    p.arrival.max_vinf = r.number("max_arrival_vinf", kInfinity);
}

// Needs the sequence in place, since the lists are sized from it: four bodies have two flybys and
// three legs.
void read_flybys_and_revs(const Reader& r, Problem& p) {
    const std::size_t flybys = p.sequence.size() - 2, legs = p.sequence.size() - 1;
    const std::vector<double> alt = r.values("min_altitude", flybys, 0.0);
    const std::vector<double> pen = r.values("penalty", flybys, 0.01);
    for (std::size_t k = 0; k < flybys; ++k) {
        // Flyby k is body k + 1, as the first and last bodies are not flown by. The file gives an
        // altitude and the Body keeps a radius from the centre: 300 km over a radius of 6000 km is
        // stored as 6300 km.
        Body& b = p.sequence[k + 1];
        b.min_periapsis = b.radius + alt[k];
        b.penalty_coef = pen[k];
    }
    // An empty vector already means zero revolutions on each leg.
    if (!r.has("revs")) return;
    const std::vector<std::string> items = r.list("revs");
    if (items.size() != 1 && items.size() != legs)
        r.refuse("revs", "give one for all legs or " + std::to_string(legs) + ", one each");
    for (std::size_t k = 0; k < legs; ++k) {
        const std::string w = lower(items[items.size() == 1 ? 0 : k]);
        Revolutions rv;
        const std::size_t colon = w.find(':');
        // "2.0" counts as 2 and "2.5" is refused. The range is tested before the cast, so the
        // conversion to int cannot overflow.
        auto count = [&](const std::string& s) {
            const double v = r.number("revs", s);
            if (v != std::floor(v) || v < 0 || v > 100) r.refuse("revs", "\"" + s + "\" is not a revolution count");
            return static_cast<int>(v);
        };
        // The forms are "search", "search:3" (up to 3 revolutions), "2:1" (2 revolutions, branch
        // 1) and "2", which keeps branch 1.
        if (w.rfind("search", 0) == 0) {
            rv.search = true;
            rv.revs = colon == std::string::npos ? kMaxSearchRevs : count(w.substr(colon + 1));
        } else if (colon != std::string::npos) {
            rv.revs = count(w.substr(0, colon));
            rv.branch = count(w.substr(colon + 1));
        } else {
            rv.revs = count(w);
        }
        p.revolutions.push_back(rv);
    }
}

// The order of the pushes is the layout of the decision vector, so it must not change on its own.
// Three bodies with manoeuvres give 1 + 3 + 2 + 2 + 1 + 1 = 10 variables, which is 4n - 2.
void read_bounds(const Reader& r, Problem& p) {
    const std::size_t legs = p.sequence.size() - 1;
    auto push = [&](const std::pair<double, double>& b) {
        p.lower.push_back(b.first);
        p.upper.push_back(b.second);
    };
    if (!r.has("t0")) r.refuse("t0", "missing: the launch window, e.g. t0 = 2030-01-01:2031-01-01 (or MJD2000 days)");
    if (!r.has("tof")) r.refuse("tof", "missing: the days of each leg, e.g. tof = 100:400, 200:800");
    const std::string t0 = r.text("t0");
    const std::size_t colon = t0.find(':', 1);
    const double a = date_value(r, "t0", trim(t0.substr(0, colon)));
    // A single date fixes the launch: both bounds are equal. Reader::range cannot be used here
    // because it takes numbers, not dates.
    push({a, colon == std::string::npos ? a : date_value(r, "t0", trim(t0.substr(colon + 1)))});
    if (p.legs == LegKind::Dsm) {
        if (!r.has("vinf")) r.refuse("vinf", "missing: the launch V-infinity range, km/s, e.g. vinf = 1:5");
        push(r.range("vinf", r.text("vinf")));
        push(r.ranges("u", 1, {0.0, 1.0})[0]);
        push(r.ranges("v", 1, {0.0, 1.0})[0]);
    }
    // The fallback is never used, since a missing tof was refused above.
    for (const auto& b : r.ranges("tof", legs, {0.0, 0.0})) push(b);
    if (p.legs == LegKind::Dsm) {
        for (const auto& b : r.ranges("eta", legs, {0.01, 0.99})) push(b);
        for (const auto& b : r.ranges("rp", legs - 1, {1.1, 6.0})) push(b);
        for (const auto& b : r.ranges("gamma", legs - 1, {-kPi, kPi})) push(b);
    } else {
        // Lambert legs have no such variables; refusing the keys tells the user, where ignoring
        // them would hide the mistake.
        for (const char* key : {"vinf", "u", "v", "eta", "rp", "gamma"})
            if (r.has(key)) r.refuse(key, "belongs to legs = 1dsm");
    }
}

}  // namespace

Problem parse_problem(std::string_view text, const std::string& file) {
    // Tested on the raw text before it is split, so the message has no line number.
    if (const std::string wide = platform::wide_text_problem(text); !wide.empty())
        throw InputError(file + ": the file " + wide);
    const Reader r(file, split_lines(text, file));
    Problem p;
    p.name = r.text("name", file);
    read_sequence(r, p);
    read_kinds(r, p);
    read_ends(r, p);
    read_flybys_and_revs(r, p);
    read_bounds(r, p);
    try {
        check_problem(p);
    } catch (const InputError& e) {
        // check_problem knows the field but not the file, so the name is put in front here.
        throw InputError(file + ": " + e.what());
    }
    return p;
}

Problem read_problem_file(const std::string& path) {
    // A problem file is a few dozen lines: a FIFO, a device or a huge file
    // named by mistake is refused rather than waited on or read.
    constexpr std::size_t kMaxProblemFileBytes = std::size_t{1} << 20;
    const platform::FileText f = platform::read_regular_file(path, kMaxProblemFileBytes);
    if (!f.ok) throw InputError(path + ": cannot read the problem file: " + f.why);
    // The path serves twice: it names the file in messages and is the problem's name when no name
    // key is given.
    return parse_problem(f.text, path);
}

}  // namespace zelk::mga
