/*
 * Builds a Problem straight from a SequenceRequest, adding default bounds for the variables the
 * request does not carry, and returns it only after check_problem has accepted it.
 */
#include "mga/sequence_problem.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "diag/errout.hpp"

namespace zelk::mga {

Problem sequence_problem(const SequenceRequest& plan) {
    const std::size_t n = plan.bodies.size();
    if (n < 2) throw InputError("a sequence needs at least two bodies, not " + std::to_string(n));
    // n is at least 2 here, so n - 1 cannot wrap.
    if (plan.tof.size() != n - 1)
        throw InputError("the sequence has " + std::to_string(n - 1) + " legs but " + std::to_string(plan.tof.size()) +
                         " times of flight");
    Problem p;
    p.name = plan.name;
    p.sequence = plan.bodies;
    p.legs = plan.legs;
    p.flybys = plan.legs == LegKind::Lambert ? FlybyKind::Powered : FlybyKind::Unpowered;
    p.departure = plan.departure;
    p.arrival = plan.arrival;
    p.objective = plan.objective;
    p.dv_cap = plan.dv_cap;
    p.ephemeris = plan.ephemeris;
    p.mu_sun = plan.mu_sun;
    // Called in the order of the decision vector; moving a call would give a variable the bounds
    // of another.
    auto add = [&](Interval b) {
        p.lower.push_back(b[0]);
        p.upper.push_back(b[1]);
    };
    add(plan.launch);
    if (plan.legs == LegKind::Dsm) {
        add(plan.vinf);
        add({0.0, 1.0});  // u, v: the launch direction
        add({0.0, 1.0});
    }
    for (const Interval& t : plan.tof) add(t);
    if (plan.legs == LegKind::Dsm) {
        for (std::size_t k = 0; k + 1 < n; ++k) add(kDefaultEta);
        for (std::size_t k = 1; k + 1 < n; ++k) {
            const Body& b = plan.bodies[k];
            Interval rp = b.mu > 1e6 ? kDefaultRpGiant : kDefaultRpSmall;
            // Not below the body's own least periapsis.
            if (b.radius > 0.0) rp[0] = std::max(rp[0], b.min_periapsis / b.radius);
            // Keeps the range open when the body's least periapsis is high: at 20 radii the
            // small-body default 1.1:30 becomes 20:40, and at 40 radii it becomes 40:80 instead of
            // ending below its start.
            rp[1] = std::max(rp[1], rp[0] * 2.0);
            add(rp);
        }
        const double pi = 3.14159265358979323846;
        for (std::size_t k = 1; k + 1 < n; ++k) add({-pi, pi});
    }
    check_problem(p);
    return p;
}

}  // namespace zelk::mga
