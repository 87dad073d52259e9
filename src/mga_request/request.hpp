// A gravity-assist run asked for as the words of `zelk mga` (the Python
// module turns its keywords into the same words): the problem (a preset, a problem file, or a
// sequence with its window and legs), the optimiser's budgets and the
// outputs, validated before any work.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mga/flyby_atlas.hpp"
#include "mga/problem.hpp"

namespace zelk {

struct MgaRequest {
    std::string problem;                      // --problem NAME
    std::string problem_file;                 // --problem-file PATH
    std::vector<std::string> sequence;        // --sequence A,B,...
    std::optional<std::array<double, 2>> launch;  // --launch START:END, Julian dates
    double launch_step = 1.0;                 // --launch START:END:STEP (the atlas), days
    bool atlas = false;                       // --atlas
    std::optional<std::array<double, 2>> arrival_dates;  // --arrival START:END:STEP (the atlas), Julian dates
    double arrival_step = 1.0;
    std::vector<std::array<double, 2>> tof;   // --tof A:B,... days
    std::optional<mga::LegKind> legs;         // --legs mga|1dsm
    std::optional<double> max_c3;             // --max-c3 X
    std::optional<std::array<double, 2>> dla;   // --dla MIN:MAX
    std::optional<std::array<double, 2>> vinf;  // --vinf A:B
    std::optional<double> parking_orbit;      // --parking-orbit RADIUS_KM
    std::optional<mga::Arrival::Kind> arrival;  // --arrival-kind
    std::optional<std::array<double, 2>> capture;  // --capture RP_KM:E
    std::optional<mga::Objective> objective;  // --objective
    std::optional<double> dv_cap;             // --dv-cap X
    std::string ephemeris;                    // --ephemeris gtop|mean|erfa|PATH; empty: the problem's
    std::optional<std::uint64_t> seed;        // --seed N
    double time_limit = 0.0;                  // --time-limit SECONDS
    std::uint64_t evaluations = 0;            // --evaluations N
    int threads = 0;                          // --threads N
    std::optional<std::vector<double>> evaluate;  // --evaluate X0,X1,...
    std::string json, csv;                    // outputs ("-": standard output)
    std::string plot, html;                   // --plot FILE.png|FILE.svg, --html FILE
    bool help = false;
};

// The words after "mga". Throws zelk::InputError, one line naming the
// option, the value and the rule; reads no file.
MgaRequest parse_mga_args(const std::vector<std::string>& args);

// The problem the request describes: the preset, the problem file or the
// sequence, with the ephemeris of the request (which the caller has
// selected when it is not gtop). Throws zelk::InputError naming the option.
mga::Problem mga_problem(const MgaRequest& request);

// The atlas's launch and arrival axes (MJD2000), from --launch and
// --arrival; throws InputError when a launch date is outside the problem's
// t0 bounds.
mga::AtlasAxis atlas_launch_axis(const MgaRequest& request, const mga::Problem& problem);
mga::AtlasAxis atlas_arrival_axis(const MgaRequest& request);

// Refuses (zelk::InputError naming `option`) a vector of the wrong length,
// or with a component outside the problem's bounds.
void check_decision_vector(const mga::Problem& problem, const std::vector<double>& x, const std::string& option);

extern const char* const MGA_USAGE;

}  // namespace zelk
