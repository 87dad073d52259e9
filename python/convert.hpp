// Conversions between Python values and the library's: dates, bodies,
// integers and names of choices, and the scope every library call runs in.
// Bad values raise ValueError (zelk::InputError) with the command line's
// wording where the command line has the same value; values of a wrong kind
// raise TypeError.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diag/errout.hpp"
#include "platform/console.hpp"

namespace zelk::python {

namespace py = pybind11;

// Held on the thread that calls the library, for the whole call: the
// thread never traces nor starts the trace dialogue, the records written
// on the console units go into a string that is dropped (the echo of a
// constants file, the report's pages), and a fatal condition becomes a
// zelk::Fatal carrying its message without writing it on standard error.
class LibraryScope {
public:
    LibraryScope();
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;

private:
    platform::ReportCapture capture_;
    QuietErrors quiet_;
};

// A date as a Julian date (UTC, days).
//   float, int    a Julian date
//   str           "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" (a trailing "Z"
//                 allowed) or a Julian date, read as the command line reads
//                 porkchop dates
//   datetime.datetime  UTC when naive, converted to UTC when aware;
//                 microseconds kept
//   datetime.date      0h UTC of the day
//   numpy.datetime64   UTC, to the microsecond
// Notes:
//   1) Every date must lie in the years 0100 to 9999; ValueError otherwise
//      (and for NaN, infinities and NaT). A datetime64 is checked in years
//      before it is converted: a cast to a finer unit wraps silently.
//   2) A time of day becomes day + seconds / 86400 from the Julian date of
//      the day's 0h, as the calendar forms it, so "2005-04-30T06:00:00",
//      datetime(2005, 4, 30, 6) and numpy.datetime64("2005-04-30T06:00")
//      give the same double.
// `what` names the argument in every message ("launch: bad date ...").
double julian_date(py::handle date, const char* what);

// Many dates: a scalar of any form above gives shape (), a sequence or an
// array of them (floats, datetime64, strings or objects) its own shape.
struct Dates {
    std::vector<double> jd;          // row-major
    std::vector<py::ssize_t> shape;  // empty for a scalar
};
Dates julian_dates(py::handle dates, const char* what);

// A real number where a float is taken: TypeError naming `what` for a
// value that is not a real number (bool, str, complex included),
// OverflowError naming it for one that does not fit a double (10**400).
// NaN and the infinities are returned: the callers' own rules judge them.
double real_number(py::handle value, const char* what);

// The date as the data file gives it: month, day, year, hour, minute,
// second, rounded to the nearest second.
void data_file_date(std::int32_t mdy[6], double jd);

// A body number: an int, or a name matched as the constants name bodies
// ("earth", "Earth"; the names a constants file gives to slots 10 to 12
// included). Applies the constants file first for a name. `what` names the
// argument in messages. A satellite's name is refused: the transfer
// functions take planets.
std::int32_t body_number(py::handle body, const char* what);

// A Python int that fits a 32-bit integer (numpy integers included; bool
// refused).
std::int32_t int32_of(py::handle value, const char* what);

// A number as the JSON documents hold it: a float, or None for NaN and the
// infinities, which have no JSON form and are written as null there.
py::object json_number(double x);

// The text of a value for messages: str() of it.
std::string shown(py::handle value);

}  // namespace zelk::python
