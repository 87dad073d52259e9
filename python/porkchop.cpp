#include "porkchop.hpp"

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bodies/constants.hpp"
#include "bodies/constants_file.hpp"
#include "convert.hpp"
#include "diag/errout.hpp"
#include "driver/porkchop_args.hpp"
#include "ephemeris.hpp"
#include "platform/text.hpp"
#include "search/porkchop.hpp"

namespace zelk::python {
namespace {

// A finished scan. The arrays of the cells' fields are views of `grid`,
// each holding a reference to this object; the derived arrays are made on
// first use and kept.
struct Porkchop {
    PorkchopGrid grid;
    EphemerisProvenance ephemeris;  // the ephemeris of the scan's planet states
    py::object launch_jd, arrival_jd, c3;
};

py::array read_only(py::array a) {
    a.attr("setflags")(py::arg("write") = false);
    return a;
}

// The field at byte `offset` of every cell, shape (launch, arrival) plus
// `extra` when the field is an array of that many values.
template <class T>
py::array cell_field(py::object self, std::size_t offset, py::ssize_t extra = 0) {
    const PorkchopGrid& g = self.cast<const Porkchop&>().grid;
    const py::ssize_t cell = sizeof(PorkchopCell);
    std::vector<py::ssize_t> shape{g.launch.count, g.arrival.count};
    std::vector<py::ssize_t> strides{cell * g.arrival.count, cell};
    if (extra > 0) {
        shape.push_back(extra);
        strides.push_back(sizeof(T));
    }
    const char* first = reinterpret_cast<const char*>(g.cells.data()) + offset;
    return read_only(py::array(py::dtype::of<T>(), shape, strides, first, self));
}

py::array axis_dates(const DateAxis& a) {
    py::array_t<double> out(a.count);
    double* p = out.mutable_data();
    for (std::int32_t k = 0; k < a.count; ++k) p[k] = a.at(k);
    return read_only(out);
}

// A range as the command line's START:END:STEP text: a string is taken as
// it is; a tuple (start, end) or (start, end, step) has its dates in any
// date form (each as its shortest Julian date, which reads back as the same
// double) and the step in days or as a timedelta.
PorkchopRange range_of(py::handle range, const char* what) {
    if (py::isinstance<py::str>(range)) {
        LibraryScope scope;
        return parse_porkchop_range(range.cast<std::string>());
    }
    if (!(py::isinstance<py::tuple>(range) || py::isinstance<py::list>(range)) ||
        (py::len(range) != 2 && py::len(range) != 3))
        throw py::type_error(std::string(what) + " must be (start, end), (start, end, step) or 'START:END:STEP'");
    const py::sequence parts = py::reinterpret_borrow<py::sequence>(range);
    std::string text;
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
            append_shortest(text, step.attr("total_seconds")().cast<double>() / 86400.0);
        } else if (py::isinstance<py::str>(step)) {
            text += step.cast<std::string>();
        } else {
            if (PyBool_Check(step.ptr()) || !PyNumber_Check(step.ptr()))
                throw py::type_error(std::string(what) + ": the step must be a number of days or a timedelta");
            if (py::hasattr(step, "dtype") && step.attr("dtype").attr("kind").cast<std::string>() == "m")
                step = step / py::module_::import("numpy").attr("timedelta64")(1, "D");  // numpy.timedelta64
            append_shortest(text, step.cast<double>());
        }
    }
    LibraryScope scope;
    return parse_porkchop_range(text);
}

DateAxis axis_of(const PorkchopRange& r) {
    DateAxis a;
    a.first = r.start;
    a.step = r.step;
    a.count = r.count;
    return a;
}

// The scan evaluates only planets: anything else is refused before the work,
// as the porkchop command refuses it.
void check_planet(std::int32_t planet, const char* what) {
    LibraryScope scope;
    PLCON();  // a faulty constants file ends the call here, as zelk.Error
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
    if (threads.is_none()) return 0;
    const std::int32_t n = int32_of(threads, "threads");
    if (n < 1 || n > 4096)
        throw InputError("threads = " + std::to_string(n) + " is not a number of threads from 1 to 4096");
    return n;
}

py::object best_cell(const Porkchop& p) {
    const std::int32_t i = p.grid.best_i, j = p.grid.best_j;
    if (i < 0) return py::none();
    const PorkchopCell& c = p.grid.at(i, j);
    const double launch = p.grid.launch.at(i), arrival = p.grid.arrival.at(j);
    py::dict d;
    d["index"] = py::make_tuple(i, j);
    d["launch_jd"] = launch;
    d["arrival_jd"] = arrival;
    d["tof_days"] = arrival - launch;
    d["c3"] = c.launch_vinf * c.launch_vinf;
    d["vinf_launch"] = c.launch_vinf;
    d["vinf_arrival"] = c.arrival_vinf;
    d["dla_j2000"] = c.dla_j2000;
    d["rla_j2000"] = c.rla_j2000;
    d["dla_b1950"] = c.dla_b1950;
    d["rla_b1950"] = c.rla_b1950;
    d["type"] = c.type;
    return d;
}

py::object porkchop(py::handle dep, py::handle arr, py::handle launch, py::handle arrival, py::handle revs,
                    py::handle threads, py::object progress, bool exact) {
    auto result = std::make_unique<Porkchop>();
    PorkchopGrid& g = result->grid;
    g.IP[0] = body_number(dep, "dep");
    g.IP[1] = body_number(arr, "arr");
    g.nrev = int32_of(revs, "revs");
    g.launch = axis_of(range_of(launch, "launch"));
    g.arrival = axis_of(range_of(arrival, "arrival"));
    const std::int64_t cells = static_cast<std::int64_t>(g.launch.count) * g.arrival.count;
    if (cells > PORKCHOP_MAX_CELLS)
        throw InputError(std::to_string(g.launch.count) + " x " + std::to_string(g.arrival.count) + " = " +
                         std::to_string(cells) + " cells is more than the limit of " +
                         std::to_string(PORKCHOP_MAX_CELLS) + " (use larger steps or shorter ranges)");
    PorkchopOptions options;
    options.threads = thread_count(threads);
    options.exact = exact;
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be a callable progress(done, total) or None");
    check_planet(g.IP[0], "dep");
    check_planet(g.IP[1], "arr");

    // The callback runs on this thread while the workers compute; an
    // exception it raises stops further calls and is raised once the scan
    // has finished (a scan cannot be abandoned half way).
    std::exception_ptr callback_failure;
    if (!progress.is_none()) {
        options.progress = [&progress, &callback_failure](std::int64_t done, std::int64_t total) {
            if (callback_failure) return;
            py::gil_scoped_acquire gil;
            try {
                progress(done, total);
            } catch (...) {
                callback_failure = std::current_exception();
            }
        };
    }
    {
        py::gil_scoped_release release;
        EphemerisUse use;
        require_planet(g.IP[0], "dep");
        require_planet(g.IP[1], "arr");
        result->ephemeris = ephemeris_provenance();
        LibraryScope scope;
        porkchop_scan(g, options);
    }
    if (callback_failure) std::rethrow_exception(callback_failure);
    return py::cast(std::move(result));
}

constexpr const char* PORKCHOP_DOC =
    R"(porkchop(dep, arr, launch, arrival, revs=0, threads=None, progress=None, exact=False) -> Porkchop

A porkchop scan: the transfer evaluated for every pair of launch and arrival dates.

dep, arr: departure and destination planets (numbers or names).
launch, arrival: the dates of each axis, as (start, end), (start, end, step) or the
  command line's "START:END:STEP"; start and end in any date form, step in days (a
  float or a timedelta; default 1). The dates are start, start + step, ... up to
  end, end included when it falls on a step.
revs: complete revolutions of every transfer (NREV).
threads: worker threads, 1 to 4096; None: one per core.
progress: None, or progress(done, total) called with cells done and cells in all
  about ten times a second while the scan runs and once at the end, on the calling
  thread. An exception it raises is raised when the scan has finished.
exact: False: the grid solver, which agrees with the date search's evaluation to
  about 1e-12; True: every cell the date search's own evaluation, to the bit, and
  several times slower (`zelk porkchop --exact`).

Each cell is the transfer the date search would evaluate at its dates, with the
transfer type it would choose (1 when the arrival planet is at most 180 degrees
ahead of the departure planet about the Sun's pole, else 2), from the ephemeris in
use (see set_ephemeris; cells at dates a kernel does not cover are empty): the same
numbers as the rows of `zelk porkchop --csv` (with --exact when exact is True).
Raises ValueError for bad dates or ranges, a body that is not a planet or that the
ephemeris does not give, a grid above 25 million cells or a bad thread count. The
GIL is released while the cells are computed.

Returns a Porkchop.)";

constexpr const char* CLASS_DOC = R"(The cells of a porkchop scan as NumPy arrays.

Arrays of shape (launch dates, arrival dates), row i for launch_jd[i] and column j
for arrival_jd[j], are read-only views of the scan's own memory (no copy; each keeps
the scan alive). A cell without a transfer (arrival at or before launch, no
transfer with the revolutions asked for, or any condition that would end a run)
holds NaN in every float array and 0 in type.)";

}  // namespace

void bind_porkchop(py::module_& m) {
    py::class_<Porkchop> cls(m, "Porkchop", CLASS_DOC);
    cls.def_property_readonly(
           "launch_jd",
           [](Porkchop& p) {
               if (!p.launch_jd) p.launch_jd = axis_dates(p.grid.launch);
               return p.launch_jd;
           },
           "Launch dates, Julian dates (UTC), shape (launch dates,).")
        .def_property_readonly(
            "arrival_jd",
            [](Porkchop& p) {
                if (!p.arrival_jd) p.arrival_jd = axis_dates(p.grid.arrival);
                return p.arrival_jd;
            },
            "Arrival dates, Julian dates (UTC), shape (arrival dates,).")
        .def_property_readonly(
            "c3",
            [](Porkchop& p) {
                if (!p.c3) {
                    const PorkchopGrid& g = p.grid;
                    py::array_t<double> c3({g.launch.count, g.arrival.count});
                    double* out = c3.mutable_data();
                    for (std::size_t k = 0; k < g.cells.size(); ++k)
                        out[k] = g.cells[k].launch_vinf * g.cells[k].launch_vinf;
                    p.c3 = read_only(c3);
                }
                return p.c3;
            },
            "Launch C3 = vinf_launch**2, km^2/s^2 (a computed array, not a view).")
        .def_property_readonly(
            "vinf_launch",
            [](py::object self) { return cell_field<double>(self, offsetof(PorkchopCell, launch_vinf)); },
            "Launch V-infinity magnitude, km/s (the magnitude of the Earth equator B1950 form, as the report).")
        .def_property_readonly(
            "vinf_arrival",
            [](py::object self) { return cell_field<double>(self, offsetof(PorkchopCell, arrival_vinf)); },
            "Arrival V-infinity magnitude, km/s.")
        .def_property_readonly(
            "dla_j2000", [](py::object self) { return cell_field<double>(self, offsetof(PorkchopCell, dla_j2000)); },
            "Declination of the launch asymptote, degrees, Earth mean equator and equinox of J2000.")
        .def_property_readonly(
            "rla_j2000", [](py::object self) { return cell_field<double>(self, offsetof(PorkchopCell, rla_j2000)); },
            "Right ascension of the launch asymptote, degrees 0 to 360, Earth mean equator and equinox of J2000.")
        .def_property_readonly(
            "dla_b1950", [](py::object self) { return cell_field<double>(self, offsetof(PorkchopCell, dla_b1950)); },
            "Declination of the launch asymptote, degrees, Earth mean equator and equinox of B1950 (as the report).")
        .def_property_readonly(
            "rla_b1950", [](py::object self) { return cell_field<double>(self, offsetof(PorkchopCell, rla_b1950)); },
            "Right ascension of the launch asymptote, degrees 0 to 360, Earth mean equator and equinox of B1950.")
        .def_property_readonly(
            "type", [](py::object self) { return cell_field<std::int32_t>(self, offsetof(PorkchopCell, type)); },
            "Transfer type, int32: 1 or 2; 0 where the cell has no transfer.")
        .def_property_readonly(
            "vinf", [](py::object self) { return cell_field<double>(self, offsetof(PorkchopCell, vinf), 6); },
            "Launch then arrival V-infinity vectors, km/s, standard coordinates (x toward the J2000 equinox, z "
            "toward the J2000 ecliptic pole), shape (launch dates, arrival dates, 6).")
        .def_property_readonly(
            "shape", [](const Porkchop& p) { return py::make_tuple(p.grid.launch.count, p.grid.arrival.count); },
            "(launch dates, arrival dates).")
        .def_property_readonly(
            "solved", [](const Porkchop& p) { return p.grid.solved; }, "Cells with a transfer.")
        .def_property_readonly(
            "dep", [](const Porkchop& p) { return p.grid.IP[0]; }, "Departure planet number.")
        .def_property_readonly(
            "arr", [](const Porkchop& p) { return p.grid.IP[1]; }, "Destination planet number.")
        .def_property_readonly(
            "revs", [](const Porkchop& p) { return p.grid.nrev; }, "Complete revolutions of every transfer.")
        .def_property_readonly(
            "ephemeris", [](const Porkchop& p) { return provenance_dict(p.ephemeris); },
            "The ephemeris of the scan's planet states, as zelk.ephemeris() gave it when the scan ran (a dict: "
            "name, description, file, coverage, planets, frame, time_scale, time_argument).")
        .def_property_readonly("best", &best_cell,
                               "The cell with the least launch C3 (the first in launch-major order on a tie) as a "
                               "dict: index (i, j), launch_jd, arrival_jd, tof_days, c3, vinf_launch, vinf_arrival, "
                               "dla_j2000, rla_j2000, dla_b1950, rla_b1950, type; None when no cell has a transfer.")
        .def("__repr__", [](const Porkchop& p) {
            return "<zelk.Porkchop " + std::to_string(p.grid.IP[0]) + " to " + std::to_string(p.grid.IP[1]) + ", " +
                   std::to_string(p.grid.launch.count) + " x " + std::to_string(p.grid.arrival.count) + " cells, " +
                   std::to_string(p.grid.solved) + " with a transfer>";
        });

    m.def("porkchop", &porkchop, py::arg("dep"), py::arg("arr"), py::arg("launch"), py::arg("arrival"),
          py::arg("revs") = 0, py::arg("threads") = py::none(), py::arg("progress") = py::none(),
          py::arg("exact") = false, PORKCHOP_DOC);
}

}  // namespace zelk::python
