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

// The document as text (dump(indent)), valid UTF-8 whatever went into its
// strings: a file name or a body name with bytes that are no UTF-8 has them
// replaced by U+FFFD, with one warning on standard error (document_utf8).
std::string json_text(nlohmann::ordered_json doc, int indent = -1);

}  // namespace zelk
#endif
