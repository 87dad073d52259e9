// The texts of a gravity-assist run that the command and the Python module
// both write: dates of MJD2000, the sequence, and the flyby atlas's table.
#pragma once

#include <string>

#include "mga/flyby_atlas.hpp"
#include "mga/problem.hpp"

namespace zelk::mga {

// ISO 8601 UTC to the second of an MJD2000 date, or "MJD2000 d" for a date
// the calendar cannot convert.
std::string date_utc(double mjd2000);

// The bodies of the sequence, "Earth-Venus-Earth-Jupiter".
std::string sequence_text(const Problem& p);

// The cells of an atlas as `zelk mga --atlas --csv` writes them: dates,
// time of flight, objective, feasibility, the flyby dates and the decision
// vector; a cell without a trajectory keeps its dates and nothing else.
std::string flyby_atlas_csv(const Problem& p, const FlybyAtlas& a);

}  // namespace zelk::mga
