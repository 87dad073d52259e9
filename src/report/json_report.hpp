// The whole result of a run as one JSON document.
#pragma once

#include <string>

#include "report/run.hpp"

namespace zelk {

// True when the program was built with the JSON library.
bool json_available();

// The document for a finished run (pretty-printed, with a final newline).
std::string json_document(const RunResult& result);

// The document's "ephemeris" record of `p` on its own (compact), for
// results other than a run's that record their ephemeris the same way.
std::string ephemeris_document(const EphemerisProvenance& p);

}  // namespace zelk
