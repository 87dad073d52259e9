#include "porkchop.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "convert.hpp"
#include "diag/errout.hpp"
#include "ephemeris.hpp"
#include "platform/text.hpp"
#include "porkchop/scan_run.hpp"
#include "porkchop/scan_spec.hpp"
#include "porkchop_result.hpp"

namespace zelk::python {
namespace {

// The words of the scan's fields in the module's messages: the keywords
// follow the rules of the command line's options and keep its messages,
// which name them as the command does; the bodies are the arguments.
std::string field_word(ScanField field) {
    switch (field) {
        case ScanField::Departure:
            return "dep";
        case ScanField::Destination:
            return "arr";
        case ScanField::Launch:
            return "launch";
        case ScanField::Arrival:
            return "arrival";
        case ScanField::Revs:
            return "--revs";
        case ScanField::MaxC3:
            return "--max-c3";
        case ScanField::Dla:
            return "--dla";
        case ScanField::MaxArrivalVinf:
            return "--max-arrival-vinf";
        case ScanField::Tof:
            return "--tof";
        case ScanField::Ridge:
            return "--ridge";
        default:
            return std::string(field_name(field));
    }
}

// A float where the command reads a number: NaN and the infinities are
// refused as the command refuses the words "nan" and "inf".
double finite(double v, const std::string& what) {
    if (!std::isfinite(v)) throw InputError(what + " '" + shortest(v) + "' is not a number");
    return v;
}

// A date of a range tuple: a string read as the command reads a date, any
// other date form converted.
double range_date(py::handle date, std::string& text, const char* what) {
    if (!py::isinstance<py::str>(date)) {
        const double jd = julian_date(date, what);
        append_shortest(text, jd);
        return jd;
    }
    const std::string s = date.cast<std::string>();
    text += s;
    LibraryScope scope;
    return parse_porkchop_date(s);
}

// The step of a range tuple: days (a number, numpy.timedelta64 or a
// string), or a datetime.timedelta.
double range_step(py::handle given, std::string& text, const char* what) {
    py::object step = py::reinterpret_borrow<py::object>(given);
    if (py::isinstance<py::str>(step)) {
        const std::string s = step.cast<std::string>();
        text += s;
        LibraryScope scope;
        return parse_number(s, "step");
    }
    double days = 0.0;
    if (py::hasattr(step, "total_seconds")) {  // datetime.timedelta
        days = step.attr("total_seconds")().cast<double>() / 86400.0;
    } else {
        if (PyBool_Check(step.ptr()) || !PyNumber_Check(step.ptr()) || PyComplex_Check(step.ptr()))
            throw py::type_error(std::string(what) + ": the step must be a number of days or a timedelta, not " +
                                 Py_TYPE(step.ptr())->tp_name);
        if (py::hasattr(step, "dtype") && step.attr("dtype").attr("kind").cast<std::string>() == "m")
            step = step / py::module_::import("numpy").attr("timedelta64")(1, "D");  // numpy.timedelta64
        days = real_number(step, (std::string(what) + ": the step").c_str());
    }
    append_shortest(text, days);
    return finite(days, "step");
}

// An axis given as its dates (an array, or a list of more than three):
// the scan's axes are evenly spaced, so other dates are refused.
DateAxis explicit_axis(py::handle dates, const char* what) {
    const Dates d = julian_dates(dates, what);
    const std::size_t n = d.jd.size();
    if (d.shape.size() != 1 || n == 0)
        throw InputError(std::string(what) + ": an array of dates must be of one dimension and not empty");
    DateAxis a;
    a.first = d.jd[0];
    a.count = static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
    a.step = n > 1 ? (d.jd[n - 1] - d.jd[0]) / static_cast<double>(n - 1) : 1.0;
    if (!(a.step > 0.0))
        throw InputError(std::string(what) + ": the dates must increase (the first " + shortest(d.jd[0]) +
                         ", the last " + shortest(d.jd[n - 1]) + ")");
    for (std::size_t k = 1; k < n; ++k) {
        // 1e-6 day: the rounding of datetime64 seconds into Julian dates
        if (std::abs(d.jd[k] - a.at(static_cast<std::int32_t>(k))) <= 1e-6) continue;
        std::size_t j = 2;  // the first step that differs from the first
        while (j < n && std::abs(d.jd[j] - d.jd[j - 1] - (d.jd[1] - d.jd[0])) <= 1e-6) ++j;
        if (j >= n) j = k;
        throw InputError(std::string(what) +
                         ": the dates must be evenly spaced (a porkchop axis is start, start + "
                         "step, ...): date 1 is " +
                         shortest(d.jd[1] - d.jd[0]) + " days after date 0, date " + std::to_string(j) + " " +
                         shortest(d.jd[j] - d.jd[j - 1]) + " days after date " + std::to_string(j - 1));
    }
    return a;
}

// A range: the command line's START:END:STEP text, or a tuple (start, end)
// or (start, end, step) of dates in any date form and the step in days or
// as a timedelta. The tuple's values are taken as they are; its text
// only names the range in messages.
DateAxis range_of(py::handle range, const char* what) {
    if (py::isinstance<py::str>(range)) {
        LibraryScope scope;
        return axis_of(parse_porkchop_range(range.cast<std::string>()));
    }
    const bool sequence = py::isinstance<py::tuple>(range) || py::isinstance<py::list>(range);
    if (py::hasattr(range, "__array__") || (sequence && py::len(range) > 3)) return explicit_axis(range, what);
    if (!sequence || (py::len(range) != 2 && py::len(range) != 3))
        throw py::type_error(std::string(what) +
                             " must be (start, end), (start, end, step), 'START:END:STEP' or an array of dates");
    const py::sequence parts = py::reinterpret_borrow<py::sequence>(range);
    std::string text;
    const double start = range_date(parts[0], text, what);
    text.push_back(':');
    const double end = range_date(parts[1], text, what);
    double step = 1.0;
    if (py::len(range) == 3) {
        text.push_back(':');
        step = range_step(parts[2], text, what);
    }
    LibraryScope scope;
    return axis_of(porkchop_range(start, end, step, text));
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

double number_of(py::handle v, const char* what, const std::string& word) { return finite(real_number(v, what), word); }

AtlasBounds bounds_of(py::handle v, ScanField field) {
    const std::string what(field_name(field)), word = field_word(field);
    if (py::isinstance<py::str>(v)) {
        LibraryScope scope;
        return parse_bounds(v.cast<std::string>(), word);
    }
    if ((py::isinstance<py::tuple>(v) || py::isinstance<py::list>(v)) && py::len(v) == 2) {
        const py::sequence s = py::reinterpret_borrow<py::sequence>(v);
        return AtlasBounds{number_of(s[0], what.c_str(), word + " MIN"), number_of(s[1], what.c_str(), word + " MAX")};
    }
    throw py::type_error(what + " must be (min, max) or 'MIN:MAX', not " + shown(py::repr(v)));
}

// revs as an int; one beyond a C++ int is kept out of range, for the rule's
// message.
int revs_of(py::handle v) {
    if (PyBool_Check(v.ptr()) || !PyIndex_Check(v.ptr()))
        throw py::type_error(std::string("revs must be an integer, not ") + Py_TYPE(v.ptr())->tp_name);
    const py::int_ n = py::reinterpret_steal<py::int_>(PyNumber_Index(v.ptr()));
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    if (overflow != 0 || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return overflow < 0 || value < 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

struct AtlasArguments {
    py::handle revs, max_c3, dla, max_arrival_vinf, tof, objective, ridge, nrev;
};

// The atlas's keywords into the ScanSpec: revolutions, constraints, objective,
// ridge, and the one layer's nrev.
AtlasConstraints read_constraints(py::handle max_c3, py::handle dla, py::handle max_arrival_vinf, py::handle tof) {
    AtlasConstraints k;
    if (!max_c3.is_none()) k.max_c3 = number_of(max_c3, "max_c3", field_word(ScanField::MaxC3));
    if (!dla.is_none()) k.dla = bounds_of(dla, ScanField::Dla);
    if (!max_arrival_vinf.is_none())
        k.max_arrival_vinf = number_of(max_arrival_vinf, "max_arrival_vinf", field_word(ScanField::MaxArrivalVinf));
    if (!tof.is_none()) k.tof = bounds_of(tof, ScanField::Tof);
    return k;
}

void atlas_fields(ScanSpec& plan, const AtlasArguments& a) {
    plan.revs = revs_of(a.revs);
    plan.constraints = read_constraints(a.max_c3, a.dla, a.max_arrival_vinf, a.tof);
    if (!py::isinstance<py::str>(a.objective))
        throw py::type_error("objective must be 'launch', 'arrival' or 'total', not " + shown(py::repr(a.objective)));
    {
        LibraryScope scope;
        plan.objective = parse_objective(a.objective.cast<std::string>(), "--objective");
    }
    if (!a.ridge.is_none()) plan.ridge = number_of(a.ridge, "ridge", field_word(ScanField::Ridge));
    plan.nrev = int32_of(a.nrev, "nrev");
    if (plan.revs > 0 && plan.nrev != 0)
        throw InputError("nrev = " + std::to_string(plan.nrev) + " with revs = " + std::to_string(plan.revs) +
                         ": revs computes the layers 0:0 to " + std::to_string(plan.revs) +
                         ":2 in place of nrev's one (give one of them)");
}

// The scan runs on a thread of its own while the calling thread waits for
// it: Python runs signal handlers only on its main thread, which is the one
// waiting here, so every 50 ms the waiting thread takes the GIL, runs them
// (Ctrl-C's KeyboardInterrupt) and passes on the progress the scan last
// reported. An exception of either sets the scan's stop flag: the workers
// finish the chunk they are on and the scan ends.
class ScanWatch {
public:
    explicit ScanWatch(py::object progress) : progress_(std::move(progress)) {}

    // The progress the scan reports, from its own thread.
    std::function<void(std::int64_t, std::int64_t)> reporter() {
        if (progress_.is_none()) return {};
        return [this](std::int64_t done, std::int64_t total) {
            std::lock_guard lock(mutex_);
            done_cells_ = done;
            total_ = total;
            ++reports_;
        };
    }
    const std::atomic<bool>* stop() const { return &stop_; }

    // Runs scan() on a new thread and waits for it, the GIL released.
    template <class Scan>
    void run(Scan scan) {
        py::gil_scoped_release release;
        EphemerisUse use;  // on this thread: a progress callback's own calls do not wait
        std::thread worker([this, &scan] {
            try {
                LibraryScope library;
                scan();
            } catch (...) {
                scan_failure_ = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            finished_ = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        while (!finished_) {
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            if (finished_) break;
            lock.unlock();
            watch();
            lock.lock();
        }
        lock.unlock();
        worker.join();
        if (!failure_) report();  // the last report, at the end
    }

    // What ended the scan, in this order: Ctrl-C or the callback's
    // exception, then the scan's own failure.
    void rethrow() const {
        if (failure_) std::rethrow_exception(failure_);
        if (scan_failure_) std::rethrow_exception(scan_failure_);
    }

private:
    void watch() {
        py::gil_scoped_acquire gil;
        if (failure_) return;
        if (PyErr_CheckSignals() != 0) {
            failure_ = std::make_exception_ptr(py::error_already_set());
            stop_ = true;
            return;
        }
        report();
    }

    // Calls the callback with the last report it has not seen, under the GIL.
    void report() {
        std::int64_t done = 0, total = 0;
        {
            std::lock_guard lock(mutex_);
            if (reports_ == seen_) return;
            seen_ = reports_;
            done = done_cells_;
            total = total_;
        }
        py::gil_scoped_acquire gil;
        try {
            progress_(done, total);
        } catch (...) {
            failure_ = std::current_exception();
            stop_ = true;
        }
    }

    py::object progress_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::int64_t done_cells_ = 0, total_ = 0, reports_ = 0, seen_ = 0;
    std::atomic<bool> stop_{false};
    std::exception_ptr failure_, scan_failure_;
};

py::object porkchop(py::handle dep, py::handle arr, py::handle launch, py::handle arrival, py::handle revs,
                    py::handle threads, py::object progress, bool exact, py::handle max_c3, py::handle dla,
                    py::handle max_arrival_vinf, py::handle tof, py::handle objective, py::handle ridge,
                    py::handle nrev) {
    ScanSpec plan;
    plan.IP[0] = body_number(dep, "dep");
    plan.IP[1] = body_number(arr, "arr");
    atlas_fields(plan, {revs, max_c3, dla, max_arrival_vinf, tof, objective, ridge, nrev});
    plan.launch = range_of(launch, "launch");
    plan.arrival = range_of(arrival, "arrival");
    plan.threads = thread_count(threads);
    plan.exact = exact;
    // Every answer of the result is at hand: the angles, the best cells and
    // the launch period, also of a plain scan.
    plan.reduce = true;
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be a callable progress(done, total) or None");

    auto result = std::make_unique<Porkchop>();
    result->plan = plan;
    ScanWatch watch(progress);
    ScanStreams streams;
    streams.progress = watch.reporter();
    streams.stop = watch.stop();
    Porkchop& p = *result;
    watch.run([&p, &plan, &streams] {
        p.ephemeris = ephemeris_provenance();  // the ephemeris the scan reads
        p.result = scan_porkchop(plan, streams);
    });
    try {
        watch.rethrow();
    } catch (const ScanSpecError& e) {
        throw InputError(e.message(field_word));
    }
    result->complete();
    return py::cast(std::move(result));
}

constexpr const char* PORKCHOP_DOC =
    R"(porkchop(dep, arr, launch, arrival, revs=0, threads=None, progress=None, exact=False, *, max_c3=None, dla=None, max_arrival_vinf=None, tof=None, objective="launch", ridge=None, nrev=0)
--

A porkchop scan, or atlas: the transfer evaluated for every pair of launch and
arrival dates, for every revolution count asked for, as `zelk porkchop` does.

dep, arr: departure and destination planets (numbers or names).
launch, arrival: the dates of each axis, as (start, end), (start, end, step) or the
  command line's "START:END:STEP"; start and end in any date form, step in days (a
  float or a timedelta; default 1). The dates are start, start + step, ... up to
  end, end included when it falls on a step. Or the axis's own dates: a NumPy
  array (datetime64, Julian dates, ISO strings) or a list of more than three
  dates, evenly spaced (ValueError naming the uneven step otherwise).
revs: `--revs N`, 0 to 20: the layers 0:0 (the zero-revolution transfer) and, for
  k = 1 to N, k:1 (the k-revolution solution of the smaller semi-major axis) and
  k:2 (the larger). 0: one layer, the transfer of nrev revolutions.
threads: worker threads, 1 to 4096; None: one per core.
progress: None, or progress(done, total) called with cells done and cells in all
  about ten times a second while the scan runs and once at the end, on the calling
  thread. An exception it raises stops the scan and is raised.
  Ctrl-C (SIGINT) stops the scan within about 0.1 s and raises KeyboardInterrupt.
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

AtlasConstraints constraints_of(py::handle max_c3, py::handle dla, py::handle max_arrival_vinf, py::handle tof) {
    AtlasConstraints k = read_constraints(max_c3, dla, max_arrival_vinf, tof);
    try {
        validate_constraints(k);
    } catch (const ScanSpecError& e) {
        throw InputError(e.message(field_word));
    }
    return k;
}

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
