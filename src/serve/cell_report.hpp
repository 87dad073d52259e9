// The full report of one transfer for the explorer: the console report's
// text and the JSON document of `zelk --json`, made from request values on
// a thread of its own.
#pragma once

#include <string>

#include "serve/requests.hpp"

namespace zelk {

struct CellReport {
    std::string report;  // the report exactly as `zelk --batch` prints it
    std::string json;    // the document exactly as `zelk --json` writes it
};

// The data file the values stand for is named "cell.dat" in the report's
// document, the name the page's command line gives it. Throws RequestError
// 400 for values no report can be made from and 422 with the library's
// message for a fatal condition of the computation (no transfer with those
// revolutions, ...).
CellReport cell_report(const CellRequest& request);

}  // namespace zelk
