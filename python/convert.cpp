/*
 * Turns Python values into the Julian dates, reals, integers and body numbers the library takes,
 * and refuses the rest with an error that names the argument. Dates enter through named(), which
 * runs date_of or dates_of and puts the argument's name before the message of a failure. Those two
 * call each other: dates_of hands scalars and the items of string or object arrays to date_of, and
 * date_of hands a numpy array back. Calendar, numpy and plain-number dates each end in checked_jd;
 * from_datetime also relies on date_of having loaded the C datetime table first.
 */
#include "convert.hpp"

#include <datetime.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bodies/constants.hpp"
#include "bodies/constants_file.hpp"
#include "diag/trace.hpp"
#include "porkchop/scan_spec.hpp"
#include "platform/text.hpp"
#include "time/calendar.hpp"

namespace zelk::python {
namespace {

// Julian date of 1970 January 1, 0h: numpy's datetime64 counts from there.
constexpr double UNIX_EPOCH_JD = 2440587.5;
constexpr std::int64_t MICROSECONDS_PER_DAY = 86'400'000'000;

// The command line's wording for a Julian date out of range; the calendar
// forms say "dates".
[[noreturn]] void out_of_years(const std::string& text, const char* which = "dates") {
    throw InputError("bad date '" + text + "': " + which + " must lie in the years 0100 to 9999");
}

// numpy's type `name` when numpy has been imported, else None: a caller that
// never used numpy cannot be holding one of its objects, and `import zelk`
// stays free of numpy's import time.
py::object numpy_type(const char* name) {
    // PyImport_GetModule only looks in sys.modules and returns a new reference, which
    // reinterpret_steal takes over below. A null without a Python error set just means numpy was
    // never imported.
    PyObject* np = PyImport_GetModule(py::str("numpy").ptr());
    if (!np) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::none();
    }
    return py::reinterpret_steal<py::object>(np).attr(name);
}

bool is_numpy(py::handle value, const char* name) {
    const py::object type = numpy_type(name);
    return !type.is_none() && py::isinstance(value, type);
}

// PyDateTimeAPI is a static pointer of this source file, null until the import macro fills it. The
// PyDate and PyDateTime checks read through it, so this must run before the first of them.
void import_datetime() {
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) throw py::error_already_set();
    }
}

// The Julian date of 0h of a calendar day (a .5 value), from the calendar.
double midnight(int year, int month, int day) {
    const std::int32_t cal[6] = {year, month, day, 0, 0, 0};
    return cal_to_jd(cal);
}

// A time of day, microseconds since 0h, added as the calendar adds it.
double at_time(double day_jd, std::int64_t microseconds) {
    return day_jd + (static_cast<double>(microseconds) / 1e6) / 86400.0;
}

double checked_jd(double jd, const std::string& text, const char* which = "dates") {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(jd >= PORKCHOP_JD_FIRST && jd <= PORKCHOP_JD_LAST)) out_of_years(text, which);
    return jd;
}

// Microseconds since 1970 January 1, 0h UTC, as a Julian date.
double from_unix_microseconds(std::int64_t us, const std::string& text) {
    // numpy stores NaT as the smallest 64-bit integer, so it has to be caught before the division
    // treats it as a date.
    if (us == std::numeric_limits<std::int64_t>::min()) throw InputError("bad date '" + text + "': not a time (NaT)");
    std::int64_t days = us / MICROSECONDS_PER_DAY;
    std::int64_t rest = us % MICROSECONDS_PER_DAY;
    // C++ division truncates towards zero, so a time before 1970 leaves a negative remainder. One
    // second before the epoch, -1,000,000, gives day 0 and rest -1,000,000, which become day -1
    // and rest 86,399,000,000, that is 23:59:59 of 1969 December 31.
    if (rest < 0) {
        rest += MICROSECONDS_PER_DAY;
        --days;
    }
    return checked_jd(at_time(UNIX_EPOCH_JD + static_cast<double>(days), rest), text);
}

double from_datetime(py::handle value) {
    py::object dt = py::reinterpret_borrow<py::object>(value);
    const std::string text = shown(value);
    if (PyDateTime_Check(dt.ptr())) {
        // A naive datetime has no UTC offset and is taken as UTC as it stands. An aware one is
        // shifted first, which may change its day or even its year, so the fields are read only
        // afterwards.
        if (!dt.attr("utcoffset")().is_none()) {
            const py::object utc = py::module_::import("datetime").attr("timezone").attr("utc");
            dt = dt.attr("astimezone")(utc);
        }
    }
    const int year = PyDateTime_GET_YEAR(dt.ptr());
    // Python years start at 1; the low ones are refused here, before midnight() passes them to the
    // calendar.
    if (year < 100) out_of_years(text);
    const double day = midnight(year, PyDateTime_GET_MONTH(dt.ptr()), PyDateTime_GET_DAY(dt.ptr()));
    if (!PyDateTime_Check(dt.ptr())) return checked_jd(day, text);
    // Held in 64 bits because the product below outgrows 32: 23:59:59 is 86,399 s, or
    // 86,399,000,000 microseconds.
    const std::int64_t seconds = PyDateTime_DATE_GET_HOUR(dt.ptr()) * 3600 + PyDateTime_DATE_GET_MINUTE(dt.ptr()) * 60 +
                                 PyDateTime_DATE_GET_SECOND(dt.ptr());
    return checked_jd(at_time(day, seconds * 1'000'000 + PyDateTime_DATE_GET_MICROSECOND(dt.ptr())), text);
}

// The dates of a datetime64 scalar or array, in row-major order. Each is
// checked in years first: a cast of a far date to microseconds wraps
// silently (numpy.datetime64("586560"), year 586560, would become a day of
// 2005) and a coarser cast cannot overflow.
std::vector<double> datetime64_dates(py::handle value) {
    const py::module_ np = py::module_::import("numpy");
    // ravel gives even a scalar one dimension, so the loop sees one element and date_of can take
    // [0] of the result.
    const py::array a = np.attr("ravel")(np.attr("asarray")(value));
    const auto years = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(
        a.attr("astype")("datetime64[Y]").attr("astype")("int64"));
    const auto us = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(
        a.attr("astype")("datetime64[us]").attr("astype")("int64"));
    if (!years || !us) throw py::error_already_set();
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(a.size()));
    constexpr std::int64_t nat = std::numeric_limits<std::int64_t>::min();
    for (py::ssize_t k = 0; k < a.size(); ++k) {
        const std::int64_t y = years.data()[k];
        // The year cast counts from 1970, so the accepted range is -1870 to 8029. NaT is let
        // through this test, and from_unix_microseconds then refuses it with its own message.
        if (y != nat && (y < 100 - 1970 || y > 9999 - 1970)) out_of_years(shown(a[py::int_(k)]));
        out.push_back(from_unix_microseconds(y == nat ? nat : us.data()[k], shown(a[py::int_(k)])));
    }
    return out;
}

[[noreturn]] void not_a_date(py::handle value) {
    throw py::type_error(
        "a date must be a Julian date, an ISO 8601 string, a datetime.datetime or a "
        "numpy.datetime64, not " +
        std::string(Py_TYPE(value.ptr())->tp_name));
}

// A Python exception of the same type with "what: " before its message.
[[noreturn]] void rethrow_named(const py::error_already_set& e, const char* what) {
    const std::string message = std::string(what) + ": " + shown(e.value());
    // matches() accepts subclasses as well, so those come out as plain TypeError or ValueError.
    // Other exceptions leave by the bare throw, unprefixed; it needs a handler to be active, so
    // call this only from a catch block.
    if (e.matches(PyExc_TypeError)) throw py::type_error(message);
    if (e.matches(PyExc_ValueError)) throw py::value_error(message);
    throw;
}

double date_of(py::handle value);
Dates dates_of(py::handle value);

double date_of(py::handle value) {
    if (py::isinstance<py::str>(value)) {
        LibraryScope scope;
        return parse_porkchop_date(value.cast<std::string>());
    }
    // bool is a subclass of int and would pass the number test below as Julian date 0 or 1, so it
    // is turned away first.
    if (PyBool_Check(value.ptr())) not_a_date(value);
    import_datetime();
    if (PyDate_Check(value.ptr())) {
        LibraryScope scope;
        return from_datetime(value);
    }
    if (is_numpy(value, "datetime64")) return datetime64_dates(value)[0];
    // Arrays are taken before the number test because numpy's array type fills the index slot too.
    // A zero-dimensional array counts as one date; shape (1,) is refused like other arrays with
    // dimensions.
    if (is_numpy(value, "ndarray")) {
        const Dates d = dates_of(value);
        if (!d.shape.empty())
            throw py::type_error("one date was expected, not an array of shape " + shown(value.attr("shape")));
        return d.jd[0];
    }
    // numpy.float64 derives from Python's float, but float32 and the other numpy floats do not,
    // hence the last test.
    if (PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) || is_numpy(value, "floating")) {
        const double jd = PyFloat_AsDouble(value.ptr());
        if (PyErr_Occurred()) {  // an int too large for a double
            PyErr_Clear();
            out_of_years(shown(value), "Julian dates");
        }
        return checked_jd(jd, shortest(jd), "Julian dates");
    }
    not_a_date(value);
}

Dates dates_of(py::handle value) {
    Dates out;
    // Only these three are read as many dates; other containers go to date_of as a single value.
    const bool many = py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value) || is_numpy(value, "ndarray");
    if (!many) {
        out.jd.push_back(date_of(value));
        return out;
    }
    const py::module_ np = py::module_::import("numpy");
    const py::array a = np.attr("asarray")(value);
    // Shape and values are kept apart: a 2 by 3 array gives shape {2, 3} and six dates in
    // row-major order. An empty list gives shape {0} and no dates.
    for (py::ssize_t k = 0; k < a.ndim(); ++k) out.shape.push_back(a.shape(k));
    out.jd.reserve(static_cast<std::size_t>(a.size()));
    const char kind = a.dtype().kind();
    if (kind == 'f' || kind == 'i' || kind == 'u') {
        // The c_style flag makes the data contiguous and row-major, so that p[k] may walk a
        // transposed or strided input; integers become doubles here.
        const auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
        const double* p = v.data();
        for (py::ssize_t k = 0; k < v.size(); ++k) out.jd.push_back(checked_jd(p[k], shortest(p[k]), "Julian dates"));
    } else if (kind == 'M') {
        out.jd = datetime64_dates(a);
    } else if (kind == 'U' || kind == 'O') {
        // A list of datetimes becomes an object array, and one of strings a string array.
        // Flattening before tolist gives single items instead of nested lists, and each goes
        // through the scalar rules.
        for (py::handle item : a.attr("ravel")().attr("tolist")()) out.jd.push_back(date_of(item));
    } else {
        throw py::type_error(
            "dates must be Julian dates, ISO 8601 strings, datetime.datetime or numpy.datetime64, "
            "not an array of " +
            shown(a.dtype()));
    }
    return out;
}

}  // namespace

// The members are built before this body runs, so capture and quiet errors are already in force
// when the thread's tracing is turned off.
LibraryScope::LibraryScope() { trace_quiet_thread(); }

py::object json_number(double x) { return std::isfinite(x) ? py::object(py::float_(x)) : py::object(py::none()); }

std::string shown(py::handle value) { return py::str(value).cast<std::string>(); }

// fn(), its errors with "what: " before their messages.
template <class F>
auto named(const char* what, F fn) {
    // Three handlers because failures come in three forms: the library's InputError, an exception
    // raised inside Python, and pybind11's type_error, which is still a C++ exception here. For
    // "launch" the message starts "launch: ". Other exceptions pass unchanged.
    try {
        return fn();
    } catch (const InputError& e) {
        throw InputError(std::string(what) + ": " + e.what());
    } catch (const py::error_already_set& e) {
        rethrow_named(e, what);
    } catch (const py::type_error& e) {
        throw py::type_error(std::string(what) + ": " + e.what());
    }
}

double julian_date(py::handle value, const char* what) {
    return named(what, [value] { return date_of(value); });
}

Dates julian_dates(py::handle value, const char* what) {
    return named(what, [value] { return dates_of(value); });
}

double real_number(py::handle value, const char* what) {
    // Strings and complex numbers are named outright since numpy's complex types offer __float__
    // and would lose their imaginary part. The remaining tests ask for a value that can really
    // become a float.
    if (PyBool_Check(value.ptr()) || py::isinstance<py::str>(value) || PyComplex_Check(value.ptr()) ||
        is_numpy(value, "complexfloating") || !PyNumber_Check(value.ptr()) ||
        !(PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) || py::hasattr(value, "__float__")))
        throw py::type_error(std::string(what) + " must be a number, not " + Py_TYPE(value.ptr())->tp_name);
    const double v = PyFloat_AsDouble(value.ptr());
    // -1.0 is both a legitimate value and the error return of PyFloat_AsDouble, so only a pending
    // Python error tells them apart.
    if (v == -1.0 && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            // The pending error is cleared before shown() calls back into Python. Long values are
            // shortened: 10**400 has 401 characters and is shown as its first 12 and "(401
            // digits)".
            PyErr_Clear();
            std::string text = shown(value);
            if (text.size() > 40) text = text.substr(0, 12) + "... (" + std::to_string(text.size()) + " digits)";
            PyErr_SetString(PyExc_OverflowError,
                            (std::string(what) + " = " + text + " does not fit a double (at most about 1.8e308)").c_str());
            throw py::error_already_set();
        }
        throw py::error_already_set();
    }
    return v;
}

void data_file_date(std::int32_t mdy[6], double jd) {
    std::int32_t cal[6];
    jd_to_cal(cal, jd);
    // The calendar gives year, month, day; the data file wants month, day, year. 2005 April 30, 6h
    // becomes 4, 30, 2005, 6, 0, 0.
    const std::int32_t order[6] = {cal[1], cal[2], cal[0], cal[3], cal[4], cal[5]};
    for (int k = 0; k < 6; ++k) mdy[k] = order[k];
}

std::int32_t int32_of(py::handle value, const char* what) {
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        throw py::type_error(std::string(what) + " must be an integer, not " + Py_TYPE(value.ptr())->tp_name);
    const py::int_ n = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!n) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    // For a value beyond 64 bits the call returns -1, which is itself in range, so the overflow
    // flag must be tested as well: 2**70 is caught by the flag, 2**40 by the limits.
    if (overflow != 0 || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw InputError(std::string(what) + " = " + shown(n) + " is out of range");
    return static_cast<std::int32_t>(v);
}

std::int32_t body_number(py::handle body, const char* what) {
    // An integer is checked only for its type and 32-bit range; whether a body has that number is
    // not looked up here.
    if (!py::isinstance<py::str>(body)) {
        if (PyBool_Check(body.ptr()) || !PyIndex_Check(body.ptr()))
            throw py::type_error(std::string(what) + " must be a body number or name, not " +
                                 Py_TYPE(body.ptr())->tp_name);
        return int32_of(body, what);
    }
    const std::string name(trim(body.cast<std::string>()));
    int sat = -1, planet = -1;
    {
        LibraryScope scope;
        // Must come before the lookup, or names that a constants file gives would not be found.
        PLCON();  // the names of a constants file's bodies
        PSNMBR(sat, planet, name);
    }
    // planet starts at -1, so a negative value after the lookup is read as no match. A positive
    // sat marks a satellite, whose planet number alone would silently stand for the wrong body.
    if (planet < 0) throw InputError(std::string(what) + ": no body is named '" + name + "'");
    if (sat > 0) throw InputError(std::string(what) + ": '" + name + "' is a satellite, not a planet");
    return planet;
}

}  // namespace zelk::python
