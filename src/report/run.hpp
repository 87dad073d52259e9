// The main program: from the prompt for the data file to the last page.
#pragma once

#include <optional>
#include <string>

#include "bodies/ephemeris_choice.hpp"
#include "report/inputs.hpp"

namespace zelk {

// How a run is started.
// The transfer type of an IOPT 4 run: the report's own 1, 2, or chosen
// from the geometry as the date search does.
enum class TransferTypeChoice { One, Two, Auto };

struct RunOptions {
    // The data file; when set the prompt page is skipped.
    std::optional<std::string> file;
    // The input values themselves (a Python call, a server request): no
    // file is read and the prompt page is skipped; `file`, when set, only
    // names them in messages.
    std::optional<Inputs> inputs;
    // Transfer type for IOPT 4: 1 (the report's own), 2, or chosen from the
    // geometry as the date search does.
    TransferTypeChoice type = TransferTypeChoice::One;
    // The data file read is named to platform::protect_input before it is
    // read, so that no output of the command (a JSON file, a trace file) may
    // be it; one that already is ends the run with platform::OutputError.
    bool protect_data_file = false;
};

// One end of the transfer: the V-infinity vector in standard coordinates,
// in the Earth equator and equinox of B1950 and of J2000, with its
// magnitude, C3 and the asymptote's right ascension and declination.
struct EndResult {
    double vinf[3];
    double vinf_b1950[3];
    double vinf_j2000[3];
    double magnitude;
    double c3;
    double ra_b1950, dec_b1950;
    double ra_j2000, dec_j2000;
};

// An element page: the orbit as classical elements (code 200061) and as
// position and velocity (code 162), Earth ecliptic and equinox of B1950.
struct ElementPage {
    std::string title;
    double classical[6];
    double cartesian[6];
};

// Everything a run computes, for machine-readable output.
struct RunResult {
    std::string source;             // the data file as named
    Inputs inputs;                  // as the file gave them (dates month, day, year ...)
    double jd_guess[2] = {};        // first-guess launch and arrival Julian dates
    double jd_final[2] = {};        // final launch and arrival Julian dates
    int transfer_type = 0;          // type of the final evaluation (1 or 2)
    int objective_evaluations = 0;  // objective evaluations of the search (0 for IOPT 4)
    EndResult launch{}, arrival{};
    double total_energy = 0.0;      // launch C3 + arrival C3
    ElementPage pages[4];           // departure planet, destination planet, transfer at launch and arrival
    double transfer_angle = 0.0;    // degrees
    EphemerisProvenance ephemeris;  // the ephemeris of the planet states
};

// The whole run: prompt page (unless options.file), input file, first
// guess, search or single evaluation, and the report pages with their
// pauses. Bad input throws zelk::InputError; a fatal library condition
// throws zelk::Fatal. When `result` is given it receives every value.
void run_zelk(const RunOptions& options = {}, RunResult* result = nullptr);

// Rejects input that no page can be built from (an IOPT outside 1 to 4),
// before any computation.
void check_inputs(const Inputs& in, const std::string& source);

}  // namespace zelk
