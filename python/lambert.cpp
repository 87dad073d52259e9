/*
 * Solves a batch of Lambert transfers given as NumPy arrays and returns the two end velocities as
 * arrays. The arguments are checked first, with the GIL held, and reduced to contiguous arrays of
 * doubles and one row count; then the GIL is released and a single loop calls the solver once per
 * row through raw pointers. An input that holds one transfer serves all rows by being given a step
 * of zero. Bad arguments raise before anything is solved, while a row the solver cannot solve
 * becomes NaN in both results and the loop goes on.
 */
#include "lambert.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bodies/constants.hpp"
#include "convert.hpp"
#include "diag/errout.hpp"
#include "mechanics/lambert_grid.hpp"
#include "platform/text.hpp"

namespace zelk::python {
namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// ensure returns an empty object instead of throwing when the conversion fails, which lets the
// error name the argument and what it should have been. A bare True would convert to 1.0 without
// complaint, hence the separate test for bool.
Doubles doubles(py::handle value, const char* what, const char* wanted) {
    Doubles a = Doubles::ensure(value);
    if (!a || PyBool_Check(value.ptr()))
        throw py::type_error(std::string(what) + " must be " + wanted + ", not " + Py_TYPE(value.ptr())->tp_name);
    return a;
}

// The rows of a (3,) or (n, 3) array of positions: -1 for one position.
py::ssize_t position_rows(const Doubles& a, const char* what) {
    // The result is -1 and not 1 to keep a lone position apart from a (1, 3) array: the first is
    // repeated for every transfer and leads to results of shape (3,), the second fixes the number
    // of transfers at 1 and leads to (1, 3).
    if (a.ndim() == 1 && a.shape(0) == 3) return -1;
    if (a.ndim() == 2 && a.shape(1) == 3) return a.shape(0);
    throw InputError(std::string(what) + " must have shape (3,) or (n, 3), not " + shown(a.attr("shape")));
}

// A number of km^3/s^2, or the Sun's from the body tables for None.
double gravitational_parameter(py::handle mu_in) {
    double mu = 0.0;
    if (mu_in.is_none()) {
        LibraryScope scope;
        PSCONS(mu, "gm", 0, 0);  // the Sun's, a constants file's included
        return mu;
    }
    mu = real_number(mu_in, "mu");
    // Written as !(mu > 0.0) because every comparison with NaN is false, so NaN is refused
    // together with zero and negative values; isfinite is left to catch infinity.
    if (!(mu > 0.0) || !std::isfinite(mu))
        throw InputError("mu = " + shortest(mu) + " is not a positive gravitational parameter (km^3/s^2)");
    return mu;
}

constexpr const char* NAME_THE_UNIT =
    "zelk.lambert: give the time of flight as tof_s= (seconds) or tof_days= (days)";

// The times of flight in seconds, from exactly one of tof_s and tof_days:
// a bare number could be read either way, so it is refused.
Doubles flight_times(const py::args& extra, py::handle tof, py::handle tof_s, py::handle tof_days, const char*& name) {
    if (!extra.empty() || !tof.is_none())
        throw py::type_error(std::string(NAME_THE_UNIT) + "; a time of flight without its unit is not taken");
    // The two sides are equal both when neither time is given and when both are, so one test
    // covers both mistakes. Past it exactly one of the two is set.
    if (tof_s.is_none() == tof_days.is_none())
        throw py::type_error(std::string(NAME_THE_UNIT) + (tof_s.is_none() ? " (neither is given)" : ", not both"));
    const bool days = !tof_days.is_none();
    py::handle given = days ? tof_days : tof_s;
    name = days ? "tof_days" : "tof_s";
    // Lists, tuples and anything with __array__ go straight to the array conversion. Whatever
    // remains is passed through real_number for its checks alone; the number it returns is
    // dropped.
    if (!py::isinstance<py::list>(given) && !py::isinstance<py::tuple>(given) && !py::hasattr(given, "__array__"))
        real_number(given, name);  // a scalar: its kind and its size named
    Doubles t = doubles(given, name, days ? "a time of flight in days or an array (n,) of them"
                                         : "a time of flight in s or an array (n,) of them");
    if (!days) return t;
    // The seconds go into a new array because t may share its memory with the caller's own array,
    // which scaling in place would change. A scalar has no dimensions but a size of 1, so the loop
    // runs once for it: 2.5 days becomes 216000 s.
    Doubles s(std::vector<py::ssize_t>(t.shape(), t.shape() + t.ndim()));
    for (py::ssize_t k = 0; k < t.size(); ++k) s.mutable_data()[k] = t.data()[k] * 86400.0;
    return s;
}

// The parameters are plain handles so that pybind11 converts nothing beforehand and the checks
// below can word the errors themselves.
py::tuple lambert(py::handle r1_in, py::handle r2_in, const py::args& extra, py::handle tof_in, py::handle tof_s,
                  py::handle tof_days, py::handle mu_in, py::handle revs_in, py::handle branch_in,
                  py::handle prograde_in) {
    const char* tof_name = "tof_s";
    const Doubles tof = flight_times(extra, tof_in, tof_s, tof_days, tof_name);
    const std::int32_t revs = int32_of(revs_in, "revs");
    const std::int32_t branch = int32_of(branch_in, "branch");
    // numpy.bool_ does not derive from Python's bool and fails PyBool_Check, so it is recognised
    // by the kind of its dtype. An integer such as 1 is refused.
    const bool numpy_bool = py::hasattr(prograde_in, "dtype") && prograde_in.attr("dtype").attr("kind").cast<std::string>() == "b";
    if (!PyBool_Check(prograde_in.ptr()) && !numpy_bool)
        throw py::type_error(std::string("prograde must be True or False, not ") + Py_TYPE(prograde_in.ptr())->tp_name);
    const bool prograde = PyObject_IsTrue(prograde_in.ptr()) == 1;
    if (revs < 0) throw InputError("revs = " + std::to_string(revs) + " is not a number of revolutions (0 or more)");
    // With revs >= 1 only branches 1 and 2 pass; with revs = 0 the value 0 passes as well. The
    // default branch of 0 is thus no choice for a multi-revolution transfer: revs=1 without a
    // branch raises.
    if (revs > 0 ? branch != 1 && branch != 2 : branch < 0 || branch > 2)
        throw InputError("branch = " + std::to_string(branch) +
                         (revs > 0 ? " with revs >= 1 must be 1 (the smaller semi-major axis) or 2 (the larger)"
                                   : " must be 0, 1 or 2 (ignored with revs = 0)"));
    const double mu = gravitational_parameter(mu_in);

    const Doubles r1 = doubles(r1_in, "r1", "a position (3,) or positions (n, 3) in km");
    const Doubles r2 = doubles(r2_in, "r2", "a position (3,) or positions (n, 3) in km");
    const py::ssize_t rows1 = position_rows(r1, "r1"), rows2 = position_rows(r2, "r2");
    if (tof.ndim() > 1) throw InputError(std::string(tof_name) + " must be a scalar or of shape (n,), not " + shown(tof.attr("shape")));
    const py::ssize_t rows_t = tof.ndim() == 1 ? tof.shape(0) : -1;
    // Inputs marked -1 have no say; the first real row count sets n and later ones must equal it.
    // Shapes (3,), (5, 3) and (5,) count as -1, 5 and 5, giving n = 5. A (1, 3) array counts as 1
    // and is not stretched to 5. If all three are -1, n stays -1.
    py::ssize_t n = -1;
    for (py::ssize_t rows : {rows1, rows2, rows_t}) {
        if (rows < 0) continue;
        if (n >= 0 && rows != n)
            throw InputError("r1 " + shown(r1.attr("shape")) + ", r2 " + shown(r2.attr("shape")) + " and " + tof_name + " " +
                             shown(tof.attr("shape")) + " give different numbers of transfers");
        n = rows;
    }

    // Empty arrays give n = 0, which is not the single case: the results then have shape (0, 3)
    // and the loop does not run.
    const bool one = n < 0;
    const py::ssize_t count = one ? 1 : n;
    std::vector<py::ssize_t> shape{3};
    if (!one) shape.insert(shape.begin(), n);
    py::array_t<double> v1(shape), v2(shape);
    // All pointers are fetched before the GIL is released, since array objects must not be used
    // without it. The arrays are locals of this function and so outlive the loop.
    double* out1 = v1.mutable_data();
    double* out2 = v2.mutable_data();
    const double *p1 = r1.data(), *p2 = r2.data(), *pt = tof.data();
    // A step of 0 reads the same element for every k. With r1 of shape (3,) and r2 of shape (5,
    // 3), k = 4 reads r1 from offset 0 and r2 from offset 12.
    const py::ssize_t step1 = rows1 < 0 ? 0 : 3, step2 = rows2 < 0 ? 0 : 3, step_t = rows_t < 0 ? 0 : 1;
    {
        py::gil_scoped_release release;
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        for (py::ssize_t k = 0; k < count; ++k) {
            const double *a = p1 + k * step1, *b = p2 + k * step2;
            // The zelk:: is needed: in this namespace a plain lambert names the binding function,
            // which hides the solver.
            const LambertSolution s =
                zelk::lambert({a[0], a[1], a[2]}, {b[0], b[1], b[2]}, pt[k * step_t], mu, revs, branch, prograde);
            for (int i = 0; i < 3; ++i) {
                out1[3 * k + i] = s.ok ? s.v1[static_cast<std::size_t>(i)] : nan;
                out2[3 * k + i] = s.ok ? s.v2[static_cast<std::size_t>(i)] : nan;
            }
        }
    }
    return py::make_tuple(v1, v2);
}

constexpr const char* LAMBERT_DOC =
    R"(lambert(r1, r2, *, tof_s=None, tof_days=None, mu=None, revs=0, branch=0, prograde=True)
--

Lambert's problem: the velocities at both ends of the conic about a central body
that goes from r1 to r2 in the given time of flight, by the solver of the porkchop scans (Izzo's
method: Householder's iteration on Lancaster's time of flight).

r1, r2: positions in km relative to the central body, in any inertial frame (both in
  the same), shape (3,) for one transfer or (n, 3) for n.
tof_s, tof_days: the time of flight in seconds or in days (exactly one of them, by
  keyword: a bare number is refused), a scalar or shape (n,).
mu: the central body's gravitational parameter, km^3/s^2; None: the Sun's, from the
  body tables (a constants file's value when one is applied).
revs: complete revolutions about the central body, 0 or more.
branch: with revs >= 1, which of the two solutions: 1 the smaller semi-major axis,
  2 the larger; ignored with revs = 0.
prograde: True, the transfer whose angular momentum has a z component of 0 or more
  in the frame of r1 and r2 (in the program's standard frame, the ecliptic one, the
  way the planets go round); False, the other way round. For r1 and r2 near the xy
  plane the prograde transfer is the short way when r2 lies at most 180 degrees
  ahead of r1, else the long way.

Returns (v1, v2): the velocities in km/s in the frame of r1 and r2 at r1 and, the
time of flight later, at r2; shape (3,) when r1, r2 and the time each hold one transfer, else (n, 3)
(the inputs of one transfer repeated for every row). A row without a solution
(the time, |r1| or |r2| not positive and finite, r1 and r2 parallel or opposite, a time
below the least time of revs revolutions, no convergence) is NaN; no exception.
Raises TypeError for a time of flight without its unit (lambert(r1, r2, 321.0)),
none or both of tof_s and tof_days; ValueError for shapes that do not fit, revs < 0, a branch that is not 1 or 2
with revs >= 1, and a mu that is not positive and finite. The GIL is released
while the transfers are solved.)";

}  // namespace

// The py::args parameter has no py::arg of its own, so the names listed here skip it. pybind11
// makes the parameters after it keyword-only.
void bind_lambert(py::module_& m) {
    // The extra positional arguments and a keyword tof are taken only to be
    // refused with a message that names the units.
    m.def("lambert", &lambert, py::arg("r1"), py::arg("r2"), py::arg("tof") = py::none(),
          py::arg("tof_s") = py::none(), py::arg("tof_days") = py::none(), py::arg("mu") = py::none(),
          py::arg("revs") = 0, py::arg("branch") = 0, py::arg("prograde") = true, LAMBERT_DOC);
}

}  // namespace zelk::python
