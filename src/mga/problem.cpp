/*
 * Makes bodies from the body table, names the entries of a decision vector and checks a whole
 * problem before it is used. A name is resolved to a planet number, which then takes the same path
 * as a number given directly. The checker compares the bounds with the names entry by entry, so
 * the order in variable_names() is the layout that bounds and vectors must follow. Bad values are
 * reported as InputError with the field or the caller's context in front, and checking stops at
 * the first one.
 */
#include "mga/problem.hpp"

#include <cmath>

#include "bodies/constants.hpp"
#include "diag/errout.hpp"
#include "mga/limits.hpp"
#include "platform/text.hpp"

namespace zelk::mga {

namespace {

std::string num(double v) { return shortest(v); }

// Joins the parts as "revs = 3:0: the branch is 1 or 2". It never returns, so code after a call
// may rely on the tested condition.
[[noreturn]] void refuse(const std::string& field, const std::string& value, const std::string& what) {
    throw InputError(field + " = " + value + ": " + what);
}

}  // namespace

Body body_from_table(int number, const std::string& where) {
    if (number < 1 || number > 12 || !body_exists(0, number))
        throw InputError(where + ": there is no planet " + std::to_string(number) + " in the body table");
    Body b;
    b.number = number;
    b.name = body_label(0, number);
    // Declared outside the try block so that it stays alive through both table reads and the
    // handler.
    QuietErrors quiet;
    try {
        PSCONS(b.mu, "gm", 0, number);
        PSCONS(b.radius, "radius", 0, number);
    } catch (const Fatal&) {
        // A failed table read becomes an input error here, so the caller sees its own context and
        // the planet number instead of a Fatal.
        throw InputError(where + ": the body table gives no mu or radius for planet " + std::to_string(number));
    }
    b.min_periapsis = b.radius;
    b.penalty_coef = 0.0;
    return b;
}

Body body_by_name(const std::string& name, const std::string& where) {
    // The constants file (j2000data) may name bodies 10..12: apply it first,
    // as the name search reads the names as they are.
    (void)body_exists(0, 3);
    // The -1 values make a skipped search fail the test below: an empty name, or one of 12 or more
    // characters, never reaches PSNMBR. A result with sat other than 0 is refused as not being a
    // planet.
    int sat = -1, planet = -1;
    if (!name.empty() && name.size() < 12) PSNMBR(sat, planet, name);
    if (sat != 0 || planet < 1)
        throw InputError(where + ": " + (name.empty() ? std::string("\"\"") : name) +
                         " is not a planet of the body table");
    return body_from_table(planet, where);
}

// Lists the variables in decision vector order. With n bodies, Lambert legs give n names (t0 and
// n-1 times), and Dsm legs give 4n-2: six bodies make 4+5+5+4+4 = 22. Fewer than two bodies give
// an empty list. The numbers in the names start at 1, and rp and gamma exist for the flybys alone,
// not for the first or last body.
std::vector<std::string> variable_names(const Problem& p) {
    std::vector<std::string> out;
    const std::size_t n = p.sequence.size();
    if (n < 2) return out;
    out.push_back("t0");
    if (p.legs == LegKind::Dsm) {
        out.push_back("vinf");
        out.push_back("u");
        out.push_back("v");
    }
    for (std::size_t k = 1; k < n; ++k) out.push_back("T" + std::to_string(k));
    if (p.legs == LegKind::Dsm) {
        for (std::size_t k = 1; k < n; ++k) out.push_back("eta" + std::to_string(k));
        for (std::size_t k = 1; k + 1 < n; ++k) out.push_back("rp" + std::to_string(k));
        for (std::size_t k = 1; k + 1 < n; ++k) out.push_back("gamma" + std::to_string(k));
    }
    return out;
}

// Throws on the first broken rule and changes nothing. The sequence length comes first because
// later checks use n-1 legs. Many tests are written as !(x > 0) instead of x <= 0 so that NaN, for
// which every ordered comparison is false, is refused as well.
void check_problem(const Problem& p) {
    const std::size_t n = p.sequence.size();
    if (n < 2 || n > static_cast<std::size_t>(kMaxBodies))
        refuse("sequence", std::to_string(n) + " bodies", "a sequence has 2 to " + std::to_string(kMaxBodies) + " bodies");
    for (std::size_t k = 0; k < n; ++k) {
        const Body& b = p.sequence[k];
        const std::string field = "sequence[" + std::to_string(k + 1) + "]";
        if (p.ephemeris.kind == Ephemeris::Kind::Gtop && (b.number < 1 || b.number > 8))
            refuse(field, b.name.empty() ? std::to_string(b.number) : b.name,
                   "the GTOP ephemeris gives planets 1 (Mercury) to 8 (Neptune) only");
        const bool flyby = k > 0 && k + 1 < n;
        // Works out to three cases: a flyby body always needs mu, the first body needs it when
        // departing from a parking orbit, and the last one when the arrival is a capture.
        if ((flyby || k == 0 || p.arrival.kind == Arrival::Kind::Capture) && !(b.mu > 0.0) &&
            (flyby || p.departure.kind == Departure::Kind::ParkingOrbit || k > 0))
            refuse(field, b.name, "the body needs a positive mu");
        // With Dsm legs the rp variables are in body radii, so a flyby body without a radius would
        // give them no scale.
        if (p.legs == LegKind::Dsm && flyby && !(b.radius > 0.0)) refuse(field, b.name, "the body needs a positive radius");
    }
    if (p.legs == LegKind::Lambert && p.flybys != FlybyKind::Powered)
        refuse("flybys", "unpowered", "Lambert legs fly powered flybys; unpowered flybys come with legs = dsm");
    if (p.legs == LegKind::Dsm && p.flybys != FlybyKind::Unpowered)
        refuse("flybys", "powered", "legs = dsm fly unpowered flybys");
    if (!(p.mu_sun > 0.0) || !std::isfinite(p.mu_sun)) refuse("mu_sun", num(p.mu_sun), "must be positive");
    if (p.ephemeris.kind == Ephemeris::Kind::Custom && p.ephemeris.state == nullptr)
        refuse("ephemeris", "custom", "no state function given");
    // An empty list is accepted; otherwise there is one entry per leg, so six bodies need five.
    if (!p.revolutions.empty()) {
        if (p.revolutions.size() != n - 1)
            refuse("revs", std::to_string(p.revolutions.size()) + " values", "one per leg: " + std::to_string(n - 1));
        for (const Revolutions& r : p.revolutions) {
            if (r.revs < 0 || (r.search && r.revs > kMaxSearchRevs) || r.revs > 100)
                refuse("revs", std::to_string(r.revs),
                       "revolutions are 0 or more (a search tries at most " + std::to_string(kMaxSearchRevs) + ")");
            // The branch matters for a fixed count above zero; with 0 revolutions or a search its
            // value is not checked.
            if (!r.search && r.revs > 0 && r.branch != 1 && r.branch != 2)
                refuse("revs", std::to_string(r.revs) + ":" + std::to_string(r.branch), "the branch is 1 or 2");
        }
    }
    const Departure& d = p.departure;
    if (d.kind == Departure::Kind::ParkingOrbit && !(d.parking_radius > 0.0))
        refuse("parking_radius", num(d.parking_radius), "must be positive");
    if (!(d.vinf_allowance >= 0.0)) refuse("vinf_allowance", num(d.vinf_allowance), "must be 0 or more");
    // Infinity passes this test, as it does for the max_arrival_vinf, max_tof and dv_cap limits
    // below.
    if (!(d.max_c3 >= 0.0)) refuse("max_c3", num(d.max_c3), "must be 0 or more");
    if (!(d.dla_min >= -90.0 && d.dla_max <= 90.0 && d.dla_min <= d.dla_max))
        refuse("dla", num(d.dla_min) + ":" + num(d.dla_max), "needs -90 <= MIN <= MAX <= 90 degrees");
    const Arrival& a = p.arrival;
    if (a.kind == Arrival::Kind::Capture) {
        if (!(a.rp > 0.0) || !std::isfinite(a.rp)) refuse("capture_rp", num(a.rp), "must be positive");
        if (!(a.e >= 0.0 && a.e < 1.0)) refuse("capture_e", num(a.e), "must be 0 or more and below 1");
    }
    if (!(a.max_vinf >= 0.0)) refuse("max_arrival_vinf", num(a.max_vinf), "must be 0 or more");
    if (!(p.max_tof > 0.0)) refuse("max_tof", num(p.max_tof), "must be positive");
    if (!(p.dv_cap >= 0.0)) refuse("dv_cap", num(p.dv_cap), "must be 0 or more");
    // An infinite cap got through the line above, but is refused when flight time is the
    // objective.
    if (p.objective == Objective::TimeOfFlight && !std::isfinite(p.dv_cap))
        refuse("dv_cap", "none", "objective = tof needs a delta-v cap");
    if (!(p.constraint_penalty >= 0.0) || !std::isfinite(p.constraint_penalty))
        refuse("constraint_penalty", num(p.constraint_penalty), "must be 0 or more");

    const std::size_t dim = p.dimension();
    // Must come before the loop, which indexes both bounds up to dim. The loop indexes the names
    // too, so variable_names() and dimension() have to agree on the count.
    if (p.lower.size() != dim || p.upper.size() != dim)
        refuse("bounds", std::to_string(p.lower.size()) + " lower, " + std::to_string(p.upper.size()) + " upper",
               "the problem has " + std::to_string(dim) + " variables");
    const std::vector<std::string> names = variable_names(p);
    for (std::size_t k = 0; k < dim; ++k) {
        const std::string& v = names[k];
        const double lo = p.lower[k], hi = p.upper[k];
        const std::string range = num(lo) + ":" + num(hi);
        if (!std::isfinite(lo) || !std::isfinite(hi)) refuse(v, range, "bounds must be finite numbers");
        // Equal bounds are allowed and hold a variable at one value.
        if (lo > hi) refuse(v, range, "the lower bound is above the upper bound");
        const char c = v[0];
        // The capital T picks out the leg times; t0 starts with a small t and may be negative, as
        // in the cassini presets.
        if (c == 'T' && !(lo > 0.0)) refuse(v, range, "a time of flight must be positive");
        // rfind with position 0 is a prefix test, so it matches eta1, eta2 and so on. Since lo <=
        // hi already holds, testing lo above 0 and hi below 1 covers the whole range.
        if (v.rfind("eta", 0) == 0 && !(lo > 0.0 && hi < 1.0)) refuse(v, range, "eta lies strictly between 0 and 1");
        if (v.rfind("rp", 0) == 0 && !(lo >= 1.0)) refuse(v, range, "rp is in body radii, 1 or more");
        if ((v == "u" || v == "v") && !(lo >= 0.0 && hi <= 1.0)) refuse(v, range, "u and v lie in 0..1");
        if (v == "vinf" && !(lo >= 0.0)) refuse(v, range, "the launch V-infinity must be 0 or more");
    }
}

}  // namespace zelk::mga
