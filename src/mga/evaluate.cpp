/*
 * Computes the cost of a gravity-assist trajectory from its decision vector: body states at the
 * encounter dates, Lambert arcs between them, then delta-v terms and penalties that finish adds
 * into one objective. Two evaluators share these helpers: one joins Lambert legs by powered
 * flybys, the other flies one manoeuvre per leg and unpowered flybys, each leg starting from the
 * last one's result. Both take an optional Trajectory; without it only the number is computed, so
 * the plain and the detailed evaluation run the same arithmetic. A trajectory that cannot be flown
 * gives kInfeasible.
 */
#include "mga/evaluate.hpp"

#include <algorithm>
#include <cmath>

#include "bodies/ephemeris.hpp"
#include "bodies/gtop_elements.hpp"
#include "diag/errout.hpp"
#include "mechanics/lambert_grid.hpp"
#include "mga/flyby.hpp"
#include "mga/limits.hpp"

namespace zelk::mga {

namespace {

constexpr double kDay = 86400.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180.0 / kPi;
// The J2000 obliquity as the program's frame vectors give it (its Earth
// pole in the J2000 ecliptic is (0, -sin, cos) turned the other way).
constexpr double kSinEps = 0.3977771559319138, kCosEps = 0.9174820620691817;

inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The vector must not be zero, since its norm is the divisor; launch_vinf passes a body's velocity
// and its orbit normal.
inline Vec3 unit(const Vec3& a) {
    const double n = norm(a);
    return {a[0] / n, a[1] / n, a[2] / n};
}

// The catch turns any exception into false, because an exception leaving a noexcept function would
// end the program. r and v are written only once PLSTT has returned.
bool selected_state(int body, double mjd2000, Vec3& r, Vec3& v) noexcept {
    try {
        QuietErrors quiet;
        double s[6];
        PLSTT(s, mjd2000 + kGtopMjd2000Jd, body);
        r = {s[0], s[1], s[2]};
        v = {s[3], s[4], s[5]};
        return true;
    } catch (...) {
        return false;
    }
}

// A Custom state function must not throw: the exception would meet this noexcept and terminate the
// program. A null function pointer counts as a body without a state.
inline bool planet(const Problem& p, int body, double mjd2000, Vec3& r, Vec3& v) noexcept {
    switch (p.ephemeris.kind) {
        case Ephemeris::Kind::Gtop:
            return gtop_planet_state(body, mjd2000, r.data(), v.data());
        case Ephemeris::Kind::Selected:
            return selected_state(body, mjd2000, r, v);
        case Ephemeris::Kind::Custom:
            return p.ephemeris.state != nullptr && p.ephemeris.state(p.ephemeris.context, body, mjd2000, r.data(), v.data());
    }
    return false;
}

// The prograde way round: the long way exactly when (r1 x r2)_z <= 0.
inline LambertSolution prograde_arc(const Vec3& r1, const Vec3& r2, double tof_s, double mu, int revs, int branch) {
    // The sign of the z component tells whether the short way runs counterclockwise seen from +z.
    // From (1,0,0) to (0,1,0) it is 1 and the arc turns 90 degrees; to (0,-1,0) it is -1 and the
    // arc takes the 270 degrees the other way.
    const double hz = r1[0] * r2[1] - r1[1] * r2[0];
    return lambert_way(r1, r2, tof_s, mu, revs, branch, hz > 0.0 ? LambertWay::Short : LambertWay::Long);
}

// Plain records without initialisers, so the evaluator's arrays of them
// cost nothing until written.
struct Candidate {
    int revs;
    int branch;
};

struct Arc {
    Vec3 v1, v2;
    bool ok;
};

// The arcs a leg may fly: one, or every revolution count and branch up to
// the leg's limit.
inline int leg_candidates(const Problem& p, std::size_t leg, Candidate out[kMaxCandidates]) {
    if (p.revolutions.empty()) {
        out[0] = {0, 0};
        return 1;
    }
    const Revolutions& rv = p.revolutions[leg];
    if (!rv.search) {
        // Without a full revolution there is a single solution, so a branch given with revs 0 is
        // dropped.
        out[0] = {rv.revs, rv.revs == 0 ? 0 : rv.branch};
        return 1;
    }
    int n = 0;
    out[n++] = {0, 0};
    for (int k = 1; k <= rv.revs && k <= kMaxSearchRevs; ++k) {
        out[n++] = {k, 1};
        out[n++] = {k, 2};
    }
    return n;
}

// The launch term for a launch V-infinity of magnitude vinf.
inline double departure_dv(const Problem& p, double vinf) {
    const Departure& d = p.departure;
    if (d.kind == Departure::Kind::ParkingOrbit) {
        const double mu = p.sequence.front().mu, r = d.parking_radius;
        // Energy conservation gives the speed at the parking radius on the escape hyperbola; the
        // burn is its excess over the circular speed there. With vinf = 0 it is still (sqrt(2) -
        // 1) times the circular speed.
        return std::sqrt(vinf * vinf + 2.0 * mu / r) - std::sqrt(mu / r);
    }
    // The allowance is speed that costs nothing: with 3 allowed, a vinf of 4.5 costs 1.5 and a
    // vinf of 2 costs 0, not -1.
    return std::max(0.0, vinf - d.vinf_allowance);
}

// The arrival term for an arrival V-infinity of magnitude vinf.
inline double arrival_dv(const Problem& p, double vinf) {
    const Arrival& a = p.arrival;
    switch (a.kind) {
        case Arrival::Kind::Flyby:
            return 0.0;
        case Arrival::Kind::Rendezvous:
            return vinf;
        case Arrival::Kind::Capture: {
            const double mu = p.sequence.back().mu;
            // The hyperbola's speed at periapsis against the capture ellipse's speed at the same
            // point, so the burn is tangential. With e = 0 the second root is the circular speed.
            return std::fabs(std::sqrt(vinf * vinf + 2.0 * mu / a.rp) - std::sqrt(mu * (1.0 + a.e) / a.rp));
        }
    }
    return 0.0;
}

// Declination and right ascension (deg) of a direction of the J2000
// ecliptic in the Earth equator of J2000.
inline void equatorial_angles(const Vec3& v, double& dec, double& ra) {
    // A rotation about the x axis, which both frames share as the equinox direction. The ecliptic
    // pole (0,0,1) becomes (0, -0.398, 0.917): declination about 66.6 degrees, right ascension
    // -90, returned as 270.
    const double y = kCosEps * v[1] - kSinEps * v[2];
    const double z = kSinEps * v[1] + kCosEps * v[2];
    // Rounding can carry the ratio just past 1, where asin would give NaN; the clamp prevents
    // that.
    dec = std::asin(std::clamp(z / norm(v), -1.0, 1.0)) * kDeg;
    ra = std::atan2(y, v[0]) * kDeg;
    if (ra < 0.0) ra += 360.0;
}

// The penalty of the launch constraints for a launch V-infinity vector.
inline double departure_violation(const Problem& p, const Vec3& vinf) {
    const Departure& d = p.departure;
    double out = 0.0;
    const double c3 = dot(vinf, vinf);
    // Penalties grow in proportion to the excess, so an optimiser sees a slope back to the allowed
    // region. With max_c3 = 16 and a vinf of 5, c3 is 25 and the term is 9 times
    // constraint_penalty.
    if (c3 > d.max_c3) out += (c3 - d.max_c3) * p.constraint_penalty;
    // Limits of -90 and 90 exclude no direction, so the trigonometry is skipped for them.
    if (d.dla_min > -90.0 || d.dla_max < 90.0) {
        double dec, ra;
        equatorial_angles(vinf, dec, ra);
        if (dec < d.dla_min) out += (d.dla_min - dec) * p.constraint_penalty;
        if (dec > d.dla_max) out += (dec - d.dla_max) * p.constraint_penalty;
    }
    return out;
}

struct Flyby {
    double rp = 0.0, dv = 0.0, penalty = 0.0;
};

// Takes both V-infinity vectors relative to the body and reduces them to two magnitudes and the
// cosine of the angle between them, which is all powered_flyby_cos is given. A periapsis below
// min_periapsis is kept as found and charged in proportion to the shortfall, apart from the
// manoeuvre's own dv.
inline Flyby powered(const Body& b, const Vec3& vin, const Vec3& vout) {
    Flyby f;
    const double a = norm(vin), c = norm(vout);
    const double cos_alpha = std::clamp(dot(vin, vout) / (a * c), -1.0, 1.0);
    const PoweredFlyby pf = powered_flyby_cos(a, c, cos_alpha, b.mu);
    f.rp = pf.rp;
    f.dv = pf.dv;
    if (f.rp < b.min_periapsis) f.penalty = b.penalty_coef * (b.min_periapsis - f.rp);
    return f;
}

// The same direction is recorded in both frames: dla and rla against the Earth equator, the other
// pair against the ecliptic. Longitudes are moved into the range from 0 to 360 degrees.
void fill_asymptote(Event& e, const Vec3& vinf) {
    equatorial_angles(vinf, e.dla, e.rla);
    const double n = norm(vinf);
    e.c3 = n * n;
    e.asymptote_ecl_lat = std::asin(std::clamp(vinf[2] / n, -1.0, 1.0)) * kDeg;
    e.asymptote_ecl_lon = std::atan2(vinf[1], vinf[0]) * kDeg;
    if (e.asymptote_ecl_lon < 0.0) e.asymptote_ecl_lon += 360.0;
}

Event make_event(const Problem& p, std::size_t k, EventKind kind, double date, const Vec3& r, const Vec3& v) {
    Event e;
    e.kind = kind;
    e.body = p.sequence[k].number;
    e.name = p.sequence[k].name;
    e.mjd2000 = date;
    e.jd = date + kGtopMjd2000Jd;
    e.r_body = r;
    e.v_body = v;
    return e;
}

// Everything after the legs: the objective from the terms, the same for
// both leg kinds and both evaluations.
double finish(const Problem& p, double launch, double flyby, double dsm, double arrival, double arrival_vinf,
              double penalty, double violation, double tof, Trajectory* out) {
    const double total = launch + flyby + dsm + arrival;
    // Limits on flight time and arrival speed count as violation, whichever objective is chosen.
    // Excess time is in days and excess speed in V-infinity units, and both are scaled by the same
    // constraint_penalty.
    if (p.max_tof < tof) violation += (tof - p.max_tof) * p.constraint_penalty;
    if (p.arrival.max_vinf < arrival_vinf) violation += (arrival_vinf - p.arrival.max_vinf) * p.constraint_penalty;
    double objective = 0.0;
    switch (p.objective) {
        case Objective::TotalDv:
            objective = total;
            break;
        case Objective::TotalDvNoLaunch:
            objective = flyby + dsm + arrival;
            break;
        case Objective::ArrivalVinf:
            objective = arrival_vinf;
            break;
        case Objective::TimeOfFlight:
            objective = tof;
            // Only this objective leaves the delta-v out of the value, so only here does dv_cap
            // bound it; the total compared includes the launch term.
            if (total > p.dv_cap) violation += (total - p.dv_cap) * p.constraint_penalty;
            break;
    }
    objective += penalty + violation;
    // A NaN or infinity from any earlier step ends up here as kInfeasible, so callers never have
    // to compare against NaN.
    if (!std::isfinite(objective)) objective = kInfeasible;
    if (out) {
        out->launch_dv = launch;
        out->flyby_dv = flyby;
        out->dsm_dv = dsm;
        out->arrival_dv = arrival;
        out->penalty = penalty;
        out->constraint_violation = violation;
        out->total_dv = total;
        out->tof_days = tof;
        out->objective = objective;
        // The flyby penalty raises the objective but does not clear feasible; only a nonzero
        // violation or an infeasible objective does.
        out->feasible = objective != kInfeasible && violation == 0.0;
    }
    return objective;
}

// Sets only the outcome fields, so a Dsm trajectory that fails on a later leg keeps the events and
// legs already recorded before it.
double fail(Trajectory* out, const char* why) {
    if (out) {
        out->objective = kInfeasible;
        out->feasible = false;
        out->failure = why;
    }
    return kInfeasible;
}

// The working arrays of a Lambert-leg evaluation, on the stack: no
// initialisers, so nothing is written that is not used.
struct LambertWork {
    double t[kMaxBodies];
    Vec3 R[kMaxBodies], V[kMaxBodies];
    Candidate cand[kMaxBodies][kMaxCandidates];
    Arc sol[kMaxBodies][kMaxCandidates];
    int count[kMaxBodies];
    int chosen[kMaxBodies];
};

// The bodies' states and every candidate arc of every leg; the failure,
// or nullptr. `searched`: some leg has more than one candidate.
const char* lambert_arcs(const Problem& p, std::span<const double> x, LambertWork& w, bool& searched) {
    const std::size_t n = p.sequence.size();
    w.t[0] = x[0];
    // Dates are running sums: x = (1000, 200, 300) puts the encounters at 1000, 1200 and 1500.
    for (std::size_t k = 1; k < n; ++k) w.t[k] = w.t[k - 1] + x[k];
    for (std::size_t k = 0; k < n; ++k)
        if (!planet(p, p.sequence[k].number, w.t[k], w.R[k], w.V[k])) return "the ephemeris cannot give a body";
    searched = false;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        w.count[k] = leg_candidates(p, k, w.cand[k]);
        // Zero is the final choice for legs with one candidate when no leg is searched, as
        // choose_chain is then not called.
        w.chosen[k] = 0;
        searched = searched || w.count[k] > 1;
        bool any = false;
        for (int c = 0; c < w.count[k]; ++c) {
            const LambertSolution s = prograde_arc(w.R[k], w.R[k + 1], x[k + 1] * kDay, p.mu_sun, w.cand[k][c].revs,
                                                   w.cand[k][c].branch);
            w.sol[k][c] = Arc{s.v1, s.v2, s.ok};
            any = any || s.ok;
        }
        if (!any || (w.count[k] == 1 && !w.sol[k][0].ok)) return "a leg has no Lambert arc";
    }
    return nullptr;
}

// With a revolution search the arcs of all legs are chosen together: the
// cost of a flyby depends on the arcs either side only, so the least sum
// over the chain is found leg by leg (w.chosen). False when no chain flies.
bool choose_chain(const Problem& p, LambertWork& w) {
    const std::size_t n = p.sequence.size(), legs = n - 1;
    double cost[kMaxCandidates], next[kMaxCandidates];
    int back[kMaxBodies][kMaxCandidates];
    for (int c = 0; c < w.count[0]; ++c) {
        const Vec3 vinf = sub(w.sol[0][c].v1, w.V[0]);
        cost[c] = w.sol[0][c].ok ? departure_dv(p, norm(vinf)) + departure_violation(p, vinf) : HUGE_VAL;
    }
    for (std::size_t k = 1; k < legs; ++k) {
        for (int c = 0; c < w.count[k]; ++c) {
            next[c] = HUGE_VAL;
            back[k][c] = 0;
            if (!w.sol[k][c].ok) continue;
            const Vec3 vout = sub(w.sol[k][c].v1, w.V[k]);
            for (int q = 0; q < w.count[k - 1]; ++q) {
                // Written as a negated comparison so that a NaN cost is skipped as well as
                // HUGE_VAL.
                if (!(cost[q] < HUGE_VAL)) continue;
                const Flyby f = powered(p.sequence[k], sub(w.sol[k - 1][q].v2, w.V[k]), vout);
                const double v = cost[q] + f.dv + f.penalty;
                if (v < next[c]) {
                    next[c] = v;
                    back[k][c] = q;
                }
            }
        }
        // The new costs go through next because each c reads all of the previous leg's cost;
        // writing them in place would mix two legs.
        std::copy(next, next + w.count[k], cost);
    }
    double best = HUGE_VAL;
    for (int c = 0; c < w.count[legs - 1]; ++c) {
        if (!(cost[c] < HUGE_VAL)) continue;
        const double v = cost[c] + arrival_dv(p, norm(sub(w.sol[legs - 1][c].v2, w.V[n - 1])));
        if (v < best) {
            best = v;
            w.chosen[legs - 1] = c;
        }
    }
    if (!(best < HUGE_VAL)) return false;
    // Only the last leg's choice is known directly; each back entry names the best predecessor, so
    // the chain is read from the end to the start.
    for (std::size_t k = legs - 1; k > 0; --k) w.chosen[k - 1] = back[k][w.chosen[k]];
    return true;
}

// k indexes the body, and the recorded date and state are those at which the flyby's two legs
// meet. The turn angle is in radians: perpendicular vin and vout give pi/2.
Event flyby_event(const Problem& p, std::size_t k, const LambertWork& w, const Vec3& vin, const Vec3& vout,
                  const Flyby& f) {
    Event e = make_event(p, k, EventKind::Flyby, w.t[k], w.R[k], w.V[k]);
    e.vinf_in = vin;
    e.vinf_out = vout;
    e.vinf_in_mag = norm(vin);
    e.vinf_out_mag = norm(vout);
    e.turn_angle = std::acos(std::clamp(dot(vin, vout) / (e.vinf_in_mag * e.vinf_out_mag), -1.0, 1.0));
    e.periapsis_radius = f.rp;
    e.periapsis_altitude = f.rp - p.sequence[k].radius;
    e.dv = f.dv;
    e.penalty = f.penalty;
    return e;
}

Event arrival_event(const Problem& p, std::size_t k, double date, const Vec3& R, const Vec3& V, const Vec3& vinf,
                    double vinf_mag, double dv) {
    Event e = make_event(p, k, EventKind::Arrival, date, R, V);
    e.vinf_in = vinf;
    e.vinf_in_mag = vinf_mag;
    e.dv = dv;
    if (p.arrival.kind == Arrival::Kind::Capture) {
        e.periapsis_radius = p.arrival.rp;
        e.periapsis_altitude = p.arrival.rp - p.sequence.back().radius;
    }
    return e;
}

Event departure_event(const Problem& p, double date, const Vec3& R, const Vec3& V, const Vec3& vinf, double vinf_mag,
                      double dv) {
    Event e = make_event(p, 0, EventKind::Departure, date, R, V);
    e.vinf_out = vinf;
    e.vinf_out_mag = vinf_mag;
    e.dv = dv;
    fill_asymptote(e, vinf);
    return e;
}

// Reads the final choices, so it must run after choose_chain when any leg was searched. The
// velocities recorded are the arc's own at both ends, not relative to the bodies.
void lambert_legs(const Problem& p, std::span<const double> x, const LambertWork& w, Trajectory& out) {
    for (std::size_t k = 0; k + 1 < p.sequence.size(); ++k) {
        const Arc& s = w.sol[k][w.chosen[k]];
        Leg leg;
        leg.kind = LegKind::Lambert;
        leg.tof_days = x[k + 1];
        leg.revs = w.cand[k][w.chosen[k]].revs;
        leg.branch = w.cand[k][w.chosen[k]].branch;
        leg.lambert_ok = s.ok;
        leg.r0 = w.R[k];
        leg.v0 = s.v1;
        leg.r1 = w.R[k + 1];
        leg.v1 = s.v2;
        out.legs.push_back(leg);
    }
}

// Lambert legs with powered flybys.
double evaluate_lambert(const Problem& p, std::span<const double> x, Trajectory* out) {
    const std::size_t n = p.sequence.size(), legs = n - 1;
    LambertWork w;
    bool searched = false;
    // Must come first, since it fills the arrays read below. With single candidates it has also
    // made sure that each leg's arc exists; with a search, choose_chain does that for the arcs it
    // picks.
    if (const char* why = lambert_arcs(p, x, w, searched)) return fail(out, why);
    if (searched && !choose_chain(p, w)) return fail(out, "no chain of Lambert arcs");

    const Vec3 vinf0 = sub(w.sol[0][w.chosen[0]].v1, w.V[0]);
    const double vinf0_mag = norm(vinf0);
    const double launch = departure_dv(p, vinf0_mag);
    const double violation = departure_violation(p, vinf0);
    if (out) out->events.push_back(departure_event(p, w.t[0], w.R[0], w.V[0], vinf0, vinf0_mag, launch));
    double flyby = 0.0, penalty = 0.0;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        // Subtracting the body's velocity turns the arriving arc's end and the departing arc's
        // start into V-infinity vectors. Their magnitudes may differ, and the powered flyby makes
        // up the difference.
        const Vec3 vin = sub(w.sol[k - 1][w.chosen[k - 1]].v2, w.V[k]);
        const Vec3 vout = sub(w.sol[k][w.chosen[k]].v1, w.V[k]);
        const Flyby f = powered(p.sequence[k], vin, vout);
        flyby += f.dv;
        penalty += f.penalty;
        if (out) out->events.push_back(flyby_event(p, k, w, vin, vout, f));
    }
    const Vec3 vinf_end = sub(w.sol[legs - 1][w.chosen[legs - 1]].v2, w.V[n - 1]);
    const double vinf_end_mag = norm(vinf_end);
    const double arrival = arrival_dv(p, vinf_end_mag);
    if (out) {
        out->events.push_back(
            arrival_event(p, n - 1, w.t[n - 1], w.R[n - 1], w.V[n - 1], vinf_end, vinf_end_mag, arrival));
        lambert_legs(p, x, w, *out);
    }
    return finish(p, launch, flyby, 0.0, arrival, vinf_end_mag, penalty, violation, w.t[n - 1] - w.t[0], out);
}

// The launch V-infinity of a vector of Dsm legs: x[1] along theta = 2 pi
// x[2], phi = acos(2 x[3] - 1) - pi/2 in the frame of the body's motion.
Vec3 launch_vinf(const Vec3& R, const Vec3& V, std::span<const double> x) {
    // The frame has ui along the velocity and uk along the orbit normal. These are perpendicular
    // unit vectors, so uj has unit length without another division.
    const Vec3 ui = unit(V);
    const Vec3 uk = unit(cross(R, V));
    const Vec3 uj = cross(uk, ui);
    const double theta = 2.0 * kPi * x[2];
    // This spreads directions evenly over the sphere when x[2] and x[3] are uniform in 0 to 1,
    // because sin(phi) is 1 - 2 x[3]. The values 0 and 0.5 point along the body's velocity, and
    // x[3] = 1 points along -uk. Outside 0 to 1 acos gives NaN.
    const double phi = std::acos(2.0 * x[3] - 1.0) - 0.5 * kPi;
    const double ct = std::cos(theta) * std::cos(phi), st = std::sin(theta) * std::cos(phi), sp = std::sin(phi);
    Vec3 vinf;
    for (int c = 0; c < 3; ++c) vinf[c] = x[1] * (ct * ui[c] + st * uj[c] + sp * uk[c]);
    return vinf;
}

// One leg with a manoeuvre: the coast from (r, v) and the arc after it.
struct DsmLeg {
    Vec3 rd, vd;            // at the manoeuvre, before it
    Vec3 Rn, Vn;            // the next body at the leg's end
    LambertSolution arc;    // from the manoeuvre to the next body
    Candidate pick;
    double dsm = 0.0;
};

// With a revolution search each leg keeps the arc of the least manoeuvre
// (and, on the last leg, arrival term): the arcs after a flyby follow from
// the choice, so the legs are chosen in order. The failure, or nullptr.
const char* dsm_leg(const Problem& p, std::size_t k, const Vec3& r, const Vec3& v, double date, double T, double eta,
                    DsmLeg& leg) {
    // eta is the fraction of the leg flown before the manoeuvre: T = 200 and eta = 0.25 coast for
    // 50 days and leave 150 for the Lambert arc. Durations are in days and become seconds here.
    if (!propagate(r, v, eta * T * kDay, p.mu_sun, leg.rd, leg.vd)) return "a coast does not converge";
    if (!planet(p, p.sequence[k + 1].number, date + T, leg.Rn, leg.Vn)) return "the ephemeris cannot give a body";
    Candidate cand[kMaxCandidates];
    const int count = leg_candidates(p, k, cand);
    const bool last = k + 2 == p.sequence.size();
    double best_cost = HUGE_VAL;
    for (int c = 0; c < count; ++c) {
        const LambertSolution s =
            prograde_arc(leg.rd, leg.Rn, (1.0 - eta) * T * kDay, p.mu_sun, cand[c].revs, cand[c].branch);
        if (!s.ok) continue;
        double cost = norm(sub(s.v1, leg.vd));
        // Added only where there is something to choose; with a single candidate it could not
        // alter the pick.
        if (last && count > 1) cost += arrival_dv(p, norm(sub(s.v2, leg.Vn)));
        if (cost < best_cost) {
            best_cost = cost;
            leg.arc = s;
            leg.pick = cand[c];
        }
    }
    if (!leg.arc.ok) return "a leg has no Lambert arc";
    // Computed again from the chosen arc because best_cost may include the arrival term, which
    // evaluate_dsm adds on its own.
    leg.dsm = norm(sub(leg.arc.v1, leg.vd));
    return nullptr;
}

// Called only after dsm_leg has succeeded, hence lambert_ok is set outright. r and v are the state
// at the start of the leg, before the coast.
Leg dsm_leg_record(const DsmLeg& d, const Vec3& r, const Vec3& v, double date, double T, double eta) {
    Leg leg;
    leg.kind = LegKind::Dsm;
    leg.tof_days = T;
    leg.revs = d.pick.revs;
    leg.branch = d.pick.branch;
    leg.lambert_ok = true;
    leg.r0 = r;
    leg.v0 = v;
    leg.dsm_mjd2000 = date + eta * T;
    leg.dsm_dv = d.dsm;
    leg.r_dsm = d.rd;
    leg.v_dsm_before = d.vd;
    leg.v_dsm_after = d.arc.v1;
    leg.r1 = d.Rn;
    leg.v1 = d.arc.v2;
    return leg;
}

Event unpowered_event(const Problem& p, std::size_t k, double date, const DsmLeg& d, const Vec3& vin,
                      const Vec3& vout, double rp_km, double gamma) {
    Event e = make_event(p, k, EventKind::Flyby, date, d.Rn, d.Vn);
    e.vinf_in = vin;
    e.vinf_out = vout;
    e.vinf_in_mag = norm(vin);
    e.vinf_out_mag = norm(vout);
    e.turn_angle = std::acos(std::clamp(dot(vin, vout) / (e.vinf_in_mag * e.vinf_out_mag), -1.0, 1.0));
    e.periapsis_radius = rp_km;
    e.periapsis_altitude = rp_km - p.sequence[k].radius;
    e.gamma = gamma;
    return e;
}

// Legs with one deep-space manoeuvre each and unpowered flybys.
double evaluate_dsm(const Problem& p, std::span<const double> x, Trajectory* out) {
    const std::size_t n = p.sequence.size(), L = n - 1;
    // After the four launch values come L durations, L fractions, L - 1 periapsis radii and L - 1
    // angles. With L = 3 they start at x[4], x[7], x[10] and x[12], 14 values in all. The pointers
    // carry no bounds, so the size check in evaluable has to come first.
    const double* T = x.data() + 4;
    const double* eta = T + L;
    const double* rp = eta + L;
    const double* gamma = rp + (L - 1);

    double date = x[0];
    Vec3 R, V;
    if (!planet(p, p.sequence[0].number, date, R, V)) return fail(out, "the ephemeris cannot give a body");
    const Vec3 vinf0 = launch_vinf(R, V, x);
    const double launch = departure_dv(p, x[1]);
    const double violation = departure_violation(p, vinf0);
    if (out) out->events.push_back(departure_event(p, date, R, V, vinf0, x[1], launch));

    // The spacecraft's state at the start of the leg, relative to the Sun; each pass of the loop
    // replaces it for the next leg.
    Vec3 r = R, v = add(V, vinf0);
    double dsm = 0.0, arrival = 0.0, arrival_vinf = 0.0;
    for (std::size_t k = 0; k < L; ++k) {
        DsmLeg d;
        if (const char* why = dsm_leg(p, k, r, v, date, T[k], eta[k], d)) return fail(out, why);
        dsm += d.dsm;
        if (out) out->legs.push_back(dsm_leg_record(d, r, v, date, T[k], eta[k]));
        const Vec3 vrel = sub(d.arc.v2, d.Vn);
        if (k + 1 == L) {
            arrival_vinf = norm(vrel);
            arrival = arrival_dv(p, arrival_vinf);
            if (out) out->events.push_back(arrival_event(p, k + 1, date + T[k], d.Rn, d.Vn, vrel, arrival_vinf, arrival));
            break;
        }
        const Body& b = p.sequence[k + 1];
        // The vector gives the periapsis in radii of the body: 1.1 at a radius of 6000 km is 6600
        // km, an altitude of 600 km.
        const double rp_km = rp[k] * b.radius;
        const Vec3 vout = unpowered_flyby(vrel, d.Vn, rp_km, gamma[k], b.mu);
        if (out) out->events.push_back(unpowered_event(p, k + 1, date + T[k], d, vrel, vout, rp_km, gamma[k]));
        // The flyby takes no time or distance here: the next leg starts at the body's position, on
        // the same date, with only the velocity turned.
        r = d.Rn;
        v = add(d.Vn, vout);
        date = date + T[k];
    }
    // The break leaves date at the start of the last leg, so its duration is added here. The flyby
    // and penalty terms are zero because these flybys have no burn and no periapsis penalty.
    return finish(p, launch, 0.0, dsm, arrival, arrival_vinf, 0.0, violation, date + T[L - 1] - x[0], out);
}

// The checks evaluate makes on every call: the shape, not the bounds.
inline bool evaluable(const Problem& p, std::span<const double> x) {
    const std::size_t n = p.sequence.size();
    // Guards the fixed arrays of kMaxBodies entries and the unchecked reads of x. At least two
    // bodies are needed, since both evaluators compute n - 1 legs and read the first and last.
    if (n < 2 || n > static_cast<std::size_t>(kMaxBodies) || x.size() != p.dimension()) return false;
    if (!p.revolutions.empty() && p.revolutions.size() != n - 1) return false;
    for (double value : x)
        if (!std::isfinite(value)) return false;
    return true;
}

}  // namespace

double evaluate(const Problem& problem, std::span<const double> x) noexcept {
    if (!evaluable(problem, x)) return kInfeasible;
    return problem.legs == LegKind::Lambert ? evaluate_lambert(problem, x, nullptr)
                                            : evaluate_dsm(problem, x, nullptr);
}

Trajectory evaluate_detailed(const Problem& problem, std::span<const double> x) {
    // A wrong length or a non-finite value throws here, while evaluate answers kInfeasible to the
    // same input. Value numbers in the message count from 1.
    if (x.size() != problem.dimension())
        throw InputError("x: " + std::to_string(x.size()) + " values given; the problem " + problem.name + " has " +
                         std::to_string(problem.dimension()));
    for (std::size_t k = 0; k < x.size(); ++k)
        if (!std::isfinite(x[k])) throw InputError("x: value " + std::to_string(k + 1) + " is not a finite number");
    Trajectory out;
    // The length and finiteness of x have passed by now, so only the sequence size or the number
    // of revolution entries can fail.
    if (!evaluable(problem, x)) {
        fail(&out, "the problem's sequence or revolutions are not of a size the evaluator takes");
        return out;
    }
    if (problem.legs == LegKind::Lambert)
        evaluate_lambert(problem, x, &out);
    else
        evaluate_dsm(problem, x, &out);
    return out;
}

bool body_state(const Problem& problem, int body, double mjd2000, Vec3& r, Vec3& v) noexcept {
    return planet(problem, body, mjd2000, r, v);
}

}  // namespace zelk::mga
