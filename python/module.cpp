// The Python module zelk: the library's report path, ephemerides, Lambert
// solver and porkchop scan for Python and NumPy. Every function converts its arguments, releases
// the GIL, calls the library and converts the results back; the numbers are
// the library's own, computed by the same code as the program's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "bodies/constants_file.hpp"
#include "bodies/ephemeris.hpp"
#include "convert.hpp"
#include "diag/errout.hpp"
#include "ephemeris.hpp"
#include "front.hpp"
#include "lambert.hpp"
#include "orbits/frames.hpp"
#include "porkchop.hpp"
#include "report.hpp"

namespace py = pybind11;

namespace zelk::python {
// Binds the module's functions and builds the module object at import. planet_state and
// load_constants share one pattern: they convert Python arguments while holding the GIL, do the
// library work in an inner block that has released it, and create Python results or throw the
// final error once that block has ended. Failures travel as C++ exceptions, which the handlers
// registered during module initialisation turn into zelk.Error or ValueError. The remaining
// functions are added by bind_ functions, all to the same module object.
void bind_mga(py::module_& m);
namespace {

// The coordinate code of a frame name (Cartesian form).
int frame_code(const std::string& frame) {
    // The match is exact and case sensitive. Code 10 is the frame planet_state takes PLSTT's
    // vectors to be in, so it converts nothing for "standard".
    if (frame == "standard") return 10;
    if (frame == "eme_b1950") return 11;
    if (frame == "eme_j2000") return 15;
    if (frame == "ecliptic_b1950") return 16;
    throw InputError("frame must be 'standard', 'eme_b1950', 'eme_j2000' or 'ecliptic_b1950', not '" + frame + "'");
}

// The result has the shape of the dates with a last axis of 3: dates of shape (2, 4) give arrays
// of shape (2, 4, 3), filled from 8 dates in one flat loop.
py::tuple planet_state(py::handle body, py::handle jd, const std::string& frame) {
    const std::int32_t planet = body_number(body, "body");
    const int code = frame_code(frame);
    const Dates dates = julian_dates(jd, "jd");
    std::vector<py::ssize_t> shape = dates.shape;
    shape.push_back(3);
    py::array_t<double> r(shape), v(shape);
    // The raw pointers are taken while the GIL is held; the loop then writes through them without
    // touching a Python object. r and v own the memory and outlive the block.
    double* rp = r.mutable_data();
    double* vp = v.mutable_data();
    {
        // Declared first, so destroyed last: the scope and the ephemeris use end before the GIL is
        // taken back, also when an exception leaves the block.
        py::gil_scoped_release release;
        EphemerisUse use;
        // Which bodies and dates are valid depends on the ephemeris in use, so both checks follow
        // EphemerisUse instead of standing with the conversions above. They precede the loop, so a
        // refused date stops the call before any state is computed.
        require_planet(planet, "body");
        require_covered(dates.jd, "jd");
        LibraryScope scope;
        for (std::size_t k = 0; k < dates.jd.size(); ++k) {
            // Position in s[0] to s[2], velocity in s[3] to s[5].
            double s[6];
            PLSTT(s, dates.jd[k], planet);
            if (code != 10) {
                // Each vector is converted in place from frame 10 to the requested one, position
                // and velocity by separate calls.
                CTRANS(s, code, s, 10);
                CTRANS(s + 3, code, s + 3, 10);
            }
            for (int i = 0; i < 3; ++i) {
                // Date k fills elements 3k to 3k + 2: for k = 5 these are 15 to 17, which is
                // [1][1] in a result of shape (2, 4, 3).
                rp[3 * k + i] = s[i];
                vp[3 * k + i] = s[3 + i];
            }
        }
    }
    return py::make_tuple(r, v);
}

void load_constants(py::handle path) {
    // os.fspath accepts a string or a path object such as pathlib.Path and raises TypeError for
    // other kinds. It needs the GIL, so the path is a C++ string before the release.
    const std::string file = py::module_::import("os").attr("fspath")(path).cast<std::string>();
    // Declared outside the block so that the outcome is tested after the GIL is held again.
    bool applied = false;
    {
        py::gil_scoped_release release;
        LibraryScope scope;
        applied = apply_constants_file(file);
    }
    // A false result means only that the call came too late; it must not pass silently, since the
    // caller would go on computing with other constants.
    if (!applied)
        throw Fatal("the constants are already in use: load_constants must come before the first computation");
}

constexpr const char* MODULE_DOC = R"(ZELK from Python: ballistic transfers between planets, the date search,
planet ephemerides, Lambert's problem and porkchop scans, computed by the same
C++ library as the zelk program, with NumPy arrays.

Dates are UTC and may be given as Julian dates (float), ISO 8601 strings
("2005-04-30", "2005-04-30T12:00:00" or "2005-04-30 12:00", a trailing "Z"
allowed), datetime.datetime (naive: UTC; aware: converted to UTC),
datetime.date (0h) or numpy.datetime64, in the years 0100 to 9999; where many
dates are taken, as lists, tuples or NumPy arrays of these. A date outside the
years or outside what the ephemeris covers raises ValueError naming the
argument. The "erfa" ephemeris and SPK
kernels are read at the TDB instant of each UTC date (about 69 s later in
2020, from ERFA's leap seconds), as the program reads them.
Bodies are numbers (1 Mercury ... 9 Pluto, 10 to 12 bodies of a constants
file) or names ("earth", "Mars"; the names a constants file gives).

Constants: as the program does, the first computation applies a file named
j2000data in the working directory, if there is one; load_constants(path)
applies another file instead, before the first computation.

Ephemeris: the built-in mean elements unless set_ephemeris chose "erfa" or a
JPL SPK kernel (the program's --ephemeris), for the whole process; results
record it (see set_ephemeris and ephemeris()).

Units are in the names where a number could be read two ways (lambert's
tof_s= or tof_days=), and results use the names of the CSV table
(launch_c3_km2s2, arrival_vinf_kms, ...; the older c3, vinf_arrival, ... stay
as aliases).

Errors: zelk.Error (a RuntimeError) carries the library's message for what
ends a run of the program with status 1; ValueError for bad input, with the
program's wording; TypeError for values of the wrong kind; OverflowError for
a number that does not fit a double. Each names the argument.

Ctrl-C stops a porkchop scan and raises KeyboardInterrupt; os.fork while other
threads compute is safe.

Every function releases the GIL while it computes; calls from several
threads run in parallel.)";

}  // namespace
}  // namespace zelk::python

PYBIND11_MODULE(zelk, m) {
    using namespace zelk::python;
    // The signatures are written into the docstrings: pybind11's would name
    // the C++ argument types (handle, object) instead of what is accepted.
    py::options options;
    // Holds for every function defined while the options object lives, those of the bind_
    // functions included, so it must precede the first def.
    options.disable_function_signatures();
    m.doc() = MODULE_DOC;
    register_fork_handlers();
    m.attr("__version__") = ZELK_VERSION;

    // Creates the Python class as a subclass of RuntimeError, so a caller's except RuntimeError
    // catches it too, and registers the translation of Fatal to it.
    py::object error = py::register_exception<zelk::Fatal>(m, "Error", PyExc_RuntimeError);
    error.attr("__doc__") =
        "A fatal condition of the library (exit status 1 of the program): args[0] is the library's "
        "message, as the program writes it on standard error.";
    // pybind11 asks the translator registered last first, so InputError is tested before Fatal.
    // Any other exception leaves the lambda and goes on to the next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // Rethrowing is how the type behind an exception_ptr is recovered; a null pointer sets
            // no Python error.
            if (p) std::rethrow_exception(p);
        } catch (const zelk::InputError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    // The docstring opens with the call's signature and a "--" line, the form from which CPython
    // takes __text_signature__; a changed argument or default must be changed there as well.
    m.def("planet_state", &planet_state, py::arg("body"), py::arg("jd"), py::arg("frame") = "standard",
          R"(planet_state(body, jd, frame="standard")
--

Heliocentric position and velocity of a planet from the ephemeris in use (the
built-in mean elements unless set_ephemeris chose another).

body: a body number or name (0 or "sun" gives zeros).
jd: one date, or a sequence or array of dates (any date form; see the module).
frame: the frame of both vectors, Sun centred:
  "standard"        x toward the J2000 equinox, z toward the J2000 ecliptic pole
  "eme_b1950"       Earth mean equator and equinox of B1950
  "eme_j2000"       Earth mean equator and equinox of J2000 (EME2000)
  "ecliptic_b1950"  Earth mean ecliptic and equinox of B1950 (the element pages' frame)

Returns (r, v): position in km and velocity in km/s, each of shape (3,) for one
date and jd.shape + (3,) for an array. Raises zelk.Error for a body that does not
exist (" ASTROD:  bad planet number") or a date the ephemeris does not cover (more
than ten centuries from 1950 for the mean elements), ValueError for a planet the
chosen ephemeris does not give (Pluto with "erfa").)");

    bind_report(m);

    m.def("load_constants", &load_constants, py::arg("path"),
          R"(load_constants(path)
--

Applies a constants file (the format of j2000data) from any path.

It takes the place of the working directory's j2000data and must come before the
first computation of the process (the constants are applied once, as in the
program); after that it raises zelk.Error. Raises ValueError when there is no
such file and zelk.Error for an error in the file (its message names it).)");

    // The lambda fixes the word that names the argument in error messages, so Python sees a
    // function of one argument.
    m.def(
        "body_number", [](py::handle body) { return body_number(body, "body"); }, py::arg("body"),
        R"(body_number(body)
--

The number of a body given by number or name, as every function takes it: "earth" is 3;
the names a constants file gives (slots 10 to 12) included. Raises ValueError for a name
no body has and for a satellite's name.)");

    // These run after the exception translators are registered and while the signature option is
    // still in force.
    bind_lambert(m);
    bind_ephemeris(m);
    bind_porkchop(m);
    bind_mga(m);  // python/mga.cpp
    bind_python_side(m);
}
