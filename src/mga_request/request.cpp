/*
 * Turns the words of the command line into a checked MgaRequest, and that request into the problem
 * to solve. parse_mga_args hands each option to three parsers in turn, which check single values,
 * and checks combinations of options once all words are read. mga_problem then builds the problem
 * from a preset, a file or a sequence, where the checks that depend on the source are made. The
 * atlas axes and check_decision_vector come last, because they compare the request with the bounds
 * of the finished problem. A broken rule ends the work with an InputError that names the option.
 */
#include "mga_request/request.hpp"

#include <charconv>
#include <cmath>

#include "bodies/constants.hpp"
#include "bodies/gtop_elements.hpp"
#include "diag/errout.hpp"
#include "mga/presets.hpp"
#include "mga/problem_file.hpp"
#include "mga/sequence_problem.hpp"
#include "platform/text.hpp"
#include "porkchop/scan_spec.hpp"

namespace zelk {

// The defaults quoted here for --legs, --arrival-kind and --objective are applied by the value_or
// calls in sequence_request_problem, so the text and those calls must change together.
const char* const MGA_USAGE =
    "Usage: zelk mga --problem cassini1|cassini2|messenger [OPTIONS]\n"
    "       zelk mga --problem-file PATH [OPTIONS]\n"
    "       zelk mga --sequence BODY,BODY,... --launch START:END --tof A:B,... [OPTIONS]\n"
    "\n"
    "Designs a gravity-assist trajectory: searches the problem's decision vectors\n"
    "for the least objective with an archipelago of optimisers on every core\n"
    "(or evaluates one vector with --evaluate) and reports each event and leg.\n"
    "\n"
    "Problem:\n"
    "  --problem NAME       a benchmark problem of ESA's GTOP database, on its own\n"
    "                       ephemeris: cassini1, cassini2 or messenger\n"
    "  --problem-file PATH  a problem written in a file (docs/mga.md)\n"
    "  --sequence LIST      the bodies, by name (any case) or number, e.g.\n"
    "                       earth,venus,venus,earth,jupiter,saturn\n"
    "  --launch START:END   the launch window; dates 2005-04-30, 2005-04-30T12:00:00\n"
    "                       (UTC) or Julian dates\n"
    "  --tof A:B,...        the time of flight of each leg in days, A to B\n"
    "  --legs mga|1dsm      Lambert legs with powered flybys (mga, default), or one\n"
    "                       deep-space manoeuvre per leg with unpowered flybys\n"
    "  --max-c3 X           launch C3 at most X km^2/s^2\n"
    "  --dla MIN:MAX        launch asymptote declination, Earth equator of J2000, deg\n"
    "  --vinf A:B           launch V-infinity bounds in km/s (1dsm; default 0.5:6)\n"
    "  --parking-orbit R    count the launch as the delta-v from a circular orbit of\n"
    "                       radius R km (default: the launch V-infinity)\n"
    "  --arrival-kind K     flyby, rendezvous (default) or capture\n"
    "  --capture RP:E       the capture orbit: periapsis radius km and eccentricity\n"
    "  --objective O        dv (total delta-v, default), dv-no-launch, arrival-vinf,\n"
    "                       or tof (time of flight, with --dv-cap X km/s)\n"
    "  --ephemeris E        gtop (the benchmark's elements; the presets' default),\n"
    "                       mean (the sequences' default), erfa or an SPK kernel\n"
    "\n"
    "Optimiser:\n"
    "  --seed N             repeat a run: the same seed and --threads give the same\n"
    "                       islands (and with --evaluations the same result)\n"
    "  --time-limit S       stop after S seconds (default 60 without --evaluations)\n"
    "  --evaluations N      stop after about N evaluations\n"
    "  --threads N          islands and worker threads (default: one per core)\n"
    "  --evaluate X0,X1,... evaluate this decision vector instead of optimising\n"
    "\n"
    "Flyby atlas: --atlas --launch START:END:STEP --arrival START:END:STEP and outputs\n"
    "  writes, for every launch and arrival date of the grid, the least objective\n"
    "  over the flyby dates between them (a local optimisation per cell, started\n"
    "  from its neighbours' solutions; --seed seeds its random starts)\n"
    "\n"
    "Outputs: the report on standard output, and\n"
    "  --json PATH          the trajectory as a JSON document ('-': standard output)\n"
    "  --csv PATH           the events as CSV ('-': standard output)\n"
    "  --plot FILE          the trajectory over the planets' orbits, .png or .svg\n"
    "  --html FILE          the trajectory as an interactive page (offline)\n"
    "  With --atlas: --csv the cells, --json the summary, --plot the map of the\n"
    "  objective over launch and arrival dates, --html its interactive page.\n";

namespace {

// Accepts the text only when from_chars consumes all of it, so "12km", " 12" and "+12" are
// refused. The isfinite test is needed because from_chars also reads "inf" and "nan", which would
// slip through later range checks.
double number(std::string_view s, const std::string& what) {
    double v = 0.0;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, v);
    if (s.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        throw InputError(what + " '" + std::string(s) + "' is not a number");
    return v;
}

// Reading into an unsigned type makes from_chars refuse a minus sign, and a value above
// 18446744073709551615 comes back as an error instead of wrapping. `rule` completes the sentence
// "is not ...".
std::uint64_t whole(const std::string& s, const std::string& option, const char* rule) {
    std::uint64_t n = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw InputError(option + " '" + s + "' is not " + rule);
    return n;
}

// Empty fields are kept: "a,,b" gives three strings and an empty text gives one empty string.
// Callers rely on this to report a missing value instead of silently shifting the ones after it.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t k = s.find(sep, start);
        out.push_back(s.substr(start, k == std::string::npos ? std::string::npos : k - start));
        if (k == std::string::npos) return out;
        start = k + 1;
    }
}

// "A:B" with A < B (or A <= B when equal ends are allowed).
std::array<double, 2> interval(const std::string& text, const std::string& option, bool positive) {
    const std::vector<std::string> p = split(text, ':');
    if (p.size() != 2) throw InputError(option + " '" + text + "': expected A:B");
    const std::array<double, 2> b{number(p[0], option + " A"), number(p[1], option + " B")};
    // Equal ends such as 5:5 fail here whatever `positive` is. Since A is below B from this point
    // on, testing A alone is enough to show that both ends are positive.
    if (!(b[0] < b[1])) throw InputError(option + " '" + text + "': A must be less than B");
    if (positive && !(b[0] > 0.0)) throw InputError(option + " '" + text + "': A must be positive");
    return b;
}

// The options that name what is flown (a run or an atlas): the problem,
// dates, legs, arrival and objective; false for another option.
bool parse_trajectory_option(MgaRequest& r, const std::string& name, const std::string& v) {
    if (name == "--atlas") r.atlas = true;
    else if (name == "--problem") r.problem = v;
    else if (name == "--problem-file") r.problem_file = v;
    else if (name == "--sequence") r.sequence = split(v, ',');
    else if (name == "--launch") {
        const PorkchopRange range = parse_porkchop_range(v);
        r.launch = std::array<double, 2>{range.start, range.end};
        if (!(range.end > range.start)) throw InputError("--launch '" + v + "': END must be after START");
        // The step is stored for an ordinary run too, but it is atlas_launch_axis that uses it.
        r.launch_step = range.step;
    } else if (name == "--arrival") {
        const PorkchopRange range = parse_porkchop_range(v);
        r.arrival_dates = std::array<double, 2>{range.start, range.end};
        r.arrival_step = range.step;
    } else if (name == "--tof") {
        // Clearing first makes a repeated --tof replace the earlier list, as a repeat does for the
        // other options, instead of adding legs to it.
        r.tof.clear();
        for (const std::string& leg : split(v, ',')) r.tof.push_back(interval(leg, "--tof", true));
    } else if (name == "--legs") {
        if (v == "mga") r.legs = mga::LegKind::Lambert;
        else if (v == "1dsm") r.legs = mga::LegKind::Dsm;
        else throw InputError("--legs '" + v + "': expected mga or 1dsm");
    } else if (name == "--arrival-kind") {
        if (v == "flyby") r.arrival = mga::Arrival::Kind::Flyby;
        else if (v == "rendezvous") r.arrival = mga::Arrival::Kind::Rendezvous;
        else if (v == "capture") r.arrival = mga::Arrival::Kind::Capture;
        else throw InputError("--arrival-kind '" + v + "': expected flyby, rendezvous or capture");
    } else if (name == "--capture") {
        const std::vector<std::string> p = split(v, ':');
        if (p.size() != 2) throw InputError("--capture '" + v + "': expected RP_KM:E");
        r.capture = std::array<double, 2>{number(p[0], "--capture RP_KM"), number(p[1], "--capture E")};
        if (!((*r.capture)[0] > 0.0)) throw InputError("--capture '" + v + "': the periapsis radius must be positive");
        // An eccentricity of 0 is a circular orbit; 1 and above are refused because the orbit
        // would no longer be closed.
        if (!((*r.capture)[1] >= 0.0 && (*r.capture)[1] < 1.0))
            throw InputError("--capture '" + v + "': the eccentricity must be at least 0 and less than 1");
    } else if (name == "--objective") {
        if (v == "dv") r.objective = mga::Objective::TotalDv;
        else if (v == "dv-no-launch") r.objective = mga::Objective::TotalDvNoLaunch;
        else if (v == "arrival-vinf") r.objective = mga::Objective::ArrivalVinf;
        else if (v == "tof") r.objective = mga::Objective::TimeOfFlight;
        else throw InputError("--objective '" + v + "': expected dv, dv-no-launch, arrival-vinf or tof");
    } else {
        // False means only that the name is not known here, so parse_option goes on to the next
        // parser; a known name with a bad value throws instead.
        return false;
    }
    return true;
}

// The bounds on the departure and the manoeuvres.
bool parse_bounds_option(MgaRequest& r, const std::string& name, const std::string& v) {
    if (name == "--max-c3") {
        r.max_c3 = number(v, "--max-c3");
        if (!(*r.max_c3 > 0.0)) throw InputError("--max-c3 '" + v + "': the cap must be positive");
    } else if (name == "--dla") {
        r.dla = interval(v, "--dla", false);
        // interval has already ensured MIN < MAX, so one test at each outer end keeps both
        // declinations in range.
        if ((*r.dla)[0] < -90.0 || (*r.dla)[1] > 90.0)
            throw InputError("--dla '" + v + "': declinations lie in -90 to 90 degrees");
    } else if (name == "--vinf") {
        r.vinf = interval(v, "--vinf", false);
        if ((*r.vinf)[0] < 0.0) throw InputError("--vinf '" + v + "': V-infinity cannot be negative");
    } else if (name == "--parking-orbit") {
        r.parking_orbit = number(v, "--parking-orbit");
        if (!(*r.parking_orbit > 0.0)) throw InputError("--parking-orbit '" + v + "': the radius must be positive");
    } else if (name == "--dv-cap") {
        r.dv_cap = number(v, "--dv-cap");
        if (!(*r.dv_cap > 0.0)) throw InputError("--dv-cap '" + v + "': the cap must be positive");
    } else {
        return false;
    }
    return true;
}

// The run's settings and outputs.
bool parse_run_option(MgaRequest& r, const std::string& name, const std::string& v) {
    if (name == "--ephemeris") {
        if (v.empty()) throw InputError("--ephemeris needs gtop, mean, erfa or the path of an SPK kernel");
        r.ephemeris = v;
    } else if (name == "--seed") {
        r.seed = whole(v, name, "a whole number from 0 to 18446744073709551615");
    } else if (name == "--time-limit") {
        r.time_limit = number(v, "--time-limit");
        if (!(r.time_limit > 0.0))
            throw InputError("--time-limit '" + v + "': the limit must be a positive number of seconds");
    } else if (name == "--evaluations") {
        r.evaluations = whole(v, name, "a positive whole number");
        // Zero is how the request marks "no evaluation limit given", so a typed 0 has to be
        // refused or it would pass for an absent option. --time-limit follows the same rule.
        if (r.evaluations == 0) throw InputError("--evaluations '" + v + "' is not a positive whole number");
    } else if (name == "--threads") {
        const std::uint64_t n = whole(v, name, "a number of threads from 1 to 4096");
        // The range is tested on the 64-bit value, before the cast to int, so a huge number cannot
        // narrow into an acceptable one.
        if (n < 1 || n > 4096) throw InputError("--threads '" + v + "' is not a number of threads from 1 to 4096");
        r.threads = static_cast<int>(n);
    } else if (name == "--evaluate") {
        std::vector<double> x;
        const std::vector<std::string> p = split(v, ',');
        // Trimming allows a quoted list such as "1, 2, 3", since number refuses blanks. The index
        // in the message counts from 0, as in check_decision_vector.
        for (std::size_t k = 0; k < p.size(); ++k)
            x.push_back(number(trim(p[k]), "--evaluate x[" + std::to_string(k) + "]"));
        r.evaluate = x;
    } else if (name == "--plot" || name == "--html") {
        // A picture or page has to go to a named file, so "-" is refused here although --json and
        // --csv take it as standard output.
        if (v.empty() || v == "-") throw InputError(name + " needs a file name");
        (name == "--plot" ? r.plot : r.html) = v;
    } else if (name == "--json" || name == "--csv") {
        if (v.empty()) throw InputError(name + " needs a file name (or - for standard output)");
        (name == "--json" ? r.json : r.csv) = v;
    } else {
        return false;
    }
    return true;
}

// The three parsers share no option name, so the order of the calls does not affect the result;
// the first to return true ends the chain.
void parse_option(MgaRequest& r, const std::string& name, const std::string& v) {
    if (!parse_trajectory_option(r, name, v) && !parse_bounds_option(r, name, v) && !parse_run_option(r, name, v))
        throw InputError("unknown option '" + name + "'");
}

}  // namespace

// Rules that involve several options wait until the loop has ended, so the order in which the
// options are typed does not matter.
MgaRequest parse_mga_args(const std::vector<std::string>& args) {
    MgaRequest r;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a == "--help" || a == "-h") {
            // Parsing goes on after --help, so a malformed word elsewhere still throws. What help
            // skips is the set of combination checks after the loop, which lets "zelk mga --help"
            // work without a problem.
            r.help = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) throw InputError("unexpected argument '" + a + "' (zelk mga takes options only)");
        std::string name = a, value;
        // This switch takes no value and must be caught before the value lookup; otherwise
        // "--atlas --launch ..." would be refused for lacking one.
        if (a == "--atlas") {
            r.atlas = true;
            continue;
        }
        // Only the first "=" separates name from value, so "--csv=a=b.csv" names the file a=b.csv.
        // This form also allows a value that begins with "--", which the two-word form refuses.
        if (const auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        } else {
            // A value may start with '-' (a negative date or vector) but not "--".
            if (k + 1 >= args.size() || args[k + 1].rfind("--", 0) == 0)
                throw InputError("option " + name + " needs a value");
            // Advancing k consumes the value, so the loop does not read it again as an option.
            value = args[++k];
        }
        parse_option(r, name, value);
    }
    if (r.help) return r;
    // Each test adds 0 or 1. An empty --problem counts as not given, but an empty --sequence
    // counts as given, because split returns one empty string; sequence_body then reports the
    // empty body.
    const int sources = !r.problem.empty() + !r.problem_file.empty() + !r.sequence.empty();
    if (sources == 0) throw InputError("no problem given: use --problem, --problem-file or --sequence");
    if (sources > 1) throw InputError("give only one of --problem, --problem-file and --sequence");
    if (r.atlas) {
        // atlas_launch_axis and atlas_arrival_axis dereference these two optionals without a test
        // of their own, so this check is what makes those calls valid.
        if (!r.launch || !r.arrival_dates)
            throw InputError("--atlas needs --launch START:END:STEP and --arrival START:END:STEP");
        if (r.evaluate) throw InputError("--evaluate and --atlas cannot be combined");
        if (r.csv.empty() && r.json.empty() && r.plot.empty() && r.html.empty())
            throw InputError(
                "--atlas needs an output: --csv PATH (its cells), --json PATH (its summary), --plot or --html");
    } else if (r.arrival_dates) {
        throw InputError("--arrival applies to --atlas");
    }
    // The seed is an optional, so even --seed 0 is noticed here, while the two limits count as
    // given when above zero. --threads is not among the refused options.
    if (r.evaluate && (r.seed || r.time_limit > 0.0 || r.evaluations > 0))
        throw InputError("--evaluate evaluates one vector: --seed, --time-limit and --evaluations do not apply");
    return r;
}

namespace {

// The options that describe a sequence, refused with a preset or a file.
void refuse_sequence_options(const MgaRequest& r, const std::string& source) {
    auto refuse = [&](bool given, const char* option) {
        if (given) throw InputError(std::string(option) + " applies to --sequence, not to " + source);
    };
    // With --atlas, --launch gives the dates of the grid instead of a sequence's window, so it is
    // allowed beside a preset or a file. --ephemeris is left out of this list because
    // set_ephemeris applies it to those sources.
    refuse(r.launch.has_value() && !r.atlas, "--launch");
    refuse(!r.tof.empty(), "--tof");
    refuse(r.legs.has_value(), "--legs");
    refuse(r.max_c3.has_value(), "--max-c3");
    refuse(r.dla.has_value(), "--dla");
    refuse(r.vinf.has_value(), "--vinf");
    refuse(r.parking_orbit.has_value(), "--parking-orbit");
    refuse(r.arrival.has_value(), "--arrival-kind");
    refuse(r.capture.has_value(), "--capture");
    refuse(r.objective.has_value(), "--objective");
    refuse(r.dv_cap.has_value(), "--dv-cap");
}

// A word that is entirely an integer is looked up by number, and anything else by name, so "3"
// goes to the table but "3x" is tried as a name. Messages count bodies from 1.
mga::Body sequence_body(const std::string& word, std::size_t k) {
    const std::string where = "--sequence body " + std::to_string(k + 1);
    const std::string_view w = trim(word);
    if (w.empty()) throw InputError(where + " is empty");
    int n = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), n);
    if (r.ec == std::errc() && r.ptr == w.data() + w.size()) return mga::body_from_table(n, where);
    return mga::body_by_name(std::string(w), where);
}

// The ephemeris kind and the Sun's gravitational parameter are changed together, so that the
// conics and the body positions rest on matching constants. An empty choice leaves both as the
// preset or file set them. Any word but gtop means the ephemeris the caller has already selected.
void set_ephemeris(mga::Problem& p, const std::string& choice) {
    if (choice.empty()) return;
    if (choice == "gtop") {
        p.ephemeris.kind = mga::Ephemeris::Kind::Gtop;
        p.mu_sun = kGtopMuSun;
    } else {
        p.ephemeris.kind = mga::Ephemeris::Kind::Selected;
        PSCONS(p.mu_sun, "gm", 0, 0);
    }
}

mga::Problem sequence_request_problem(const MgaRequest& r) {
    mga::SequenceRequest s;
    for (std::size_t k = 0; k < r.sequence.size(); ++k) s.bodies.push_back(sequence_body(r.sequence[k], k));
    // Calling front() is valid because mga_problem comes here only with a non-empty sequence. The
    // bodies are resolved first, so an unknown body is reported before a sequence that is too
    // short.
    if (s.bodies.size() < 2)
        throw InputError("--sequence '" + r.sequence.front() + "': a sequence needs at least two bodies");
    if (!r.launch) throw InputError("--sequence needs --launch START:END");
    // Julian dates become MJD2000, days from 2000-01-01 00:00: 2005-04-30 is 2453490.5, which
    // gives 1946.
    s.launch = {(*r.launch)[0] - 2451544.5, (*r.launch)[1] - 2451544.5};
    // There is one leg between neighbouring bodies, so earth,venus,jupiter needs two A:B pairs.
    if (r.tof.size() != s.bodies.size() - 1)
        throw InputError("--tof has " + std::to_string(r.tof.size()) + " times of flight, but the sequence has " +
                         std::to_string(s.bodies.size() - 1) + " legs");
    s.tof.assign(r.tof.begin(), r.tof.end());
    s.legs = r.legs.value_or(mga::LegKind::Lambert);
    if (r.vinf) {
        if (s.legs != mga::LegKind::Dsm) throw InputError("--vinf applies to --legs 1dsm");
        s.vinf = *r.vinf;
    }
    // The bounds below are copied only when given; otherwise the defaults of SequenceRequest
    // stand.
    if (r.max_c3) s.departure.max_c3 = *r.max_c3;
    if (r.dla) {
        s.departure.dla_min = (*r.dla)[0];
        s.departure.dla_max = (*r.dla)[1];
    }
    if (r.parking_orbit) {
        s.departure.kind = mga::Departure::Kind::ParkingOrbit;
        s.departure.parking_radius = *r.parking_orbit;
    }
    s.arrival.kind = r.arrival.value_or(mga::Arrival::Kind::Rendezvous);
    // The capture orbit and the capture arrival require each other: either one alone is refused,
    // so an orbit that would have no effect is not silently dropped.
    if (r.capture && s.arrival.kind != mga::Arrival::Kind::Capture)
        throw InputError("--capture needs --arrival-kind capture");
    if (s.arrival.kind == mga::Arrival::Kind::Capture) {
        if (!r.capture) throw InputError("--arrival-kind capture needs --capture RP_KM:E");
        s.arrival.rp = (*r.capture)[0];
        s.arrival.e = (*r.capture)[1];
    }
    s.objective = r.objective.value_or(mga::Objective::TotalDv);
    // The cap and the time-of-flight objective are also tied both ways, here and just below.
    if (r.dv_cap && s.objective != mga::Objective::TimeOfFlight)
        throw InputError("--dv-cap applies to --objective tof");
    if (r.dv_cap) s.dv_cap = *r.dv_cap;
    if (s.objective == mga::Objective::TimeOfFlight && !r.dv_cap)
        throw InputError("--objective tof needs --dv-cap X (km/s)");
    // Unlike set_ephemeris, a sequence has no earlier choice to keep, so an empty --ephemeris
    // means the selected one. For gtop both the kind and mu_sun are overwritten.
    s.ephemeris.kind = mga::Ephemeris::Kind::Selected;
    PSCONS(s.mu_sun, "gm", 0, 0);
    if (r.ephemeris == "gtop") {
        s.ephemeris.kind = mga::Ephemeris::Kind::Gtop;
        s.mu_sun = kGtopMuSun;
    }
    return mga::sequence_problem(s);
}

}  // namespace

// Relies on parse_mga_args having left exactly one source: when there is neither a sequence nor a
// preset name, the problem file is read without a further test. A sequence returns early because
// it sets its own ephemeris.
mga::Problem mga_problem(const MgaRequest& r) {
    if (!r.sequence.empty()) return sequence_request_problem(r);
    mga::Problem p;
    if (!r.problem.empty()) {
        refuse_sequence_options(r, "--problem");
        p = mga::preset(r.problem);
    } else {
        refuse_sequence_options(r, "--problem-file");
        p = mga::read_problem_file(r.problem_file);
    }
    set_ephemeris(p, r.ephemeris);
    return p;
}

mga::AtlasAxis atlas_launch_axis(const MgaRequest& r, const mga::Problem& p) {
    const double first = (*r.launch)[0], end = (*r.launch)[1];
    // The small tolerances keep a last date that rounding would lose: a span of 0.3 at step 0.1
    // divides to just under 3, yet must give 4 dates. A step that does not fit stops short, so 10
    // days at step 3 gives 4 dates, the last on day 9.
    const int count = static_cast<int>(std::floor((end - first) / r.launch_step * (1.0 + 1e-12) + 1e-9)) + 1;
    const mga::AtlasAxis a{first - 2451544.5, r.launch_step, count};
    const double last = a.at(a.count - 1);
    // The last grid date is compared, not END, because the grid may stop before END. Component 0
    // of the bounds is the launch date t0, in MJD2000 like the axis.
    if (a.first < p.lower[0] || last > p.upper[0])
        throw InputError("--launch: the atlas's launch dates (MJD2000 " + shortest(a.first) + " to " + shortest(last) +
                         ") must lie within the problem's t0 bounds [" + shortest(p.lower[0]) + ", " +
                         shortest(p.upper[0]) + "]");
    return a;
}

mga::AtlasAxis atlas_arrival_axis(const MgaRequest& r) {
    const double first = (*r.arrival_dates)[0], last = (*r.arrival_dates)[1];
    // The count follows the same rule as the launch axis; equal first and last dates give a single
    // arrival.
    const int count = static_cast<int>(std::floor((last - first) / r.arrival_step * (1.0 + 1e-12) + 1e-9)) + 1;
    return mga::AtlasAxis{first - 2451544.5, r.arrival_step, count};
}

void check_decision_vector(const mga::Problem& p, const std::vector<double>& x, const std::string& option) {
    const std::vector<std::string> names = mga::variable_names(p);
    // The length has to be settled first, because the loop uses the index of x to read the bounds
    // and the names.
    if (x.size() != p.dimension())
        throw InputError(option + ": " + std::to_string(x.size()) + " values given, but the problem has " +
                         std::to_string(p.dimension()) + " variables");
    for (std::size_t k = 0; k < x.size(); ++k)
        if (!(x[k] >= p.lower[k] && x[k] <= p.upper[k]))
            throw InputError(option + ": x[" + std::to_string(k) + "] (" + names[k] + ") = " + shortest(x[k]) +
                             " is outside its bounds [" + shortest(p.lower[k]) + ", " + shortest(p.upper[k]) + "]");
}

}  // namespace zelk
