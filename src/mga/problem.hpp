// The gravity-assist trajectory model: a sequence of bodies joined by legs,
// the departure, the flybys, the arrival, the objective, and the bounds of
// the decision vector that an optimiser searches.
//
// Decision vectors (times in days, dates MJD2000 = JD - 2451544.5):
//   Lambert legs (MGA), n bodies, n variables:
//     [t0, T1 .. T(n-1)]
//   Legs with one deep-space manoeuvre (MGA-1DSM), n bodies, 4n - 2:
//     [t0, Vinf (km/s), u, v, T1 .. T(n-1), eta1 .. eta(n-1),
//      rp1/R .. rp(n-2)/R, gamma1 .. gamma(n-2) (rad)]
//   The launch V-infinity is Vinf (cos theta cos phi i + sin theta cos phi j
//   + sin phi k), theta = 2 pi u, phi = acos(2v - 1) - pi/2, in the frame
//   i = unit(v_E), k = unit(r_E x v_E), j = k x i of the departure body.
//   Each leg coasts eta T, makes a manoeuvre, and flies a Lambert arc for
//   (1 - eta) T; its flybys are unpowered (periapsis rp, plane angle gamma).
//
// A Problem is a plain value: build it, check it once (check_problem), then
// evaluate it on any number of threads (mga/evaluate.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace zelk::mga {

using Vec3 = std::array<double, 3>;

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

enum class LegKind { Lambert, Dsm };
enum class FlybyKind { Powered, Unpowered };

// A body of the sequence. `number` is the planet number (1 Mercury .. 9
// Pluto, 10..12 bodies of a constants file) in both ephemerides.
struct Body {
    int number = 0;
    std::string name;             // "Earth"
    double mu = 0.0;              // km^3/s^2
    double radius = 0.0;          // km
    double min_periapsis = 0.0;   // km: powered flybys below it pay the penalty
    double penalty_coef = 0.0;    // km/s per km below min_periapsis
};

// Where the planet states come from.
struct Ephemeris {
    enum class Kind {
        Gtop,      // bodies/gtop_elements, directly (the benchmark's frame and units)
        Selected,  // the program's selected ephemeris (PLSTT), read in the J2000 ecliptic
        Custom,    // `state` below
    };
    Kind kind = Kind::Gtop;
    // Custom: the heliocentric state of `body` at `mjd2000`, km and km/s;
    // false when it cannot be given. Must be thread-safe and must not throw.
    bool (*state)(const void* context, int body, double mjd2000, double r[3], double v[3]) noexcept = nullptr;
    const void* context = nullptr;
};

struct Departure {
    enum class Kind {
        VinfLaunch,    // the launch V-infinity counts (less the allowance)
        ParkingOrbit,  // delta-v from a circular orbit of parking_radius
    };
    Kind kind = Kind::VinfLaunch;
    double vinf_allowance = 0.0;  // km/s given by the launcher (VinfLaunch)
    double parking_radius = 0.0;  // km from the body's centre (ParkingOrbit)
    // Launch constraints; each applies when finite/narrower than the default.
    double max_c3 = kInfinity;    // km^2/s^2
    double dla_min = -90.0;       // declination of the launch asymptote, deg,
    double dla_max = 90.0;        //   Earth equator of J2000
};

struct Arrival {
    enum class Kind {
        Flyby,       // no delta-v at the last body (its V-infinity is reported)
        Rendezvous,  // the arrival V-infinity counts as a delta-v
        Capture,     // delta-v into an orbit of periapsis rp and eccentricity e
    };
    Kind kind = Kind::Rendezvous;
    double rp = 0.0;  // km (Capture)
    double e = 0.0;   // (Capture), 0 <= e < 1
    double max_vinf = kInfinity;  // km/s, a constraint on the arrival V-infinity
};

enum class Objective {
    TotalDv,          // launch + flybys + manoeuvres + arrival, km/s
    TotalDvNoLaunch,  // the same without the launch term
    ArrivalVinf,      // the arrival V-infinity, km/s
    TimeOfFlight,     // days, with the total delta-v kept under dv_cap
};

// The revolutions of a Lambert arc (a whole MGA leg or the arc after a
// leg's manoeuvre). revs >= 0 fixed with branch 1 or 2 (ignored for 0);
// search = true tries 0 .. revs on both branches and keeps the cheapest.
struct Revolutions {
    int revs = 0;
    int branch = 1;
    bool search = false;
};

struct Problem {
    std::string name;              // "cassini1", or the file's name
    std::vector<Body> sequence;    // at least two bodies
    LegKind legs = LegKind::Lambert;
    FlybyKind flybys = FlybyKind::Powered;  // Lambert legs: Powered; Dsm legs: Unpowered
    std::vector<Revolutions> revolutions;   // one per leg, or empty (all zero)
    Departure departure;
    Arrival arrival;
    Objective objective = Objective::TotalDv;
    double dv_cap = kInfinity;     // km/s, for Objective::TimeOfFlight
    double max_tof = kInfinity;    // days, a constraint on the whole time of flight
    // Added per unit of violation of a constraint (km^2/s^2, deg, km/s or
    // days) to the objective.
    double constraint_penalty = 1.0;
    double mu_sun = 0.0;           // km^3/s^2 of the Lambert arcs and coasts
    Ephemeris ephemeris;
    std::vector<double> lower, upper;  // bounds of the decision vector

    std::size_t dimension() const {
        const std::size_t n = sequence.size();
        if (n < 2) return 0;
        return legs == LegKind::Lambert ? n : 4 * n - 2;
    }
    std::size_t leg_count() const { return sequence.size() < 2 ? 0 : sequence.size() - 1; }
};

// The body of planet number `number` from the program's body table (mu,
// radius; min_periapsis the radius, no penalty). Throws zelk::InputError
// naming `where` when there is no such planet.
Body body_from_table(int number, const std::string& where);

// The body named `name` (a planet or a body of the constants file,
// case-insensitive). Throws zelk::InputError naming `where`.
Body body_by_name(const std::string& name, const std::string& where);

// The names of the decision variables, e.g. "t0", "T1", "eta2", "rp1",
// "gamma1": one per dimension.
std::vector<std::string> variable_names(const Problem& problem);

// Throws zelk::InputError (one line naming the field, the value and the
// fault) for a problem that cannot be evaluated: fewer than two bodies,
// bounds of the wrong length, a lower bound above its upper bound or not
// finite, a time of flight bound not positive, eta outside (0, 1), rp/R
// below 1 or a zero-mu body at a flyby, a capture eccentricity outside
// [0, 1), revolutions of the wrong count, no ephemeris function for Custom.
void check_problem(const Problem& problem);

}  // namespace zelk::mga
