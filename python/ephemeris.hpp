// zelk.set_ephemeris and zelk.ephemeris: the process-wide ephemeris choice
// of the command line's --ephemeris, for the module, and the record each
// result keeps of it.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "bodies/ephemeris_choice.hpp"

namespace zelk::python {

// Held, with the GIL released, by every call that computes planet states,
// for as long as it computes: set_ephemeris waits until no thread holds
// one, and new holders wait while it makes its selection, so no state is
// computed while the choice changes. Nested holders on one thread (a
// progress callback that calls the module) do not wait.
class EphemerisUse {
public:
    EphemerisUse();
    ~EphemerisUse();
    EphemerisUse(const EphemerisUse&) = delete;
    EphemerisUse& operator=(const EphemerisUse&) = delete;
};

// ValueError "<what> = 9 (Pluto) is not in the ephemeris erfa, which gives
// planets 1-8" when the selected ephemeris does not give the planet.
void require_planet(int planet, const char* what);

// ValueError "<what>: the date JD ... is outside the ephemeris mean, which
// covers JD ... to ... (0950-01-01 to 2949-12-31)" when a date lies more
// than a few minutes outside the coverage of the ephemeris in use (dates
// nearer its ends are left to the library, which reads them at TDB). Held
// with an EphemerisUse.
void require_covered(const std::vector<double>& jd, const char* what);

// Registers the fork handlers of the gate once: a child forked while
// another thread computes would otherwise wait for ever for that thread.
void register_fork_handlers();

// The record of an ephemeris as a dict: the "ephemeris" record of the
// --json document (name, description, file, coverage, planets, frame,
// time_scale, time_argument).
pybind11::object provenance_dict(const EphemerisProvenance& p);

void bind_ephemeris(pybind11::module_& m);

}  // namespace zelk::python
