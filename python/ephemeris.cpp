#include "ephemeris.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <new>
#include <mutex>
#include <string>

#include "convert.hpp"
#include "diag/errout.hpp"
#include "platform/text.hpp"
#include "time/calendar.hpp"

namespace py = pybind11;

namespace zelk::python {
namespace {

// The calls in flight and a change of the choice waiting for them. The
// library's selection may not change while any thread computes states;
// with the GIL released, Python threads do compute at the same time.
struct Gate {
    std::mutex mutex;
    // One condition serves both waits, for `changing` to clear and for `active` to reach 0, so
    // signals are notify_all: a single wake-up could go to a thread whose own condition is still
    // false.
    std::condition_variable changed;
    int active = 0;         // threads holding an EphemerisUse
    bool changing = false;  // a selection is being made or waits for `active` to drop to 0
};

Gate& gate() {
    static Gate g;
    return g;
}

constinit thread_local int t_depth = 0;  // EphemerisUse held on this thread, nested

std::string choice_text(py::handle choice) {
    if (py::isinstance<py::str>(choice)) return choice.cast<std::string>();
    if (py::hasattr(choice, "__fspath__")) {
        const py::object path = py::module_::import("os").attr("fspath")(choice);
        if (!py::isinstance<py::str>(path))
            throw py::type_error("the kernel's path must be a str path, not " +
                                 std::string(Py_TYPE(path.ptr())->tp_name));
        // A path object is always a file, even one named like a choice.
        const std::string text = path.cast<std::string>();
        // pathlib.Path("erfa") gives the bare text erfa, which reads as the choice; "./erfa" names
        // the same file without that clash. Other paths pass unchanged.
        return text == "mean" || text == "erfa" ? "./" + text : text;
    }
    throw py::type_error("the ephemeris must be 'mean', 'erfa' or the path of an SPK kernel, not " +
                         std::string(Py_TYPE(choice.ptr())->tp_name));
}

void set_ephemeris(py::handle choice) {
    const std::string text = choice_text(choice);
    // This thread's own use is counted in `active`, so the wait for 0 below would never end.
    if (t_depth > 0)
        throw Fatal("set_ephemeris cannot be called while this thread computes (from a progress callback)");
    // The GIL goes before any wait: a computing thread needs it for its progress callback, and
    // could not finish and lower `active` while this thread held it.
    py::gil_scoped_release release;
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    // Concurrent changes take turns here. Once `changing` is set, new outermost holders wait, so
    // `active` can only fall.
    g.changed.wait(lock, [&] { return !g.changing; });
    g.changing = true;
    // Reopens the gate on every way out, an exception from select_ephemeris included. Declared
    // after `lock`, it is destroyed before it and so clears `changing` with the mutex still held.
    struct Done {
        Gate& g;
        ~Done() {
            g.changing = false;
            g.changed.notify_all();
        }
    } done{g};
    g.changed.wait(lock, [&] { return g.active == 0; });
    LibraryScope scope;
    select_ephemeris(text);  // on an error the old choice stays
}

py::object current_ephemeris() {
    EphemerisProvenance p;
    {
        // The record is copied out under the gate, so it describes one selection; the GIL is back
        // before the dict is built.
        py::gil_scoped_release release;
        EphemerisUse use;
        p = ephemeris_provenance();
    }
    return provenance_dict(p);
}

}  // namespace

EphemerisUse::EphemerisUse() {
    // A nested use must not wait: a change may already be pending, and it is waiting for this very
    // thread to leave.
    if (t_depth++ > 0) return;
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    g.changed.wait(lock, [&] { return !g.changing; });
    ++g.active;
}

EphemerisUse::~EphemerisUse() {
    if (--t_depth > 0) return;
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    // Only a drop to 0 can satisfy a waiting set_ephemeris. With three threads active the first
    // two exits signal nobody and the third wakes it.
    if (--g.active == 0) g.changed.notify_all();
}

void require_planet(int planet, const char* what) { require_ephemeris_planet(planet, "", what); }

void require_covered(const std::vector<double>& jd, const char* what) {
    if (jd.empty()) return;
    const auto [lo, hi] = std::minmax_element(jd.begin(), jd.end());
    const EphemerisProvenance p = ephemeris_provenance();
    constexpr double slack = 0.01;  // days: UTC against TDB, about 69 s now
    const double bad = *lo < p.first_jd - slack ? *lo : *hi > p.last_jd + slack ? *hi : 0.0;
    if (bad == 0.0) return;
    auto day = [](double x) {
        try {
            QuietErrors quiet;
            if (x >= 1721425.5 && x < 5373484.5) return iso_datetime(x).substr(0, 10);
        } catch (const Fatal&) {}
        return std::string("?");
    };
    throw InputError(std::string(what) + ": the date JD " + shortest(bad) + " is outside the ephemeris " + p.name +
                     ", which covers JD " + shortest(p.first_jd) + " to " + shortest(p.last_jd) + " (" +
                     day(p.first_jd) + " to " + day(p.last_jd) + ")");
}

namespace {

// The child of a fork has only the forking thread: the other threads'
// holds of the gate are gone with them, and the gate's mutex may have been
// taken when the process was copied. The parent keeps the mutex across the
// fork, so the child's copy is consistent, and the child starts a new gate
// that counts only the forking thread's own holds.
void before_fork() { gate().mutex.lock(); }
void after_fork_in_parent() { gate().mutex.unlock(); }
void after_fork_in_child() {
    Gate& g = gate();
    new (&g.mutex) std::mutex();
    new (&g.changed) std::condition_variable();
    g.active = t_depth > 0 ? 1 : 0;
    g.changing = false;
}

}  // namespace

void register_fork_handlers() {
    static const int registered = pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child);
    if (registered != 0) throw Fatal("zelk: the fork handlers could not be registered");
}

py::object provenance_dict(const EphemerisProvenance& p) {
    // The coverage as TDB Julian dates, with the calendar date where the
    // calendar can write one.
    auto tdb = [](double jd) {
        py::dict d;
        d["jd"] = json_number(jd);
        try {
            QuietErrors quiet;
            if (jd >= 1721425.5 && jd < 5373484.5) d["tdb"] = iso_datetime(jd);
        } catch (const Fatal&) {}
        return d;
    };
    py::dict coverage;
    coverage["first"] = tdb(p.first_jd);
    coverage["last"] = tdb(p.last_jd);
    py::dict e;
    e["name"] = p.name;
    e["description"] = p.description;
    e["file"] = p.file.empty() ? py::object(py::none()) : py::object(py::str(p.file));
    e["coverage"] = coverage;
    e["planets"] = p.planets;
    e["frame"] = p.frame;
    e["time_scale"] = p.time_scale;
    e["time_argument"] = p.time_argument;
    return e;
}

void bind_ephemeris(py::module_& m) {
    m.def("set_ephemeris", &set_ephemeris, py::arg("choice"),
          R"(set_ephemeris(choice)
--

Chooses the ephemeris of the planet states for the whole process, as the command
line's --ephemeris does for a run.

choice: "mean"  the built-in mean orbital elements (the default; planets 1 to 9 and
                  the bodies of a constants file, 1950 +- 1000 years)
        "erfa"  the planetary theories of ERFA: eraPlan94 for the planets, eraEpv00
                  for the Earth (planets 1 to 8, 2000 +- 1000 years)
        a path  (str or os.PathLike) of a JPL SPK kernel (.bsp) of segment types 2
                  and 3, a DE ephemeris for example; a file named "mean" or "erfa"
                  is given as "./mean" or as a pathlib.Path.

The dates every function takes stay UTC: "erfa" and a kernel are read at the TDB
instant of each date (TDB = UTC + (TAI - UTC from ERFA's leap-second table)
+ 32.184 s + (TDB - TT), about 69.18 s in 2020), "mean" at the date as given; the
states are rotated from the J2000 equator (ICRF) into the standard frame. Every later result
records the choice: the dicts of transfer, search and run hold the "ephemeris"
record of `zelk --json` (absent with "mean", as there), and Porkchop.ephemeris and
zelk.ephemeris() give it always.

It may be called at any time, from any thread: it waits for the calls computing
in other threads to finish, and the calls that start after it returns use the new
ephemeris. Called from a progress callback it raises zelk.Error. Raises ValueError,
with the command line's message, for a kernel that cannot be read or used (missing,
a directory, truncated, not a DAF/SPK file, other segment types, no planet relative
to the Sun) and when ERFA is not built in; the previous choice then stays.)");

    m.def("ephemeris", &current_ephemeris,
          R"(ephemeris()
--

The ephemeris in use, as the "ephemeris" record of `zelk --json`: name ("mean",
"erfa" or the kernel's file name), description, file (the kernel's path as given,
or None), coverage (first and last, each a TDB Julian date "jd" and calendar date
"tdb": the ephemeris's own time), planets (the program's planet numbers it gives,
e.g. "1-8"), frame, time_scale (of the dates: "UTC") and time_argument (what the
ephemeris is read at for a date).)");
}

}  // namespace zelk::python
