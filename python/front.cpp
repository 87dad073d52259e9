/*
 * Finishes the module in Python: the bound functions get plain Python wrappers, and the two
 * porkchop classes gain alias names, date properties and to_dataframe. bind_python_side runs
 * SOURCE once in a private dictionary that then serves as the globals of the functions defined
 * there. LATER_SOURCE is handed over only as text; _later compiles it at the first bad call or
 * table request and keeps the result. The functions and classes must therefore already be bound
 * when bind_python_side is called.
 */
#include "front.hpp"

#include <pybind11/eval.h>

namespace py = pybind11;

namespace zelk::python {
namespace {

// pybind11's functions are methods of a capsule, and help() says so
// ("method of builtins.PyCapsule instance"): each public function becomes a
// plain Python function that calls it, with its name and docstring, and its
// signature through __wrapped__ (the first line of the bound docstring).
// numpy and pandas are imported by the first call that needs them.
constexpr const char* LATER_SOURCE = R"PY(
def _call_error(impl, args, kwargs):
    # pybind11's own text names the C++ types of the arguments (handle): the
    # call is bound to the signature instead, which says what is wrong.
    import inspect
    signature = inspect.signature(impl)
    name = "zelk." + impl.__name__
    try:
        bound = signature.bind(*args, **kwargs)
    except TypeError as e:
        return "%s: %s (the call is %s%s)" % (name, e, name, signature)
    for key, value in bound.arguments.items():
        default = signature.parameters[key].default
        if isinstance(default, bool) and not isinstance(value, bool):
            return "%s: %s must be True or False, not %s" % (name, key, type(value).__name__)
    return "%s: an argument of the wrong kind (the call is %s%s)" % (name, name, signature)

_CELL_COLUMNS = ("launch_vinf_kms", "launch_c3_km2s2", "launch_dla_b1950_deg", "launch_rla_b1950_deg",
                 "launch_dla_j2000_deg", "launch_rla_j2000_deg", "arrival_vinf_kms", "arrival_c3_km2s2",
                 "total_vinf_kms", "transfer_type")
_PERIOD_COLUMNS = ("launch_jd", "arrival_jd", "tof_days", "launch_vinf_kms", "launch_c3_km2s2",
                   "launch_dla_b1950_deg", "launch_rla_b1950_deg", "launch_dla_j2000_deg", "launch_rla_j2000_deg",
                   "arrival_vinf_kms", "arrival_c3_km2s2", "total_vinf_kms", "transfer_type", "revs", "branch",
                   "near_180", "layer", "arrival_index")

def _pandas():
    try:
        import pandas
    except ImportError as e:
        raise ImportError("to_dataframe needs pandas, which is not installed (Debian: apt-get install python3-pandas)",
                          name="pandas") from e
    return pandas

def _to_dataframe(self, table="cells"):
    pandas = _pandas()
    import numpy
    p = _scan(self)
    if table == "launch_period":
        if not isinstance(self, Porkchop):
            raise ValueError("to_dataframe: the launch period is a Porkchop's table, not a layer's")
        period = p.launch_period
        frame = pandas.DataFrame({name: period[name] for name in _PERIOD_COLUMNS})
        frame.insert(1, "launch_date", _datetime64(period["launch_jd"]))
        return frame
    if table != "cells":
        raise ValueError("to_dataframe: table must be 'cells' or 'launch_period', not %r" % (table,))
    n, m = p.shape
    launch, arrival = numpy.repeat(p.launch_jd, m), numpy.tile(p.arrival_jd, n)
    frames = []
    for layer in (p.layers if isinstance(self, Porkchop) else (self,)):
        columns = {"launch_jd": launch, "launch_date": _datetime64(launch), "arrival_jd": arrival,
                   "arrival_date": _datetime64(arrival), "tof_days": arrival - launch}
        for name in _CELL_COLUMNS:
            if name == "arrival_c3_km2s2":
                columns[name] = numpy.ravel(layer.arrival_vinf_kms) ** 2
            else:
                columns[name] = numpy.ravel(getattr(layer, name))
        columns["revs"] = numpy.full(n * m, layer.revs, dtype="int32")
        columns["branch"] = numpy.ravel(layer.branches)
        columns["feasible"] = numpy.ravel(layer.feasible)
        columns["near_180"] = numpy.ravel(layer.near_180)
        frames.append(pandas.DataFrame(columns))
    return frames[0] if len(frames) == 1 else pandas.concat(frames, ignore_index=True)

)PY";

// _later runs the later text with _LATER as its locals, then copies the names into the shared
// globals, because functions there such as _pandas find each other only through globals. That copy
// also replaces the global _to_dataframe, but the classes keep the short version they were given,
// which fetches the full one from _LATER. _front raises its new TypeError after the except block
// has ended, so pybind11's text is not chained to it; other TypeErrors pass untouched. _datetime64
// rounds before the integer cast, which would truncate: JD 2440588.0 gives 43200 s, noon of 1970
// January 1.
constexpr const char* SOURCE = R"PY(
# What only some calls need is compiled on first use: import zelk stays quick.
_LATER = {}

def _later(name):
    if not _LATER:
        exec(LATER_SOURCE, globals(), _LATER)
        globals().update(_LATER)
    return _LATER[name]

def _to_dataframe(self, table="cells"):
    """to_dataframe(table="cells") -> pandas.DataFrame

    table="cells": one row per cell and layer (every layer of a Porkchop, in the order of layers; this layer of a
    PorkchopLayer), launch-date major, with the columns and names of the CSV table: launch_jd, launch_date,
    arrival_jd, arrival_date (numpy.datetime64[s] beside the Julian dates), tof_days, launch_vinf_kms,
    launch_c3_km2s2, launch_dla_b1950_deg, launch_rla_b1950_deg, launch_dla_j2000_deg, launch_rla_j2000_deg,
    arrival_vinf_kms, arrival_c3_km2s2, total_vinf_kms, transfer_type, revs, branch, feasible, near_180 (a cell
    without a transfer holds NaN and transfer_type 0).
    table="launch_period" (a Porkchop only): the launch-period table, one row per launch date, with the columns of
    `zelk porkchop --period` and launch_date.

    Raises ImportError naming pandas when it is not installed (python3-pandas).
    """
    return _later("_to_dataframe")(self, table)

def _front(impl):
    def front(*args, **kwargs):
        try:
            return impl(*args, **kwargs)
        except TypeError as e:
            if "incompatible function arguments" not in str(e):
                raise
            message = _later("_call_error")(impl, args, kwargs)
        raise TypeError(message)
    front.__name__ = front.__qualname__ = impl.__name__
    front.__doc__ = impl.__doc__
    front.__module__ = "zelk"
    front.__wrapped__ = impl
    return front

for _name in FUNCTIONS:
    if hasattr(module, _name):
        setattr(module, _name, _front(getattr(module, _name)))

# The names of the table (docs/names.md) beside the older Python names.
_ALIASES = (("launch_c3_km2s2", "c3"), ("launch_vinf_kms", "vinf_launch"), ("arrival_vinf_kms", "vinf_arrival"),
            ("total_vinf_kms", "vinf_total"), ("launch_dla_j2000_deg", "dla_j2000"),
            ("launch_rla_j2000_deg", "rla_j2000"), ("launch_dla_b1950_deg", "dla_b1950"),
            ("launch_rla_b1950_deg", "rla_b1950"), ("transfer_type", "type"))
for _cls in (Porkchop, PorkchopLayer):
    for _new, _old in _ALIASES:
        setattr(_cls, _new, getattr(_cls, _old))

def _scan(self):
    return self if isinstance(self, Porkchop) else self.porkchop

def _tof_days(self):
    """Time of flight of every cell, days: arrival_jd[j] - launch_jd[i], shape (launch dates, arrival dates)."""
    p = _scan(self)
    return p.arrival_jd[None, :] - p.launch_jd[:, None]

def _datetime64(jd):
    import numpy
    seconds = numpy.rint((jd - 2440587.5) * 86400.0).astype("int64")
    return seconds.astype("datetime64[s]")

def _launch_dates(self):
    """The launch dates as numpy.datetime64[s] (UTC, to the nearest second), beside launch_jd."""
    return _datetime64(_scan(self).launch_jd)

def _arrival_dates(self):
    """The arrival dates as numpy.datetime64[s] (UTC, to the nearest second), beside arrival_jd."""
    return _datetime64(_scan(self).arrival_jd)

for _cls in (Porkchop, PorkchopLayer):
    _cls.tof_days = property(_tof_days, doc=_tof_days.__doc__)
    _cls.launch_dates = property(_launch_dates, doc=_launch_dates.__doc__)
    _cls.arrival_dates = property(_arrival_dates, doc=_arrival_dates.__doc__)
    _cls.to_dataframe = _to_dataframe
)PY";

}  // namespace

// Call this after the functions and both classes are bound: the wrappers replace attributes of the
// module, and a missing class raises at once. The older attribute names listed in _ALIASES must
// exist on both classes too, since each alias is read from the class and set again under the new
// name.
void bind_python_side(py::module_& m) {
    // This dictionary outlives the call, as the Python functions defined in it hold it as their
    // globals. What is put in here stays reachable from them, but not as attributes of the module.
    py::dict scope;
    // Names such as hasattr, setattr and property are looked up through this entry, both while
    // SOURCE runs and later, when its functions are called.
    scope["__builtins__"] = py::module_::import("builtins");
    scope["module"] = m;
    scope["Porkchop"] = m.attr("Porkchop");
    scope["PorkchopLayer"] = m.attr("PorkchopLayer");
    // Only stored now and read at the first _later call, so a syntax error in that text would show
    // up then and not at import. Its cell table lines up with numpy.ravel of the row-major arrays:
    // for 2 launch and 3 arrival dates, repeat gives each launch date three times running, and
    // tile gives the three arrival dates twice.
    scope["LATER_SOURCE"] = LATER_SOURCE;
    // A new public function needs its name here to get a wrapper and the clearer argument errors;
    // names the module lacks are skipped. For a call that does not fit, the wrapper binds the
    // arguments to the signature, which reports a missing or unknown one, and then looks for a
    // non-bool given where the default is a bool.
    scope["FUNCTIONS"] = py::make_tuple("planet_state", "transfer", "search", "run", "porkchop", "lambert",
                                        "set_ephemeris", "ephemeris", "load_constants", "body_number", "mga",
                                        "mga_evaluate", "mga_atlas");
    // With no separate locals, the top-level names land in scope itself, where the functions can
    // find them later. A Python error in SOURCE comes out of this call as error_already_set.
    py::exec(SOURCE, scope);
}

}  // namespace zelk::python
