// The GTOP benchmark problems, with the benchmark's sequence, bounds,
// constants (its mu and radii, AU 149597870.66 km, mu Sun 1.32712428e11),
// objective and ephemeris (bodies/gtop_elements).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mga/problem.hpp"

namespace zelk::mga {

// Earth-Venus-Venus-Earth-Jupiter-Saturn, Lambert legs, powered flybys,
// a capture at Saturn (rp 108950 km, e 0.98); 6 variables.
Problem cassini1();
// Earth-Venus-Venus-Earth-Jupiter-Saturn, one manoeuvre per leg, a
// rendezvous at Saturn; 22 variables.
Problem cassini2();
// Earth-Earth-Venus-Venus-Mercury (the reduced problem), one manoeuvre per
// leg, a rendezvous at Mercury; 18 variables.
Problem messenger();

// "cassini1", "cassini2", "messenger".
std::vector<std::string> preset_names();
// The preset of that name; throws zelk::InputError "--problem: NAME is not
// a known problem (cassini1, cassini2, messenger)".
Problem preset(std::string_view name);

// The published best decision vectors (the benchmark's own).
std::vector<double> cassini1_best();
std::vector<double> cassini2_best();
std::vector<double> messenger_best();

}  // namespace zelk::mga
