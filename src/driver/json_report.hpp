// The whole result of a run as one JSON document.
#pragma once

#include <string>

#include "driver/driver.hpp"

namespace zelk {

// True when the program was built with the JSON library.
bool json_available();

// The document for a finished run (pretty-printed, with a final newline).
std::string json_document(const RunResult& result);

// Writes the document to a file through a temporary name in the same folder
// and a rename, so no partial file is left behind; "-" writes it to
// standard output. Failure throws zelk::InputError naming the path.
void write_json(const std::string& path, const std::string& document);

}  // namespace zelk
