// The evaluation of a decision vector of a gravity-assist problem.
//
// evaluate is the optimiser's fitness: no allocation, no exception, no I/O,
// no state kept between calls, so any number of threads (pagmo islands) may
// call it at once on the same Problem. A vector it cannot evaluate (outside
// the problem's shape, a Lambert arc with no solution, an ephemeris
// failure) gives kInfeasible, never NaN.
//
// evaluate_detailed computes the same numbers with the same operations and
// returns every event and leg; its objective equals evaluate's bit for bit.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "mga/problem.hpp"

namespace zelk::mga {

// The value of a vector that cannot be evaluated.
inline constexpr double kInfeasible = 1.0e10;

double evaluate(const Problem& problem, std::span<const double> x) noexcept;

enum class EventKind { Departure, Flyby, Arrival };

// What happens at one body of the sequence.
struct Event {
    EventKind kind = EventKind::Flyby;
    int body = 0;                  // planet number
    std::string name;              // "Venus"
    double mjd2000 = 0.0;          // date, days from 2000-01-01 00:00
    double jd = 0.0;               // the same as a Julian date
    Vec3 r_body{}, v_body{};       // heliocentric state of the body, km, km/s
    Vec3 vinf_in{}, vinf_out{};    // body-relative velocity before / after, km/s
    double vinf_in_mag = 0.0;      //   (departure: vinf_in zero; arrival: vinf_out zero)
    double vinf_out_mag = 0.0;
    double turn_angle = 0.0;       // rad, between vinf_in and vinf_out (flybys)
    double periapsis_radius = 0.0; // km (flybys; capture: the orbit's)
    double periapsis_altitude = 0.0;  // km above the body's radius
    double dv = 0.0;               // km/s: launch, powered flyby, arrival
    double penalty = 0.0;          // km/s: periapsis below the body's limit
    double c3 = 0.0;               // km^2/s^2 (departure)
    double dla = 0.0;              // deg, launch asymptote declination, Earth equator of J2000
    double rla = 0.0;              // deg, its right ascension
    double asymptote_ecl_lat = 0.0;   // deg, the asymptote in the J2000 ecliptic (the ephemeris frame)
    double asymptote_ecl_lon = 0.0;
    double gamma = 0.0;            // rad, unpowered flyby plane angle (Dsm legs)
};

// One leg, from body k to body k + 1.
struct Leg {
    LegKind kind = LegKind::Lambert;
    double tof_days = 0.0;
    int revs = 0;                  // of the Lambert arc
    int branch = 0;                // 0 for revs 0, else 1 or 2
    bool lambert_ok = false;
    Vec3 r0{}, v0{};               // spacecraft state at the start (after the departure or flyby)
    double dsm_mjd2000 = 0.0;      // Dsm legs: the manoeuvre's date
    double dsm_dv = 0.0;           //   and its delta-v, km/s
    Vec3 r_dsm{}, v_dsm_before{}, v_dsm_after{};
    Vec3 r1{}, v1{};               // spacecraft state at the end (before the flyby or arrival)
};

struct Trajectory {
    std::vector<Event> events;     // one per body
    std::vector<Leg> legs;         // one per leg
    double launch_dv = 0.0;        // km/s: the departure term (V-infinity less allowance, or from the parking orbit)
    double flyby_dv = 0.0;         // km/s: powered flybys
    double dsm_dv = 0.0;           // km/s: the deep-space manoeuvres
    double arrival_dv = 0.0;       // km/s: the arrival term
    double penalty = 0.0;          // km/s: periapsis penalties
    double constraint_violation = 0.0;  // the penalty for constraints (c3, dla, arrival vinf, tof, dv cap)
    double total_dv = 0.0;         // launch + flybys + manoeuvres + arrival, km/s
    double tof_days = 0.0;
    double objective = 0.0;        // equal to evaluate(problem, x)
    bool feasible = true;          // false: a failure (objective kInfeasible) or a constraint violated
    std::string failure;           // why, when the vector could not be evaluated
};

// Throws zelk::InputError when x has the wrong length or a value that is not
// finite ("x: ..."); other failures are reported in the result.
Trajectory evaluate_detailed(const Problem& problem, std::span<const double> x);

// The planet state the evaluator uses, for plots and reports: false when
// the ephemeris cannot give it.
bool body_state(const Problem& problem, int body, double mjd2000, Vec3& r, Vec3& v) noexcept;

}  // namespace zelk::mga
