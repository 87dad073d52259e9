// The explorer's requests: form values in, validated with the scan's own
// rules (porkchop/scan_spec.hpp), out as a grid to scan or a transfer to report.
//
// A request carries values only (bodies by number, dates, steps,
// revolutions, the objective), never a file name or path: nothing a request
// says names a file on this machine.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "porkchop/scan_spec.hpp"
#include "report/inputs.hpp"
#include "report/run.hpp"

namespace zelk {

// A request the server refuses: the HTTP status (400 bad value, 413 a grid
// over the limit, 429 too many scans at once, 404 no such scan) and the
// one-line message the page shows.
class RequestError : public std::exception {
public:
    RequestError(int status, std::string message) : status_(status), message_(std::move(message)) {}
    int status() const noexcept { return status_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int status_;
    std::string message_;
};

// The form values of a request, name to value (a name may come twice; that
// is refused).
using RequestParams = std::multimap<std::string, std::string>;

// A body of the body table: its number (IP), its name, and whether the
// selected ephemeris gives it (ERFA has no Pluto, a kernel only the planets
// it holds, neither the user bodies).
struct BodyEntry {
    int number = 0;
    std::string name;
    bool available = true;
};

// The planets and user bodies that exist once the constants file (a
// j2000data in the working directory) has been applied: numbers 1 to 12.
std::vector<BodyEntry> body_table();

// The data file the command line of a grid names (the page shows that
// command, which writes this file first); the JSON summary records it.
inline constexpr const char* kGridDataFile = "grid.dat";

// A grid to scan, the values of `zelk porkchop` with a data file of the
// bodies and NREV:
//   departure, destination   body numbers of the table
//   launch, arrival          ranges START:END:STEP, as --launch and --arrival
//   nrev                     optional: the data file's NREV, 0 to 99 (default 0)
//   exact                    optional, 0 or 1: every cell the date search's
//                            own evaluation, as `zelk porkchop --exact`
//   revs, max_c3, dla, max_arrival_vinf, tof, ridge, objective
//                            optional: the atlas, as --revs, --max-c3,
//                            --dla, --max-arrival-vinf, --tof, --ridge and
//                            --objective, by their rules
// read straight into the scan asked for (the data file named
// kGridDataFile, reduced: the page's downloads hold the period table and
// the summary).
// Throws RequestError: 400 for a missing, unknown, repeated, path-like or bad
// value (an atlas value with the command line's message, named by its
// parameter), or a body the ephemeris does not give; 413 for more than
// max_cells cells times layers.
ScanSpec parse_scan_request(const RequestParams& params, const std::vector<BodyEntry>& bodies,
                            std::int64_t max_cells);

// The title of a grid's pages and summary, as the command line's:
// "Earth to Venus, 0 to 2 revolutions".
std::string scan_title(const ScanSpec& request, const std::vector<BodyEntry>& bodies);

// One transfer to report, as a data file would give it:
//   departure, destination         as for a grid
//   nrev                           the data file's NREV, -99 to 99 (-k: the
//                                  k-revolution solution of the smaller
//                                  semi-major axis)
//   launch, arrival                dates (a porkchop date, to the second)
//   objective                      IOPT: 1 launch, 2 arrival, 3 launch +
//                                  arrival V-infinity, 4 no optimisation
//   type                           for objective 4: 1, 2 or auto (default 1)
struct CellRequest {
    Inputs inputs;
    TransferTypeChoice type = TransferTypeChoice::One;
};
CellRequest parse_cell_request(const RequestParams& params, const std::vector<BodyEntry>& bodies);

}  // namespace zelk
