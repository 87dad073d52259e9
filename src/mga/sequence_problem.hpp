// A gravity-assist problem from a sequence of bodies, a launch window and
// the times of flight of the legs, with default bounds for the rest of a
// leg with a deep-space manoeuvre: the user's own mission as the command
// line and the Python module describe it.
#pragma once

#include <array>
#include <vector>

#include "mga/problem.hpp"

namespace zelk::mga {

using Interval = std::array<double, 2>;  // [lower, upper]

struct SequenceRequest {
    std::vector<Body> bodies;  // at least two
    LegKind legs = LegKind::Lambert;
    Interval launch{};          // MJD2000
    std::vector<Interval> tof;  // days, one per leg
    Interval vinf{0.5, 6.0};    // km/s, the launch V-infinity of legs with a manoeuvre
    Departure departure;
    Arrival arrival;
    Objective objective = Objective::TotalDv;
    double dv_cap = kInfinity;
    Ephemeris ephemeris;
    double mu_sun = 0.0;
    std::string name = "sequence";
};

// Default bounds of a leg with a manoeuvre: the fraction of the leg before
// it, and the flyby's periapsis in body radii (small bodies, giants).
inline constexpr Interval kDefaultEta{0.01, 0.99};
inline constexpr Interval kDefaultRpSmall{1.1, 30.0};
inline constexpr Interval kDefaultRpGiant{1.1, 300.0};  // bodies with mu above 1e6 km^3/s^2

// The problem, checked (check_problem). Throws InputError: fewer than two
// bodies, a count of times of flight that is not the number of legs (the
// caller names its options in its own checks first).
Problem sequence_problem(const SequenceRequest& plan);

}  // namespace zelk::mga
