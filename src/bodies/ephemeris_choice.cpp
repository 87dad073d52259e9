/*
 * Holds the process-wide choice of planet ephemeris and computes planet states from it.
 * select_ephemeris builds a complete Selection, publishes it through a raw atomic pointer and then
 * changes a counter word that caches compare. The describing functions and accurate_planet_state
 * read it through current(), which falls back to the mean elements when nothing else is chosen.
 * accurate_planet_state checks planet and date, reads GTOP, ERFA or the kernel, and rotates the
 * last two into standard coordinates. A selection must be complete before threads compute states,
 * because replacing it frees the old one.
 */
#include "bodies/ephemeris_choice.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "bodies/erfa_states.hpp"
#include "bodies/gtop_elements.hpp"
#include "bodies/spk.hpp"
#include "bodies/tables.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "mechanics/vector/vector.hpp"
#include "platform/output_file.hpp"
#include "platform/text.hpp"
#include "time/calendar.hpp"
#include "time/time_scales.hpp"

namespace zelk {

namespace detail {
// The kind sits in the low two bits and the count above them, so a fifth EphemerisKind would spill
// into the count. Selecting gtop first gives (1 << 2) | 3 = 7; selecting mean next gives (2 << 2)
// | 0 = 8, a new word whose low bits again say mean.
constinit std::atomic<std::uint32_t> g_ephemeris_source{0};
}

namespace {

// Everything a selection fixes. Replaced whole by the next selection;
// read-only while states are computed.
struct Selection {
    EphemerisKind kind = EphemerisKind::Mean;
    std::shared_ptr<const SpkKernel> kernel;
    EphemerisProvenance provenance;
    int naif[NBODY] = {};  // kernel: the NAIF body of each planet, 0 when absent
    // Julian dates in the ephemeris's own time. An entry means something only for a planet the
    // selection gives: others hold 0, or under ERFA the common span, so test for the planet first.
    double first_jd[NBODY] = {}, last_jd[NBODY] = {};
};

std::mutex g_selection_mutex;  // serialises selections only
// Owns what g_current points to, and is null under the mean elements. The two must change
// together, as select_ephemeris does under the mutex.
std::shared_ptr<const Selection> g_selection;
std::atomic<const Selection*> g_current{nullptr};

// Takes no lock, so it is cheap enough for every planet state. The reference stays valid only
// until the next select_ephemeris, which may free the object behind it; the mean selection is a
// static and outlives them all.
const Selection& current() {
    static const Selection kMean = [] {
        Selection s;
        EphemerisProvenance& p = s.provenance;
        p.kind = EphemerisKind::Mean;
        p.name = "mean";
        p.description = "built-in mean orbital elements";
        p.first_jd = 2433282.5 - 365250.0;
        p.last_jd = 2433282.5 + 365250.0;
        p.frame = "mean ecliptic and equinox of B1950, rotated into the J2000 ecliptic and equinox";
        p.time_scale = "UTC";
        p.time_argument = "the date as given";
        p.planets = "1-9";
        return s;
    }();
    // The acquire pairs with the release store in select_ephemeris, so a reader that sees the new
    // pointer also sees the finished Selection behind it.
    const Selection* s = g_current.load(std::memory_order_acquire);
    return s != nullptr ? *s : kMean;
}

// Returns an empty string for a number outside the table, which lets the error messages be built
// for any planet number; callers then leave out the parentheses.
std::string planet_name(int planet) {
    if (planet < 0 || planet >= NBODY) return {};
    const BodyTables& t = body_tables_as_loaded();
    return std::string(trim(std::string_view(t.plname[planet], NAMELEN)));
}

std::string planet_words(int planet) {
    const std::string name = planet_name(planet);
    return "planet " + std::to_string(planet) + (name.empty() ? std::string() : " (" + name + ")");
}

// "1-4, 9": the planets a selection gives.
std::string planet_list(const bool has[NBODY]) {
    std::string out;
    for (int p = 1; p < NBODY;) {
        if (!has[p]) {
            ++p;
            continue;
        }
        // Extends q to the end of the run that starts at p. A run of two is written with a comma
        // and a longer one with a dash: planets 1, 2, 5, 6 and 7 give "1, 2, 5-7".
        int q = p;
        while (q + 1 < NBODY && has[q + 1]) ++q;
        if (!out.empty()) out += ", ";
        out += std::to_string(p);
        if (q > p) out += (q == p + 1 ? ", " : "-") + std::to_string(q);
        p = q + 1;
    }
    return out.empty() ? "none" : out;
}

std::string date_words(double jd) {
    // Dates outside this range, and a NaN, go straight to the Julian date. A Fatal from the
    // conversion is swallowed and ends there too, so wording a message cannot itself fail on an
    // odd date.
    if (jd >= 1721425.5 && jd < 5373484.5) {
        try {
            QuietErrors quiet;
            return iso_datetime(jd).substr(0, 10);
        } catch (const Fatal&) {}
    }
    return "JD " + shortest(jd);
}

std::string coverage_words(double first, double last) {
    return date_words(first) + " to " + date_words(last) + " TDB (JD " + shortest(first) + " to " + shortest(last) +
           ")";
}

// How ERFA and the kernels are read at the UTC dates.
std::string tdb_from_utc_words() {
    return "TDB = UTC + (TAI-UTC) + 32.184 s + (TDB-TT): TAI-UTC from the leap-second table of " + erfa_version() +
           " (0 before 1960, its last value after its end), TDB-TT from ERFA's full series (eraDtdb, at the "
           "geocentre)";
}

std::shared_ptr<Selection> make_erfa() {
    if (!erfa_available())
        throw InputError("--ephemeris erfa: this zelk was built without ERFA; install liberfa-dev and build again");
    auto s = std::make_shared<Selection>();
    s->kind = EphemerisKind::Erfa;
    EphemerisProvenance& p = s->provenance;
    p.kind = EphemerisKind::Erfa;
    p.name = "erfa";
    p.description = erfa_version() + " planetary theories: eraPlan94 (planets), eraEpv00 (Earth)";
    p.first_jd = kErfaFirstJd;
    p.last_jd = kErfaLastJd;
    p.frame = "J2000 mean equator and equinox, rotated into the J2000 ecliptic and equinox";
    p.time_scale = "UTC";
    p.time_argument = tdb_from_utc_words();
    bool has[NBODY] = {};
    for (int k = 1; k < NBODY; ++k) {
        // The spans are filled for every planet number, given or not, because
        // accurate_planet_state asks erfa_has_planet before it looks at a date.
        has[k] = erfa_has_planet(k);
        s->first_jd[k] = kErfaFirstJd;
        s->last_jd[k] = kErfaLastJd;
    }
    p.planets = planet_list(has);
    return s;
}

// The GTOP elements cover ten centuries either side of their epoch, JD
// 2415019.5, as the mean elements do theirs.
constexpr double kGtopEpochJd = 2415019.5;

std::shared_ptr<Selection> make_gtop() {
    auto s = std::make_shared<Selection>();
    s->kind = EphemerisKind::Gtop;
    EphemerisProvenance& p = s->provenance;
    p.kind = EphemerisKind::Gtop;
    p.name = "gtop";
    p.description = "GTOP analytic mean elements of date (the ESA trajectory benchmarks' ephemeris), read as the J2000 "
                    "ecliptic";
    p.first_jd = kGtopEpochJd - 365250.0;
    p.last_jd = kGtopEpochJd + 365250.0;
    p.frame = "mean ecliptic and equinox of date, taken unrotated as the J2000 ecliptic and equinox";
    p.time_scale = "UTC";
    p.time_argument = "the date as given: T = (JD - 2415019.5) / 36525 centuries, no time-scale conversion";
    // A literal, unlike the lists of the other two builders, so it has to be kept in step with
    // kGtopPlanets, which bounds the loop below.
    p.planets = "1-8";
    for (int k = 1; k <= kGtopPlanets; ++k) {
        s->first_jd[k] = p.first_jd;
        s->last_jd[k] = p.last_jd;
    }
    return s;
}

std::shared_ptr<Selection> make_kernel(const std::string& path) {
    // Tested before the file is opened: without leap seconds no UTC date could be turned into the
    // kernel's time, however good the file is.
    if (!leap_seconds_available())
        throw InputError("--ephemeris " + path +
                         ": this zelk was built without ERFA, whose leap-second table turns the UTC dates into the "
                         "kernel's TDB; install liberfa-dev and build again");
    auto s = std::make_shared<Selection>();
    s->kind = EphemerisKind::Kernel;
    s->kernel = SpkKernel::open(path);
    // No output of the command may be written over the kernel.
    platform::protect_input(path, "ephemeris kernel");
    const SpkKernel& k = *s->kernel;

    // Each planet as the kernel best gives it relative to the Sun: the
    // planet itself (399, 499, ...) or else its system's barycentre.
    bool has[NBODY] = {};
    // The span common to all planets found: the latest start and the earliest end. The infinite
    // start values let the first planet set both.
    double first = -HUGE_VAL, last = HUGE_VAL;
    for (int p = 1; p <= 9; ++p) {
        // The order is the preference: for the Earth 399 is tried before 3, and the break keeps
        // the first that has a chain to the Sun. A body present in the file but not connected to
        // the Sun is passed over.
        for (int body : {100 * p + 99, p}) {
            double a, b;
            if (k.has_target(body) && k.coverage(body, kNaifSun, a, b)) {
                s->naif[p] = body;
                s->first_jd[p] = spk_julian_date(a);
                s->last_jd[p] = spk_julian_date(b);
                first = std::max(first, s->first_jd[p]);
                last = std::min(last, s->last_jd[p]);
                has[p] = true;
                break;
            }
        }
    }
    // Lists at most six target and centre pairs, enough to show what sort of kernel was given
    // without flooding the message.
    if (std::none_of(has, has + NBODY, [](bool b) { return b; })) {
        std::string pairs;
        for (std::size_t i = 0; i < k.segments().size() && i < 6; ++i)
            pairs += (i ? ", " : "") + std::to_string(k.segments()[i].target) + " from " +
                     std::to_string(k.segments()[i].center);
        if (k.segments().size() > 6) pairs += ", ...";
        throw InputError(path + ": the kernel gives no planet relative to the Sun (NAIF 10); its segments are " +
                         pairs);
    }
    EphemerisProvenance& p = s->provenance;
    p.kind = EphemerisKind::Kernel;
    p.name = std::filesystem::path(path).filename().string();
    p.file = path;
    p.description = "JPL SPK kernel";
    if (!k.segments().front().name.empty()) p.description += " " + k.segments().front().name;
    if (!k.internal_name().empty()) p.description += " (" + k.internal_name() + ")";
    p.first_jd = first;
    // Planets whose spans do not overlap would leave last before first. With spans 100 to 200 and
    // 300 to 400, first is 300 and last is 200, and the span is recorded as the single date 300.
    p.last_jd = std::max(first, last);
    p.frame = "ICRF (J2000 equator), rotated into the J2000 ecliptic and equinox";
    p.time_scale = "UTC";
    p.time_argument = tdb_from_utc_words();
    p.planets = planet_list(has);
    p.earth_from_barycentre = s->naif[3] == 3;
    return s;
}

// The J2000 equator frame in standard coordinates, as the report's frame
// conversions make it from the same two table vectors (pole and equinox),
// with the same operations, so both agree to the last bit.
struct EquatorBasis {
    double e1[3], e2[3], e3[3];
};

const EquatorBasis& equator_basis() {
    static const EquatorBasis basis = [] {
        EquatorBasis b;
        const BodyTables& t = body_tables();
        // Tracing is switched off while the basis is made and put back on both ways out. If a
        // vector routine throws, the static stays unset and the next call tries again.
        const bool was = TRACE.global;
        TRACE.global = false;
        try {
            // The order matters: e2 is made from e3, and e1 from both.
            VUNIT(b.e3, t.epv, 3);
            UCROSS(b.e2, b.e3, t.eve);
            VCROSS(b.e1, b.e2, b.e3);
        } catch (...) {
            TRACE.global = was;
            throw;
        }
        TRACE.global = was;
        return b;
    }();
    return basis;
}

inline void to_standard(double* out, const double* v, const EquatorBasis& b) {
    // The input is copied first, so out and v may be the same array. The brackets fix the order of
    // the additions, on which agreement to the last bit depends.
    const double x = v[0], y = v[1], z = v[2];
    for (int i = 0; i < 3; ++i) out[i] = (b.e1[i] * x + b.e2[i] * y) + b.e3[i] * z;
}

// The coverage is the ephemeris's own, in TDB; the message gives the date
// both ways, so a UTC date a minute inside an end is seen to fall outside.
[[noreturn]] void outside(const Selection& s, double jd, double tdb, int planet) {
    ERROUT(" ASTROD: date JD " + shortest(jd) + " (UTC; TDB JD " + shortest(tdb) +
           ") is outside the coverage of the ephemeris " + s.provenance.name + " for " + planet_words(planet) + ": " +
           coverage_words(s.first_jd[planet], s.last_jd[planet]));
}

[[noreturn]] void absent(const Selection& s, int planet) {
    ERROUT(" ASTROD: " + planet_words(planet) + " is not in the ephemeris " + s.provenance.name +
           " (it gives planets " + s.provenance.planets + ")");
}

}  // namespace

void select_ephemeris(std::string_view choice) {
    // The new selection is built entirely before anything shared is touched, so a builder that
    // throws leaves the previous choice in force. Any word not listed is taken as a path; a kernel
    // file named "erfa" must therefore be given as "./erfa".
    std::shared_ptr<Selection> s;
    if (choice == "mean") {
        s = nullptr;
    } else if (choice == "erfa") {
        s = make_erfa();
    } else if (choice == "gtop") {
        s = make_gtop();
    } else if (choice.empty()) {
        throw InputError("--ephemeris needs mean, erfa or the path of an SPK kernel (.bsp)");
    } else {
        s = make_kernel(std::string(choice));
    }
    std::lock_guard lock(g_selection_mutex);
    const std::uint32_t count = (detail::g_ephemeris_source.load(std::memory_order_relaxed) >> 2) + 1;
    const EphemerisKind kind = s ? s->kind : EphemerisKind::Mean;
    g_selection = s;
    // The pointer is stored before the counter word. A thread that sees the new word is then sure
    // to see the new selection, and cannot refill its cache from the old one under the new word.
    g_current.store(s.get(), std::memory_order_release);
    detail::g_ephemeris_source.store((count << 2) | static_cast<std::uint32_t>(kind), std::memory_order_release);
}

EphemerisKind selected_ephemeris() { return current().kind; }

EphemerisProvenance ephemeris_provenance() { return current().provenance; }

std::string ephemeris_line() {
    const Selection& s = current();
    const EphemerisProvenance& p = s.provenance;
    switch (s.kind) {
        case EphemerisKind::Mean:
            return "Ephemeris: built-in mean elements";
        case EphemerisKind::Erfa:
            return "Ephemeris: " + erfa_version() + " (eraPlan94, eraEpv00), dates UTC, read at TDB";
        case EphemerisKind::Gtop:
            return "Ephemeris: GTOP analytic mean elements of date, read as the J2000 ecliptic, dates as given";
        case EphemerisKind::Kernel:
            break;
    }
    return "Ephemeris: " + p.name + " (JPL SPK, " + date_words(p.first_jd) + " to " + date_words(p.last_jd) +
           " TDB), dates UTC, read at TDB" +
           (p.earth_from_barycentre ? std::string("; ") + kEarthFromBarycentreNote : "");
}

std::string ephemeris_warning() {
    const EphemerisProvenance& p = current().provenance;
    if (!p.earth_from_barycentre) return {};
    return p.file +
           ": the kernel has no Earth (NAIF 399), so the Earth is the Earth-Moon barycentre (NAIF 3), "
           "some 4,700 km from the Earth's centre";
}

bool ephemeris_has_planet(int planet) {
    const Selection& s = current();
    // The mean elements answer true even for negative numbers, so this test has to stay ahead of
    // the range check.
    if (planet == 0 || s.kind == EphemerisKind::Mean) return true;
    if (planet < 0 || planet >= NBODY) return false;
    if (s.kind == EphemerisKind::Erfa) return erfa_has_planet(planet);
    if (s.kind == EphemerisKind::Gtop) return planet <= kGtopPlanets;
    return s.naif[planet] != 0;
}

void require_ephemeris_planet(int planet, const std::string& where, const std::string& what) {
    if (ephemeris_has_planet(planet)) return;
    const Selection& s = current();
    throw InputError((where.empty() ? std::string() : where + ": ") + what + " = " + std::to_string(planet) +
                     (planet_name(planet).empty() ? std::string() : " (" + planet_name(planet) + ")") +
                     " is not in the ephemeris " + s.provenance.name + ", which gives planets " + s.provenance.planets);
}

std::shared_ptr<const SpkKernel> selected_kernel() {
    // Locked because it copies the owning pointer. The caller's share keeps the kernel alive even
    // after another selection replaces it.
    std::lock_guard lock(g_selection_mutex);
    return g_selection ? g_selection->kernel : nullptr;
}

// Each error path ends in a function that does not return, so the code after a check may rely on
// it. The mean selection has no kernel and only zeros in naif, and is not served here.
void detail::accurate_planet_state(double state[6], double jd, int planet) {
    const Selection& s = current();
    if (planet < 1 || planet >= NBODY) absent(s, planet);
    if (s.kind == EphemerisKind::Gtop) {
        if (planet > kGtopPlanets) absent(s, planet);
        // Written as a negated conjunction so that a NaN date fails it too. Once it passes, planet
        // and date are both valid for gtop_planet_state, whose result is therefore not tested.
        if (!(jd >= s.first_jd[planet] && jd <= s.last_jd[planet])) outside(s, jd, jd, planet);
        // The benchmarks' frame is taken as standard coordinates as it is.
        gtop_planet_state(planet, jd - kGtopMjd2000Jd, state, state + 3);
        return;
    }
    // Both are read at the TDB instant of the UTC date, kept in two parts
    // (the date and the offset) so that none of the offset is rounded away.
    const double offset = tdb_minus_utc(jd);  // s
    double eq[6];
    if (s.kind == EphemerisKind::Erfa) {
        if (!erfa_has_planet(planet)) absent(s, planet);
        // This rounded sum serves only the range check and the message. Near 2.45 million a double
        // of days steps by about 40 microseconds, so the series get the date and the offset
        // separately.
        const double tdb = jd + offset / 86400.0;
        if (!(tdb >= kErfaFirstJd && tdb <= kErfaLastJd)) outside(s, jd, tdb, planet);
        if (!erfa_heliocentric(eq, jd, offset / 86400.0, planet))
            ERROUT(" ASTROD: the ERFA series fail at JD " + shortest(jd) + " for " + planet_words(planet));
    } else {
        const int body = s.naif[planet];
        if (body == 0) absent(s, planet);
        // The kernel judges the date itself, since the stored span may hide a gap between
        // segments. The NotCovered and NoBody cases need no break, as outside() and absent() do
        // not return.
        switch (s.kernel->state(eq, body, kNaifSun, spk_seconds(jd) + offset)) {
            case SpkStatus::Ok:
                break;
            case SpkStatus::NotCovered:
                outside(s, jd, jd + offset / 86400.0, planet);
            case SpkStatus::NoBody:
                absent(s, planet);
            case SpkStatus::BadRecord:
                ERROUT(" ASTROD: the ephemeris " + s.provenance.name + " has a damaged record at JD " + shortest(jd) +
                       " for " + planet_words(planet));
        }
    }
    // Both frames are fixed, so position and velocity take the same rotation with no extra term.
    const EquatorBasis& b = equator_basis();
    to_standard(state, eq, b);
    to_standard(state + 3, eq + 3, b);
}

}  // namespace zelk
