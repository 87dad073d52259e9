// The explorer's requests: form values in, validated with the command
// line's own rules, out as a grid to scan or a transfer to report.
//
// A request carries values only (bodies by number, dates, steps,
// revolutions, the objective), never a file name or path: nothing a request
// says names a file on this machine.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "driver/cli.hpp"
#include "driver/inputs.hpp"
#include "driver/porkchop_args.hpp"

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

// A grid to scan:
//   departure, destination   body numbers of the table
//   launch, arrival          ranges START:END:STEP, as --launch and --arrival
//   nrev                     complete revolutions, 0 to 99
//   exact                    optional, 0 or 1: every cell the date search's
//                            own evaluation, as `zelk porkchop --exact`
struct ScanRequest {
    std::int32_t IP[2] = {0, 0};
    std::int32_t nrev = 0;
    bool exact = false;
    PorkchopRange launch, arrival;
    std::int64_t cells() const { return static_cast<std::int64_t>(launch.count) * arrival.count; }
};
// Throws RequestError: 400 for a missing, unknown, repeated, path-like or bad
// value, or a body the ephemeris does not give; 413 for more than max_cells
// cells.
ScanRequest parse_scan_request(const RequestParams& params, const std::vector<BodyEntry>& bodies,
                               std::int64_t max_cells);

// One transfer to report, as a data file would give it:
//   departure, destination, nrev   as for a grid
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
