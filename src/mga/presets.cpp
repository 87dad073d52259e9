/*
 * Builds three ready-made trajectory problems and stores a known good decision vector for each.
 * Small helpers make the planets and a base problem with the settings the three share; each
 * builder then adds its sequence, arrival and bounds. The bounds and the stored vectors are
 * positional, in the order variable_names() gives, so changing a sequence or leg kind means
 * changing both. The builders do not run check_problem() on what they return.
 */
#include "mga/presets.hpp"

#include "bodies/gtop_elements.hpp"
#include "diag/errout.hpp"

namespace zelk::mga {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The benchmark's bodies: its own mu, radii and flyby limits.
Body gtop_body(int number, const char* name, double mu, double radius, double min_periapsis = 0.0,
               double penalty_coef = 0.0) {
    Body b;
    b.number = number;
    b.name = name;
    b.mu = mu;
    b.radius = radius;
    // Zero or less means no separate limit was given, so the limit falls back to the body's
    // surface: venus() gets 6052, while the Venus of cassini1() gets 6351.8.
    b.min_periapsis = min_periapsis > 0.0 ? min_periapsis : radius;
    b.penalty_coef = penalty_coef;
    return b;
}

Body mercury() { return gtop_body(1, "Mercury", 22321.0, 2440.0); }
Body venus() { return gtop_body(2, "Venus", 324860.0, 6052.0); }
Body earth() { return gtop_body(3, "Earth", 398601.19, 6378.0); }
Body jupiter() { return gtop_body(5, "Jupiter", 126.7e6, 71492.0); }

Problem gtop_problem(const char* name, LegKind legs) {
    Problem p;
    p.name = name;
    p.legs = legs;
    // The flyby kind follows from the leg kind because check_problem() refuses the other two
    // pairings.
    p.flybys = legs == LegKind::Lambert ? FlybyKind::Powered : FlybyKind::Unpowered;
    p.mu_sun = kGtopMuSun;
    p.ephemeris.kind = Ephemeris::Kind::Gtop;
    p.objective = Objective::TotalDv;
    p.departure.kind = Departure::Kind::VinfLaunch;
    p.departure.vinf_allowance = 0.0;
    return p;
}

}  // namespace

Problem cassini1() {
    Problem p = gtop_problem("cassini1", LegKind::Lambert);
    // The limits of the powered flybys and their penalty per km below.
    Body v = gtop_body(2, "Venus", 324860.0, 6052.0, 6351.8, 0.01);
    Body e = gtop_body(3, "Earth", 398601.19, 6378.0, 6778.1, 0.01);
    Body j = gtop_body(5, "Jupiter", 126.7e6, 71492.0, 600000.0, 0.001);
    Body s = gtop_body(6, "Saturn", 37.9e6, 60330.0);
    // The departure Earth is the plain earth() without a penalty, and the flyby Earth is e with
    // its own limit, so the two entries differ on purpose.
    p.sequence = {earth(), v, v, e, j, s};
    p.arrival.kind = Arrival::Kind::Capture;
    p.arrival.rp = 108950.0;
    p.arrival.e = 0.98;
    // Order: t0, then T1 to T5, one per leg. T1 runs from 30 to 400.
    p.lower = {-1000.0, 30.0, 100.0, 30.0, 400.0, 1000.0};
    p.upper = {0.0, 400.0, 470.0, 400.0, 2000.0, 6000.0};
    return p;
}

Problem cassini2() {
    Problem p = gtop_problem("cassini2", LegKind::Dsm);
    p.sequence = {earth(), venus(), venus(), earth(), jupiter(), gtop_body(6, "Saturn", 0.37939519708830e8, 60330.0)};
    p.arrival.kind = Arrival::Kind::Rendezvous;
    // 22 values for six bodies: t0, vinf, u, v, then five T, five eta, four rp and four gamma. The
    // last rp, at Jupiter, may reach 291 body radii.
    p.lower = {-1000.0, 3.0, 0.0, 0.0, 100.0, 100.0, 30.0, 400.0, 800.0, 0.01, 0.01,
               0.01, 0.01, 0.01, 1.05, 1.05, 1.15, 1.7, -kPi, -kPi, -kPi, -kPi};
    p.upper = {0.0, 5.0, 1.0, 1.0, 400.0, 500.0, 300.0, 1600.0, 2200.0, 0.9, 0.9,
               0.9, 0.9, 0.9, 6.0, 6.0, 6.5, 291.0, kPi, kPi, kPi, kPi};
    return p;
}

Problem messenger() {
    Problem p = gtop_problem("messenger", LegKind::Dsm);
    p.sequence = {earth(), earth(), venus(), venus(), mercury()};
    p.arrival.kind = Arrival::Kind::Rendezvous;
    // 18 values for five bodies: t0, vinf, u, v, then four T, four eta, three rp and three gamma.
    p.lower = {1000.0, 1.0, 0.0, 0.0, 200.0, 30.0, 30.0, 30.0, 0.01, 0.01, 0.01, 0.01, 1.1, 1.1, 1.1, -kPi, -kPi, -kPi};
    p.upper = {4000.0, 5.0, 1.0, 1.0, 400.0, 400.0, 400.0, 400.0, 0.99, 0.99, 0.99, 0.99, 6.0, 6.0, 6.0, kPi, kPi, kPi};
    return p;
}

// A new preset needs its name here, a branch in preset() and a place in that function's error
// text.
std::vector<std::string> preset_names() { return {"cassini1", "cassini2", "messenger"}; }

Problem preset(std::string_view name) {
    if (name == "cassini1") return cassini1();
    if (name == "cassini2") return cassini2();
    if (name == "messenger") return messenger();
    // Names match exactly, so "Cassini1" ends here too.
    throw InputError("--problem: " + std::string(name) + " is not a known problem (cassini1, cassini2, messenger)");
}

std::vector<double> cassini1_best() {
    return {-789.8117, 158.302027105278, 449.385873819743, 54.7489684339665, 1024.36205846918, 4552.30796805542};
}

std::vector<double> messenger_best() {
    return {1171.64503236,  1.40899421278,   0.37992647165,  0.498004040298, 399.999999715, 178.372255301,
            299.223139512,  180.510754824,   0.234594654679, 0.0964769387134, 0.829948744508, 0.317174785637,
            1.80629232251,  3.04129845698,   1.10000000891,  1.35077257078,  1.09554368115, 1.34317576594};
}

// T5 = 2200 lies on its upper bound and rp2 = 1.05 on its lower one, so tightening either bound
// would shut this vector out.
std::vector<double> cassini2_best() {
    return {-779.046753814506, 3.25911446832345,  0.525976214695235, 0.38086496458657,  167.378952534645,
            424.028254165204,  53.2897409769205,  589.766954923325,  2200,              0.769483451363201,
            0.513289529822621, 0.0274175362264024, 0.263985256705873, 0.599984695281461, 1.34877968657176,
            1.05,              1.30730278372017,  69.8090142993495,  -1.5937371121191,  -1.95952512232447,
            -1.55498859283059, -1.5134625299674};
}

}  // namespace zelk::mga
