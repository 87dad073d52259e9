// A trajectory as points for pictures: the spacecraft's path sampled along
// every leg (the coast to a leg's manoeuvre and the arc after it), and the
// orbit of each body of the sequence over one of its periods, all from the
// states the evaluator computed and the problem's ephemeris.
#pragma once

#include <vector>

#include "mga/evaluate.hpp"

namespace zelk::mga {

// Points of a curve, heliocentric, km (the ephemeris frame).
struct Curve {
    std::vector<Vec3> points;
};

// The spacecraft's path of each leg, `per_leg` points a leg (at least 2)
// evenly in time, propagated on the two-body conic about problem.mu_sun
// from the leg's start (and, for a leg with a manoeuvre, from it after the
// manoeuvre). A leg without a Lambert arc, or one that does not propagate,
// has no points.
std::vector<Curve> leg_paths(const Problem& problem, const Trajectory& trajectory, int per_leg = 200);

// The orbit of a body of the sequence: its ephemeris position at `count`
// dates over one period (from its state at `mjd2000`), closed. Empty when
// the ephemeris cannot give it or the state is not bound to the Sun.
struct BodyOrbit {
    int body = 0;
    std::string name;
    Curve curve;
    double period_days = 0.0;
};
// One for each distinct body of the sequence, in the order of the sequence.
std::vector<BodyOrbit> body_orbits(const Problem& problem, double mjd2000, int count = 240);

}  // namespace zelk::mga
