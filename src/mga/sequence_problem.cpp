#include "mga/sequence_problem.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "diag/errout.hpp"

namespace zelk::mga {

Problem sequence_problem(const SequenceSpec& spec) {
    const std::size_t n = spec.bodies.size();
    if (n < 2) throw InputError("a sequence needs at least two bodies, not " + std::to_string(n));
    if (spec.tof.size() != n - 1)
        throw InputError("the sequence has " + std::to_string(n - 1) + " legs but " + std::to_string(spec.tof.size()) +
                         " times of flight");
    Problem p;
    p.name = spec.name;
    p.sequence = spec.bodies;
    p.legs = spec.legs;
    p.flybys = spec.legs == LegKind::Lambert ? FlybyKind::Powered : FlybyKind::Unpowered;
    p.departure = spec.departure;
    p.arrival = spec.arrival;
    p.objective = spec.objective;
    p.dv_cap = spec.dv_cap;
    p.ephemeris = spec.ephemeris;
    p.mu_sun = spec.mu_sun;
    auto add = [&](Interval b) {
        p.lower.push_back(b[0]);
        p.upper.push_back(b[1]);
    };
    add(spec.launch);
    if (spec.legs == LegKind::Dsm) {
        add(spec.vinf);
        add({0.0, 1.0});  // u, v: the launch direction
        add({0.0, 1.0});
    }
    for (const Interval& t : spec.tof) add(t);
    if (spec.legs == LegKind::Dsm) {
        for (std::size_t k = 0; k + 1 < n; ++k) add(kDefaultEta);
        for (std::size_t k = 1; k + 1 < n; ++k) {
            const Body& b = spec.bodies[k];
            Interval rp = b.mu > 1e6 ? kDefaultRpGiant : kDefaultRpSmall;
            // Not below the body's own least periapsis.
            if (b.radius > 0.0) rp[0] = std::max(rp[0], b.min_periapsis / b.radius);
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
