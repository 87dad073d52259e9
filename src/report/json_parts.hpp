// Parts the program's JSON documents share (built with the JSON library
// only).
#pragma once

#ifdef ZELK_HAVE_JSON
#include <nlohmann/json.hpp>

#include "bodies/ephemeris_choice.hpp"

namespace zelk {

// The ephemeris of the planet states: name, description, file, coverage (as
// TDB Julian dates and calendar dates), planets, frame and time scale.
nlohmann::ordered_json ephemeris_json(const EphemerisProvenance& p);

}  // namespace zelk
#endif
