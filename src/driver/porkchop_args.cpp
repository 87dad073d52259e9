/*
 * Turns the words after "porkchop" into a PorkchopRequest, or throws InputError with a message
 * that names the offending option. parse_porkchop_args walks the words once, sending options to
 * parse_option and keeping a single other word as the data file. parse_option fetches a value
 * through option_value, converts it and stores it, so a repeated option simply replaces the
 * earlier value. Rules that involve several options wait until all words are read, which lets
 * options come in any order.
 */
#include "driver/porkchop_args.hpp"

#include <charconv>
#include <cstdint>

#include "diag/errout.hpp"

namespace zelk {

// The limits in this text are written by hand. The bound on --revs in particular is checked
// against ATLAS_MAX_REVS, so a change to that constant must be repeated here, as must a new option
// in parse_option.
const char* const PORKCHOP_USAGE =
    "Usage: zelk porkchop FILE [--launch START:END:STEP] [--arrival START:END:STEP]\n"
    "       zelk porkchop --from BODY --to BODY --launch START:END:STEP --arrival START:END:STEP\n"
    "                          [--csv PATH] [--plot PATH] [--html PATH] [--threads N]\n"
    "                          [--optimise [launch|arrival|total]] [--nrev N]\n"
    "                          [--ephemeris mean|erfa|gtop|PATH] [--exact]\n"
    "                          [--revs N] [--max-c3 X] [--dla MIN:MAX] [--max-arrival-vinf X]\n"
    "                          [--tof MIN:MAX] [--objective launch|arrival|total]\n"
    "                          [--layer K:B] [--ridge DEG] [--period PATH] [--json PATH]\n"
    "                          [--fill | --no-fill]\n"
    "\n"
    "Scans launch and arrival dates around the first guess of the data file FILE\n"
    "and writes launch C3, arrival V-infinity and the launch asymptote of every\n"
    "pair of dates as CSV (--csv PATH, '-' for standard output), as a contour\n"
    "plot (--plot PATH, .svg or .png) and as an interactive page that works\n"
    "offline (--html PATH). Without --csv, --plot and --html the CSV goes to\n"
    "standard output. Instead of FILE, --from and --to name the bodies (Earth,\n"
    "mars, 4, or a body of ./j2000data); --launch and --arrival are then needed.\n"
    "\n"
    "  --launch, --arrival  dates START to END in steps of STEP days; dates are\n"
    "                       2005-04-30, 2005-04-30T12:00[:00], '2005-04-30 12:00'\n"
    "                       (UTC) or Julian dates (2453490.5). Default: 60 days\n"
    "                       either side of the first guess, one-day steps.\n"
    "  --threads N          worker threads (default: one per core)\n"
    "  --optimise [O]       also run the date search and mark its optimum: from\n"
    "                       the grid's best cell, minimising launch V-infinity\n"
    "                       (launch), arrival V-infinity (arrival) or their sum\n"
    "                       (total); default: IOPT of FILE, or --objective\n"
    "                       without a file. With constraints it keeps to them.\n"
    "  --nrev N             revolutions of the transfer without FILE (default 0)\n"
    "  --ephemeris E        the planet ephemeris: mean (default, built-in mean\n"
    "                       elements), erfa (ERFA planetary theories), gtop (the\n"
    "                       GTOP benchmarks' analytic elements) or the path of a\n"
    "                       JPL SPK kernel (.bsp), read at the TDB instants of the\n"
    "                       UTC dates\n"
    "  --exact              evaluate every cell as the date search does, to the\n"
    "                       last bit (slower; by default the grid solver, which\n"
    "                       agrees to about 1e-12)\n"
    "  --fill, --no-fill    the plot's launch C3 as filled bands with a colour bar,\n"
    "                       or as lines only (default: filled on an atlas, lines\n"
    "                       on a plain scan)\n"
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

// Gives the word by which a user knows a field, for use in messages. The switch has no default
// label, so compilers can warn when a new ScanField is not handled.
std::string option_word(ScanField field) {
    switch (field) {
        case ScanField::None: return "the grid";
        case ScanField::Launch: return "--launch";
        case ScanField::Arrival: return "--arrival";
        case ScanField::Departure: return "IP(1)";  // --from names the body itself
        case ScanField::Destination: return "IP(2)";
        case ScanField::Revs: return "--revs";
        case ScanField::MaxC3: return "--max-c3";
        case ScanField::Dla: return "--dla";
        case ScanField::MaxArrivalVinf: return "--max-arrival-vinf";
        case ScanField::Tof: return "--tof";
        case ScanField::Ridge: return "--ridge";
        case ScanField::Layer: return "--layer";
        case ScanField::Optimise: return "--optimise";
    }
    // Reached only by a value that is none of the enumerators.
    return "the grid";
}

namespace {

// Reads the whole of s as a decimal int. The argument what completes the sentence "... is not
// ...", so it needs its own article, as in "a number of revolutions from -99 to 99".
int to_int(const std::string& s, const std::string& option, const char* what) {
    int n = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), n);
    // from_chars stops at the first character it can't use, so the end pointer must be compared
    // too: "12x" would otherwise pass as 12. A value too large for int sets ec, and a leading
    // space or plus sign is refused, while a minus sign is accepted.
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
        throw InputError(option + " '" + s + "' is not " + what);
    return n;
}

const std::string& option_value(const std::vector<std::string>& args, std::size_t& k, const std::string& name,
                                const std::string* inline_value, std::string& storage) {
    // A value after "=" is taken as it is, even if empty or starting with "--", and k stays where
    // it is.
    if (inline_value) return *inline_value;
    // No value of these options starts with "--": that is the next option.
    if (k + 1 >= args.size() || args[k + 1].rfind("--", 0) == 0) throw InputError("option " + name + " needs a value");
    // Moving k makes the main loop skip the value. The returned reference points into the caller's
    // storage or inline value, so both must outlive its use.
    storage = args[++k];
    return storage;
}

int parse_threads(const std::string& v) {
    int n = 0;
    const auto res = std::from_chars(v.data(), v.data() + v.size(), n);
    // Both ends are included: "1" and "4096" pass, "0" and "4097" do not. An n left at 0 by a
    // failed conversion is refused as well.
    if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size() || n < 1 || n > 4096)
        throw InputError("--threads '" + v + "' is not a number of threads from 1 to 4096");
    return n;
}

AtlasLayer parse_layer(const std::string& v) {
    const std::size_t colon = v.find(':');
    // Only the first colon splits the text, so "1:2:3" leaves "2:3" for the branch, which to_int
    // then refuses.
    if (colon == std::string::npos) throw InputError("--layer '" + v + "': expected K:B");
    AtlasLayer layer;
    layer.revs = to_int(v.substr(0, colon), "--layer", "K:B with whole numbers");
    layer.branch = to_int(v.substr(colon + 1), "--layer", "K:B with whole numbers");
    // Zero revolutions have the single layer 0:0, and every higher count has branches 1 and 2. So
    // "2:1" is accepted, while "0:1", "3:0" and "-1:1" are refused.
    if (layer.revs < 0 || (layer.revs == 0 && layer.branch != 0) ||
        (layer.revs > 0 && layer.branch != 1 && layer.branch != 2))
        throw InputError("--layer '" + v + "': the layers are 0:0 and K:1, K:2 for K >= 1");
    return layer;
}

// A value these options need may not be empty.
void require_value(const PorkchopRequest& r, const std::string& name) {
    // Each test looks at the option just read, not at fields that were never set. An empty value
    // gets this far through "--csv=" or an empty quoted word.
    if (name == "--csv" && r.csv.empty()) throw InputError("--csv needs a file name");
    if (name == "--plot" && r.plot.empty()) throw InputError("--plot needs a file name");
    // The page also refuses "-", which the CSV accepts as standard output.
    if (name == "--html" && (r.html.empty() || r.html == "-")) throw InputError("--html needs a file name");
    if (name == "--period" && r.period.empty()) throw InputError("--period needs a file name");
    if (name == "--json" && r.json.empty()) throw InputError("--json needs a file name");
    if (name == "--from" && r.from.empty()) throw InputError("--from needs a body name or number");
    if (name == "--to" && r.to.empty()) throw InputError("--to needs a body name or number");
}

// One option at args[k] (k moves past its value) into the request.
void parse_option(PorkchopRequest& r, const std::vector<std::string>& args, std::size_t& k) {
    // This reference stays on the option's own word while k moves on, so the final "unknown
    // option" message quotes what was typed.
    const std::string& a = args[k];
    std::string name = a, inline_value;
    const std::string* iv = nullptr;
    // Splits at the first "=" only, so "--plot=a=b.svg" gives the name "--plot" and the value
    // "a=b.svg". Words with a single dash are not split.
    if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = a.substr(0, eq);
        inline_value = a.substr(eq + 1);
        // A null iv means that no "=" was given, which differs from an empty inline value. The
        // switches without a value test it, so "--exact=1" ends as an unknown option.
        iv = &inline_value;
    }
    // Declared at function level because option_value returns a reference to it, which the
    // branches below go on using.
    std::string storage;
    if (name == "--launch") r.launch = parse_porkchop_range(option_value(args, k, name, iv, storage));
    else if (name == "--arrival") r.arrival = parse_porkchop_range(option_value(args, k, name, iv, storage));
    else if (name == "--csv") r.csv = option_value(args, k, name, iv, storage);
    else if (name == "--plot") r.plot = option_value(args, k, name, iv, storage);
    else if (name == "--html") r.html = option_value(args, k, name, iv, storage);
    else if (name == "--ephemeris") {
        r.ephemeris = option_value(args, k, name, iv, storage);
        // Checked on the spot, since require_value has no test for this option.
        if (r.ephemeris.empty()) throw InputError("--ephemeris needs mean, erfa, gtop or the path of an SPK kernel");
    } else if (name == "--threads") {
        r.threads = parse_threads(option_value(args, k, name, iv, storage));
    } else if (name == "--revs") {
        const std::string& v = option_value(args, k, name, iv, storage);
        // to_int checks that the text is a whole number, and validate_revs then checks its range.
        // The temporary message string lives until the full call ends, so its c_str() stays valid
        // inside to_int.
        r.revs = to_int(v, name, ("a number of revolutions from 0 to " + std::to_string(ATLAS_MAX_REVS)).c_str());
        in_words([&] { validate_revs(r.revs); });
    } else if (name == "--max-c3") {
        r.constraints.max_c3 = parse_number(option_value(args, k, name, iv, storage), "--max-c3");
    } else if (name == "--max-arrival-vinf") {
        r.constraints.max_arrival_vinf =
            parse_number(option_value(args, k, name, iv, storage), "--max-arrival-vinf");
    } else if (name == "--dla") {
        // A lower bound may be negative, as in "--dla -30:30": option_value turns away only words
        // that begin with two dashes.
        r.constraints.dla = parse_bounds(option_value(args, k, name, iv, storage), name);
    } else if (name == "--tof") {
        r.constraints.tof = parse_bounds(option_value(args, k, name, iv, storage), name);
    } else if (name == "--ridge") {
        r.ridge = parse_number(option_value(args, k, name, iv, storage), "--ridge");
        in_words([&] { validate_ridge(*r.ridge); });
    } else if (name == "--layer") {
        r.layer = parse_layer(option_value(args, k, name, iv, storage));
    } else if (name == "--objective") {
        r.objective = parse_objective(option_value(args, k, name, iv, storage), name);
    } else if (name == "--period") r.period = option_value(args, k, name, iv, storage);
    else if (name == "--json") r.json = option_value(args, k, name, iv, storage);
    else if (name == "--optimise" || name == "--optimize") {
        r.optimise = true;
        // The objective is optional: the next word only when it is one.
        const bool next_is_objective =
            !iv && k + 1 < args.size() &&
            (args[k + 1] == "launch" || args[k + 1] == "arrival" || args[k + 1] == "total");
        // "--optimise total" consumes the next word, whereas "--optimise run.dat" leaves it to be
        // read as the data file. With no objective given, optimise_by stays as it was. An inline
        // value always goes to parse_objective, which gets the chance to refuse it.
        if (iv || next_is_objective) r.optimise_by = parse_objective(iv ? *iv : args[++k], name);
    } else if (name == "--from") r.from = option_value(args, k, name, iv, storage);
    else if (name == "--to") r.to = option_value(args, k, name, iv, storage);
    else if (name == "--nrev") {
        const std::string& v = option_value(args, k, name, iv, storage);
        r.nrev = to_int(v, name, "a number of revolutions from -99 to 99");
        // The message quotes v, which still refers to the inline value or to storage. Negative
        // counts are allowed here, unlike in a --layer.
        if (*r.nrev < -99 || *r.nrev > 99) throw InputError("--nrev '" + v + "' is not a number of revolutions from -99 to 99");
    }
    else if (name == "--exact" && !iv) r.exact = true;
    else if (name == "--fill" && !iv) r.fill = true;
    else if (name == "--no-fill" && !iv) r.fill = false;
    else throw InputError("unknown option '" + a + "'");
    // Runs after the value is stored, because it examines the request's fields and not the raw
    // word.
    require_value(r, name);
}

// The options that go together, or not, once all are read.
void check_combinations(const PorkchopRequest& r) {
    // True if either body is given, so that the second test can catch one without the other.
    const bool bodies = !r.from.empty() || !r.to.empty();
    // This comes first, so a data file together with just one body is reported as a conflict and
    // not as a missing body.
    if (bodies && !r.file.empty())
        throw InputError("--from and --to replace the data file '" + r.file + "': give one or the other");
    if (bodies && (r.from.empty() || r.to.empty()))
        throw InputError(r.from.empty() ? "--to needs --from (the departure body)" : "--from needs --to (the destination body)");
    // With a data file the count comes from its NREV, so a second source is refused.
    if (r.nrev && r.file.size()) throw InputError("--nrev is for --from and --to; the data file '" + r.file + "' gives NREV");
    // Both date ranges are needed because no first guess exists to centre a default on. If both
    // are missing, --launch is named first. A request for help is exempt from this test, but not
    // from the ones above.
    if (bodies && !r.help && (!r.launch || !r.arrival))
        throw InputError(std::string(r.launch ? "--arrival" : "--launch") +
                         " START:END:STEP is needed with --from and --to (there is no data file's first guess)");
}

}  // namespace

PorkchopRequest parse_porkchop_args(const std::vector<std::string>& args) {
    PorkchopRequest r;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        // The loop goes on after --help, so a bad option later on the line is still reported as an
        // error.
        if (a == "--help" || a == "-h") {
            r.help = true;
            continue;
        }
        // A lone "-" is one character long and so falls through to be kept as the file name.
        if (a.size() > 1 && a[0] == '-' && a != "-") {
            parse_option(r, args, k);
            continue;
        }
        // Just one word may be the data file; the message quotes both so that a stray word,
        // perhaps an unquoted date with a space, can be spotted.
        if (!r.file.empty()) throw InputError("more than one data file given ('" + r.file + "' and '" + a + "')");
        r.file = a;
    }
    // Done once after the loop, on the final values, so a constraint that a later option replaced
    // is not judged.
    in_words([&] { validate_constraints(r.constraints); });
    check_combinations(r);
    return r;
}

}  // namespace zelk
