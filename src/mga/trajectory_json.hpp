// A gravity-assist result as one JSON document: the objective, the decision
// vector, every event and leg, the totals, the problem, the ephemeris and,
// for an optimised trajectory, the optimiser's settings and figures. The
// command's --json and the Python module's dictionaries are this document.
#pragma once

#include <span>
#include <string>

#include "mga/evaluate.hpp"
#include "mga/optimiser.hpp"
#include "mga/problem.hpp"

namespace zelk::mga {

struct TrajectoryDocument {
    const Problem* problem = nullptr;
    std::span<const double> x;
    const Trajectory* trajectory = nullptr;
    const OptimiserResult* optimiser = nullptr;  // null: an evaluation of a given vector
    std::string ephemeris_json;                  // the "ephemeris" record, a JSON object
};

// Pretty-printed, with a final newline. Throws InputError when the program
// was built without the JSON library.
std::string trajectory_json(const TrajectoryDocument& doc);

// The "ephemeris" record of the benchmark's analytic elements (--ephemeris
// gtop), with the same fields as the program's other ephemerides.
std::string gtop_ephemeris_json();

// Words for the problem's choices, as the command line and the document
// spell them: "mga"/"1dsm", "dv"/"dv-no-launch"/"arrival-vinf"/"tof",
// "flyby"/"rendezvous"/"capture".
const char* legs_word(LegKind k);
const char* objective_word(Objective o);
const char* arrival_word(Arrival::Kind k);
// The unit of the objective: "km/s", or "days" for a time of flight.
const char* objective_unit(Objective o);

}  // namespace zelk::mga
