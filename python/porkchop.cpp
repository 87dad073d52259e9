/*
 * Turns the Python arguments of a porkchop scan into the command line's words and ranges, runs the
 * scan without the GIL, and hands the filled Porkchop to Python. Everything that can be refused is
 * checked first, while the GIL is held, because a started scan runs to its end. One layer goes
 * through plain_scan, which computes the dates' planet states on a second thread beside the cells;
 * several layers go through atlas_scan. Both run inside one EphemerisUse, so cells, states and the
 * ephemeris record come from the same selection.
 */
#include "porkchop.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bodies/constants.hpp"
#include "bodies/constants_file.hpp"
#include "convert.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "driver/porkchop_args.hpp"
#include "ephemeris.hpp"
#include "platform/text.hpp"
#include "porkchop_result.hpp"

namespace zelk::python {
namespace {

// A range as the command line's START:END:STEP text: a string is taken as
// it is; a tuple (start, end) or (start, end, step) has its dates in any
// date form (each as its shortest Julian date, which reads back as the same
// double) and the step in days or as a timedelta.
PorkchopRange range_of(py::handle range, const char* what) {
    if (py::isinstance<py::str>(range)) {
        LibraryScope scope;
        return parse_porkchop_range(range.cast<std::string>());
    }
    // The length is read only once the value is known to be a tuple or list, so a number or None
    // gets this message and not one about a missing len().
    if (!(py::isinstance<py::tuple>(range) || py::isinstance<py::list>(range)) ||
        (py::len(range) != 2 && py::len(range) != 3))
        throw py::type_error(std::string(what) + " must be (start, end), (start, end, step) or 'START:END:STEP'");
    const py::sequence parts = py::reinterpret_borrow<py::sequence>(range);
    std::string text;
    // A str date is copied as written and left to the range parser; other forms become Julian
    // dates. Building text and parsing it keeps a single set of range rules for both ways of
    // giving a range.
    for (std::size_t k = 0; k < 2; ++k) {
        if (k > 0) text.push_back(':');
        const py::object date = parts[k];
        if (py::isinstance<py::str>(date)) text += date.cast<std::string>();
        else append_shortest(text, julian_date(date));
    }
    if (py::len(range) == 3) {
        py::object step = parts[2];
        text.push_back(':');
        if (py::hasattr(step, "total_seconds")) {  // datetime.timedelta
            // A timedelta of 12 hours gives 43200 / 86400 = 0.5 days.
            append_shortest(text, step.attr("total_seconds")().cast<double>() / 86400.0);
        } else if (py::isinstance<py::str>(step)) {
            text += step.cast<std::string>();
        } else {
            if (PyBool_Check(step.ptr()) || !PyNumber_Check(step.ptr()))
                throw py::type_error(std::string(what) + ": the step must be a number of days or a timedelta");
            // Dividing by one day turns 36 hours into 1.5. Without it the cast below would lose
            // the unit and take the bare count for days.
            if (py::hasattr(step, "dtype") && step.attr("dtype").attr("kind").cast<std::string>() == "m")
                step = step / py::module_::import("numpy").attr("timedelta64")(1, "D");  // numpy.timedelta64
            append_shortest(text, step.cast<double>());
        }
    }
    LibraryScope scope;
    return parse_porkchop_range(text);
}

// The scan evaluates only planets: anything else is refused before the work,
// as the porkchop command refuses it.
void check_planet(std::int32_t planet, const char* what) {
    // PLCON stands outside the try block on purpose: a Fatal from the constants must reach the
    // caller, while a Fatal from the lookup below only means that there is no such body.
    LibraryScope scope;
    PLCON();  // a faulty constants file ends the call here, as zelk.Error
    // The lookup is made only for 1 to 12, so 0, the Sun, is refused here although planet_state
    // accepts it. Numbers 10 to 12 pass when the constants say that the body exists.
    bool exists = planet >= 1 && planet <= 12;
    if (exists) {
        try {
            double e = 0.0;
            PSCONS(e, "exist", 0, planet);
            exists = e != 0.0;
        } catch (const Fatal&) {
            exists = false;
        }
    }
    if (!exists)
        throw InputError(std::string(what) + " = " + std::to_string(planet) +
                         " is not a planet (1 Mercury to 9 Pluto)");
}

int thread_count(py::handle threads) {
    // 0 stands for the default of one thread per core and is reached only through None; an
    // explicit 0 falls under the range check and is refused.
    if (threads.is_none()) return 0;
    const std::int32_t n = int32_of(threads, "threads");
    if (n < 1 || n > 4096)
        throw InputError("threads = " + std::to_string(n) + " is not a number of threads from 1 to 4096");
    return n;
}

// The atlas arguments as the command line's words, so that they are checked
// by the command's own rules and refused with its texts.
std::string number_text(py::handle v, const char* what) {
    // A str is refused so that it cannot slip through as a ready-made word. The shortest text
    // reads back as the same double, so nothing is lost on the way to the parser.
    if (PyBool_Check(v.ptr()) || py::isinstance<py::str>(v) || !PyNumber_Check(v.ptr()))
        throw py::type_error(std::string(what) + " must be a number, not " + Py_TYPE(v.ptr())->tp_name);
    return shortest(v.cast<double>());
}

// (-28.5, 28.5) becomes "-28.5:28.5". A str goes on unchanged, and whether the lower bound is
// below the upper one is left to the parser.
std::string bounds_text(py::handle v, const char* what) {
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    if ((py::isinstance<py::tuple>(v) || py::isinstance<py::list>(v)) && py::len(v) == 2) {
        const py::sequence s = py::reinterpret_borrow<py::sequence>(v);
        return number_text(s[0], what) + ":" + number_text(s[1], what);
    }
    throw py::type_error(std::string(what) + " must be (min, max) or 'MIN:MAX', not " + shown(py::repr(v)));
}

// Accepts whatever has __index__, NumPy integers included, but no float, not even 2.0. The value
// goes on as text, so a huge integer is judged by the parser's range rule and does not overflow
// here.
std::string integer_text(py::handle v, const char* what) {
    if (PyBool_Check(v.ptr()) || !PyIndex_Check(v.ptr()))
        throw py::type_error(std::string(what) + " must be an integer, not " + Py_TYPE(v.ptr())->tp_name);
    return shown(py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr())));
}

// The handles own no references: they are valid only while the caller's arguments live, which
// covers the one call that uses them. porkchop fills the struct by position, so a change in the
// order of the members must be made there too.
struct AtlasArguments {
    py::handle revs, max_c3, dla, max_arrival_vinf, tof, objective, ridge;
};

// revs = 2 with max_c3 = 20.5 gives --revs 2 --max-c3 20.5 --objective launch. An option left at
// None is not written at all, so the parser's own default applies and is not repeated here.
PorkchopRequest atlas_request(const AtlasArguments& a) {
    std::vector<std::string> words{"--revs", integer_text(a.revs, "revs")};
    auto add = [&words](const char* option, std::string text) {
        words.emplace_back(option);
        words.push_back(std::move(text));
    };
    if (!a.max_c3.is_none()) add("--max-c3", number_text(a.max_c3, "max_c3"));
    if (!a.dla.is_none()) add("--dla", bounds_text(a.dla, "dla"));
    if (!a.max_arrival_vinf.is_none()) add("--max-arrival-vinf", number_text(a.max_arrival_vinf, "max_arrival_vinf"));
    if (!a.tof.is_none()) add("--tof", bounds_text(a.tof, "tof"));
    // Checked here because the cast to a string needs a str; which words are allowed is the
    // parser's decision.
    if (!py::isinstance<py::str>(a.objective))
        throw py::type_error("objective must be 'launch', 'arrival' or 'total', not " + shown(py::repr(a.objective)));
    add("--objective", a.objective.cast<std::string>());
    if (!a.ridge.is_none()) add("--ridge", number_text(a.ridge, "ridge"));
    LibraryScope scope;
    return parse_porkchop_args(words);
}

std::string body_name(int planet) {
    const std::string label = body_label(0, planet);
    // A body without a label still gets a readable title, such as "body 11".
    return label.empty() ? "body " + std::to_string(planet) : label;
}

// The scan's name, as the command's summary gives it.
std::string scan_title(const PorkchopAtlas& a, int revs) {
    std::string title = body_name(a.IP[0]) + " to " + body_name(a.IP[1]);
    // revs and nrev are never both set, as porkchop refuses that, so a positive revs alone decides
    // the wording.
    if (revs > 0) return title + ", 0 to " + std::to_string(revs) + " revolutions";
    if (a.nrev == 0) return title;
    if (a.nrev == 1) return title + ", 1 revolution";
    if (a.nrev > 1) return title + ", " + std::to_string(a.nrev) + " revolutions";
    // Only negative values arrive here. They keep their sign, since -1 and 1 ask for different
    // solutions of one revolution.
    return title + ", NREV " + std::to_string(a.nrev);
}

// A scan of one layer: the plain scan, its cells moved into the atlas, and
// the planet states of its dates kept for the angles. The states and the
// frames are taken while the scan runs, on a thread of their own, which
// leaves the caller's central body alone, as the scan's workers do.
void plain_scan(Porkchop& p, const PorkchopOptions& options) {
    PorkchopAtlas& a = p.atlas;
    // Both arrays get their full size before the thread starts, because it writes through their
    // data pointers; they must not be resized until it has been joined.
    p.launch_states.resize(static_cast<std::size_t>(a.launch.count));
    p.arrival_states.resize(static_cast<std::size_t>(a.arrival.count));
    std::exception_ptr failure;
    // The thread writes only the states, the frames and `failure`. This function touches none of
    // them before the join, so no lock is needed. It takes no EphemerisUse of its own: the
    // caller's covers it, since the thread is joined before that one ends.
    std::thread states([&] {
        try {
            trace_quiet_thread();
            QuietErrors quiet;
            date_states(p.launch_states.data(), a.launch, a.IP[0], 0, a.launch.count);
            date_states(p.arrival_states.data(), a.arrival, a.IP[1], 0, a.arrival.count);
            p.frames_ok = try_grid_frames(p.frames);  // false: no Sun to fly about, no cell has a transfer
        } catch (...) {
            // An exception that left the thread's function would end the process, so it is kept
            // and raised again on the calling thread.
            failure = std::current_exception();
        }
    });
    // If porkchop_scan throws, the destructor waits for the thread, which still uses `p` and
    // `failure`; destroying a joinable std::thread would end the process. After the explicit join
    // below it does nothing.
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join{states};

    // The scan works on its own grid, with the axes, bodies and nrev copied from the atlas. Only
    // its results come back: the cells are moved, not copied, into layer 0.
    PorkchopGrid g;
    g.launch = a.launch;
    g.arrival = a.arrival;
    g.IP[0] = a.IP[0];
    g.IP[1] = a.IP[1];
    g.nrev = a.nrev;
    porkchop_scan(g, options);
    a.cells.resize(1);
    a.cells[0] = std::move(g.cells);
    // With a single layer, solved cells and solved rows are the same number.
    a.solved = a.rows = g.solved;
    p.scan_best_i = g.best_i;
    p.scan_best_j = g.best_j;
    p.plain = true;
    // Joined before `failure` is read: the join makes the thread's writes visible here. When the
    // scan itself throws, that exception is the one reported and a failure of the states is
    // dropped.
    states.join();
    if (failure) std::rethrow_exception(failure);
    p.geometry_done = false;
}

py::object porkchop(py::handle dep, py::handle arr, py::handle launch, py::handle arrival, py::handle revs,
                    py::handle threads, py::object progress, bool exact, py::handle max_c3, py::handle dla,
                    py::handle max_arrival_vinf, py::handle tof, py::handle objective, py::handle ridge,
                    py::handle nrev) {
    // The object stays on the heap from here to the Python side, so the references p and a remain
    // good throughout, and an exception on the way frees it.
    auto result = std::make_unique<Porkchop>();
    Porkchop& p = *result;
    PorkchopAtlas& a = p.atlas;
    a.IP[0] = body_number(dep, "dep");
    a.IP[1] = body_number(arr, "arr");
    // The order of the values is that of the members of AtlasArguments.
    const PorkchopRequest req = atlas_request({revs, max_c3, dla, max_arrival_vinf, tof, objective, ridge});
    a.nrev = int32_of(nrev, "nrev");
    // With revs above 0 the layer list replaces nrev, so a nonzero nrev would otherwise be ignored
    // without a word.
    if (req.revs > 0 && a.nrev != 0)
        throw InputError("nrev = " + std::to_string(a.nrev) + " with revs = " + std::to_string(req.revs) +
                         ": revs computes the layers 0:0 to " + std::to_string(req.revs) +
                         ":2 in place of nrev's one (give one of them)");
    a.launch = axis_of(range_of(launch, "launch"));
    a.arrival = axis_of(range_of(arrival, "arrival"));
    const std::int64_t cells = a.cell_count();
    // Tested before the layers are counted. It keeps `cells` small enough that the product with
    // the number of layers below cannot overflow 64 bits.
    if (cells > PORKCHOP_MAX_CELLS)
        throw InputError(std::to_string(a.launch.count) + " x " + std::to_string(a.arrival.count) + " = " +
                         std::to_string(cells) + " cells is more than the limit of " +
                         std::to_string(PORKCHOP_MAX_CELLS) + " (use larger steps or shorter ranges)");
    // revs = 3 makes 1 + 2 x 3 = 7 layers, so a grid of 2000 x 2000 = 4,000,000 cells counts as
    // 28,000,000 rows and is refused by the next check, though it passes the one before.
    a.layers = req.revs > 0 ? atlas_layers(req.revs) : std::vector<AtlasLayer>{nrev_layer(a.nrev)};
    if (cells * static_cast<std::int64_t>(a.layers.size()) > ATLAS_MAX_ROWS)
        throw InputError(std::to_string(cells) + " cells x " + std::to_string(a.layers.size()) +
                         " layers is more than the limit of " + std::to_string(ATLAS_MAX_ROWS) +
                         " (use larger steps, shorter ranges or fewer --revs)");
    a.constraints = req.constraints;
    // Without a ridge argument the atlas keeps its own default.
    if (req.ridge) a.ridge_deg = *req.ridge;
    p.revs = req.revs;
    p.exact = exact;
    p.atlas_options = req.atlas();
    p.objective = req.objective;
    p.threads = thread_count(threads);
    // Refused before the scan starts; otherwise the mistake would show only at the first progress
    // call, with the whole scan still to be sat through.
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be a callable progress(done, total) or None");
    // The planet check comes after the other arguments because it makes the library load its
    // constants, after which load_constants may be too late.
    check_planet(a.IP[0], "dep");
    check_planet(a.IP[1], "arr");
    p.title = scan_title(a, p.revs);

    // The callback runs on this thread while the workers compute; an
    // exception it raises stops further calls and is raised once the scan
    // has finished (a scan cannot be abandoned half way).
    std::exception_ptr callback_failure;
    // Stays empty when no callback was given. It captures by reference, so it must not outlive
    // this call; the scans below use it only while they run.
    std::function<void(std::int64_t, std::int64_t)> on_progress;
    if (!progress.is_none()) {
        on_progress = [&progress, &callback_failure](std::int64_t done, std::int64_t total) {
            // Tested before the GIL is taken, so after a failure the scan no longer waits for
            // Python at each progress call.
            if (callback_failure) return;
            // The GIL is released around the scan and has to be taken back for each call. The
            // EphemerisUse stays held meanwhile, so a callback may call the module's computing
            // functions, but not set_ephemeris.
            py::gil_scoped_acquire gil;
            try {
                progress(done, total);
            } catch (...) {
                callback_failure = std::current_exception();
            }
        };
    }
    {
        // The GIL is released before the gate is entered. Waiting there with the GIL held could
        // block for good: the change waits for computing threads, and one of those may need the
        // GIL for its progress callback.
        py::gil_scoped_release release;
        EphemerisUse use;
        require_planet(a.IP[0], "dep");
        require_planet(a.IP[1], "arr");
        // Taken under the same use as the scan, so a later set_ephemeris does not alter what this
        // result records.
        p.ephemeris = ephemeris_provenance();
        LibraryScope scope;
        // The choice goes by the number of layers, not by revs. Only the plain path fills the
        // states, the frames and the scan's best cell.
        if (a.layers.size() == 1) {
            PorkchopOptions options;
            options.threads = p.threads;
            options.exact = exact;
            options.progress = on_progress;
            plain_scan(p, options);
        } else {
            AtlasScanOptions options;
            options.threads = p.threads;
            options.exact = exact;
            options.progress = on_progress;
            atlas_scan(a, options);
        }
    }
    // Raised outside the block, where the GIL is held again, as handling a Python exception needs
    // it. The finished scan is then discarded.
    if (callback_failure) std::rethrow_exception(callback_failure);
    // One slot for each layer in all three, so a layer's index is valid in them; no values are put
    // in here.
    p.c3.resize(a.layers.size());
    p.feasible.resize(a.layers.size());
    p.branches.resize(a.layers.size());
    // Python takes over ownership from the unique_ptr; `p` and `a` must not be used after this.
    return py::cast(std::move(result));
}

// The signature on the first line is written by hand; a new argument or default has to be entered
// here as well as in bind_porkchop.
constexpr const char* PORKCHOP_DOC =
    R"(porkchop(dep, arr, launch, arrival, revs=0, threads=None, progress=None, exact=False, *, max_c3=None, dla=None, max_arrival_vinf=None, tof=None, objective="launch", ridge=None, nrev=0) -> Porkchop

A porkchop scan, or atlas: the transfer evaluated for every pair of launch and
arrival dates, for every revolution count asked for, as `zelk porkchop` does.

dep, arr: departure and destination planets (numbers or names).
launch, arrival: the dates of each axis, as (start, end), (start, end, step) or the
  command line's "START:END:STEP"; start and end in any date form, step in days (a
  float or a timedelta; default 1). The dates are start, start + step, ... up to
  end, end included when it falls on a step.
revs: `--revs N`, 0 to 20: the layers 0:0 (the zero-revolution transfer) and, for
  k = 1 to N, k:1 (the k-revolution solution of the smaller semi-major axis) and
  k:2 (the larger). 0: one layer, the transfer of nrev revolutions.
threads: worker threads, 1 to 4096; None: one per core.
progress: None, or progress(done, total) called with cells done and cells in all
  about ten times a second while the scan runs and once at the end, on the calling
  thread. An exception it raises is raised when the scan has finished.
exact: False: the grid solver, which agrees with the date search's evaluation to
  about 1e-12; True: every cell the date search's own evaluation, to the bit, and
  several times slower (`zelk porkchop --exact`).

The constraints (keywords only; a feasible cell meets every one given, bounds
included; the rules and messages of the command line's options):
max_c3: `--max-c3`, launch C3 at most this, km^2/s^2.
dla: `--dla`, (min, max) or "MIN:MAX": the declination of the launch asymptote in
  the Earth equator of J2000, degrees, within these.
max_arrival_vinf: `--max-arrival-vinf`, arrival V-infinity at most this, km/s.
tof: `--tof`, (min, max) or "MIN:MAX": the time of flight within these, days.
objective: `--objective`, what "best" means: "launch" (least launch C3), "arrival"
  (least arrival V-infinity) or "total" (least sum of both V-infinities).
ridge: `--ridge`, degrees (0 to 90; None: 3): cells whose angle between the two
  positions is within this of 180 degrees are flagged near_180.
nrev: the data file's NREV for a scan of one layer (revs 0): N < 0 the N-revolution
  solution of the smaller semi-major axis, N > 0 the one the date search's Lambert
  solver reaches (cell by cell). Not with revs > 0.

Each cell is the transfer the date search would evaluate at its dates, with the
transfer type it would choose (1 when the arrival planet is at most 180 degrees
ahead of the departure planet about the Sun's pole, else 2; every layer of a cell
the same), from the ephemeris in use (see set_ephemeris; cells at dates a kernel
does not cover are empty): the same numbers as the rows of `zelk porkchop --csv`
(with --exact when exact is True). Raises ValueError for bad dates or ranges, bad
atlas arguments (with the command's messages, which name its options), a body that
is not a planet or that the ephemeris does not give, a grid above 25 million cells
(or cells times layers) or a bad thread count. The GIL is released while the cells
are computed.

Returns a Porkchop.)";

}  // namespace

void bind_porkchop(py::module_& m) {
    // porkchop returns its result through py::cast, which fails for a C++ class that has not been
    // registered with pybind11.
    bind_porkchop_result(m);
    // The arguments after kw_only can be given by name alone. Their order still has to match the
    // C++ parameters, which pybind11 fills by position.
    m.def("porkchop", &porkchop, py::arg("dep"), py::arg("arr"), py::arg("launch"), py::arg("arrival"),
          py::arg("revs") = 0, py::arg("threads") = py::none(), py::arg("progress") = py::none(),
          py::arg("exact") = false, py::kw_only(), py::arg("max_c3") = py::none(), py::arg("dla") = py::none(),
          py::arg("max_arrival_vinf") = py::none(), py::arg("tof") = py::none(), py::arg("objective") = "launch",
          py::arg("ridge") = py::none(), py::arg("nrev") = 0, PORKCHOP_DOC);
}

}  // namespace zelk::python
