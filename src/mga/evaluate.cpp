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
inline Vec3 unit(const Vec3& a) {
    const double n = norm(a);
    return {a[0] / n, a[1] / n, a[2] / n};
}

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
        return std::sqrt(vinf * vinf + 2.0 * mu / r) - std::sqrt(mu / r);
    }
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
            return std::fabs(std::sqrt(vinf * vinf + 2.0 * mu / a.rp) - std::sqrt(mu * (1.0 + a.e) / a.rp));
        }
    }
    return 0.0;
}

// Declination and right ascension (deg) of a direction of the J2000
// ecliptic in the Earth equator of J2000.
inline void equatorial_angles(const Vec3& v, double& dec, double& ra) {
    const double y = kCosEps * v[1] - kSinEps * v[2];
    const double z = kSinEps * v[1] + kCosEps * v[2];
    dec = std::asin(std::clamp(z / norm(v), -1.0, 1.0)) * kDeg;
    ra = std::atan2(y, v[0]) * kDeg;
    if (ra < 0.0) ra += 360.0;
}

// The penalty of the launch constraints for a launch V-infinity vector.
inline double departure_violation(const Problem& p, const Vec3& vinf) {
    const Departure& d = p.departure;
    double out = 0.0;
    const double c3 = dot(vinf, vinf);
    if (c3 > d.max_c3) out += (c3 - d.max_c3) * p.constraint_penalty;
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
            if (total > p.dv_cap) violation += (total - p.dv_cap) * p.constraint_penalty;
            break;
    }
    objective += penalty + violation;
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
        out->feasible = objective != kInfeasible && violation == 0.0;
    }
    return objective;
}

double fail(Trajectory* out, const char* why) {
    if (out) {
        out->objective = kInfeasible;
        out->feasible = false;
        out->failure = why;
    }
    return kInfeasible;
}

// Lambert legs with powered flybys. With a revolution search the arcs of
// all legs are chosen together: the cost of a flyby depends on the arcs
// either side only, so the least sum over the chain is found leg by leg.
double evaluate_lambert(const Problem& p, std::span<const double> x, Trajectory* out) {
    const std::size_t n = p.sequence.size(), legs = n - 1;
    double t[kMaxBodies];
    Vec3 R[kMaxBodies], V[kMaxBodies];
    t[0] = x[0];
    for (std::size_t k = 1; k < n; ++k) t[k] = t[k - 1] + x[k];
    for (std::size_t k = 0; k < n; ++k)
        if (!planet(p, p.sequence[k].number, t[k], R[k], V[k])) return fail(out, "the ephemeris cannot give a body");

    Candidate cand[kMaxBodies][kMaxCandidates];
    Arc sol[kMaxBodies][kMaxCandidates];
    int count[kMaxBodies];
    bool searched = false;
    for (std::size_t k = 0; k < legs; ++k) {
        count[k] = leg_candidates(p, k, cand[k]);
        searched = searched || count[k] > 1;
        bool any = false;
        for (int c = 0; c < count[k]; ++c) {
            const LambertSolution s =
                prograde_arc(R[k], R[k + 1], x[k + 1] * kDay, p.mu_sun, cand[k][c].revs, cand[k][c].branch);
            sol[k][c] = Arc{s.v1, s.v2, s.ok};
            any = any || s.ok;
        }
        if (!any) return fail(out, "a leg has no Lambert arc");
    }

    int chosen[kMaxBodies] = {};
    if (searched) {
        double cost[kMaxCandidates], next[kMaxCandidates];
        int back[kMaxBodies][kMaxCandidates];
        for (int c = 0; c < count[0]; ++c)
            cost[c] = sol[0][c].ok ? departure_dv(p, norm(sub(sol[0][c].v1, V[0]))) +
                                         departure_violation(p, sub(sol[0][c].v1, V[0]))
                                   : HUGE_VAL;
        for (std::size_t k = 1; k < legs; ++k) {
            for (int c = 0; c < count[k]; ++c) {
                next[c] = HUGE_VAL;
                back[k][c] = 0;
                if (!sol[k][c].ok) continue;
                const Vec3 vout = sub(sol[k][c].v1, V[k]);
                for (int q = 0; q < count[k - 1]; ++q) {
                    if (!(cost[q] < HUGE_VAL)) continue;
                    const Flyby f = powered(p.sequence[k], sub(sol[k - 1][q].v2, V[k]), vout);
                    const double v = cost[q] + f.dv + f.penalty;
                    if (v < next[c]) {
                        next[c] = v;
                        back[k][c] = q;
                    }
                }
            }
            std::copy(next, next + count[k], cost);
        }
        double best = HUGE_VAL;
        for (int c = 0; c < count[legs - 1]; ++c) {
            if (!(cost[c] < HUGE_VAL)) continue;
            const double v = cost[c] + arrival_dv(p, norm(sub(sol[legs - 1][c].v2, V[n - 1])));
            if (v < best) {
                best = v;
                chosen[legs - 1] = c;
            }
        }
        if (!(best < HUGE_VAL)) return fail(out, "no chain of Lambert arcs");
        for (std::size_t k = legs - 1; k > 0; --k) chosen[k - 1] = back[k][chosen[k]];
    } else {
        for (std::size_t k = 0; k < legs; ++k)
            if (!sol[k][0].ok) return fail(out, "a leg has no Lambert arc");
    }

    const Vec3 vinf0 = sub(sol[0][chosen[0]].v1, V[0]);
    const double vinf0_mag = norm(vinf0);
    const double launch = departure_dv(p, vinf0_mag);
    const double violation = departure_violation(p, vinf0);
    double flyby = 0.0, penalty = 0.0;
    if (out) {
        Event e = make_event(p, 0, EventKind::Departure, t[0], R[0], V[0]);
        e.vinf_out = vinf0;
        e.vinf_out_mag = vinf0_mag;
        e.dv = launch;
        fill_asymptote(e, vinf0);
        out->events.push_back(e);
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const Vec3 vin = sub(sol[k - 1][chosen[k - 1]].v2, V[k]);
        const Vec3 vout = sub(sol[k][chosen[k]].v1, V[k]);
        const Flyby f = powered(p.sequence[k], vin, vout);
        flyby += f.dv;
        penalty += f.penalty;
        if (out) {
            Event e = make_event(p, k, EventKind::Flyby, t[k], R[k], V[k]);
            e.vinf_in = vin;
            e.vinf_out = vout;
            e.vinf_in_mag = norm(vin);
            e.vinf_out_mag = norm(vout);
            e.turn_angle = std::acos(std::clamp(dot(vin, vout) / (e.vinf_in_mag * e.vinf_out_mag), -1.0, 1.0));
            e.periapsis_radius = f.rp;
            e.periapsis_altitude = f.rp - p.sequence[k].radius;
            e.dv = f.dv;
            e.penalty = f.penalty;
            out->events.push_back(e);
        }
    }
    const Vec3 vinf_end = sub(sol[legs - 1][chosen[legs - 1]].v2, V[n - 1]);
    const double vinf_end_mag = norm(vinf_end);
    const double arrival = arrival_dv(p, vinf_end_mag);
    if (out) {
        Event e = make_event(p, n - 1, EventKind::Arrival, t[n - 1], R[n - 1], V[n - 1]);
        e.vinf_in = vinf_end;
        e.vinf_in_mag = vinf_end_mag;
        e.dv = arrival;
        if (p.arrival.kind == Arrival::Kind::Capture) {
            e.periapsis_radius = p.arrival.rp;
            e.periapsis_altitude = p.arrival.rp - p.sequence.back().radius;
        }
        out->events.push_back(e);
        for (std::size_t k = 0; k < legs; ++k) {
            const Arc& s = sol[k][chosen[k]];
            Leg leg;
            leg.kind = LegKind::Lambert;
            leg.tof_days = x[k + 1];
            leg.revs = cand[k][chosen[k]].revs;
            leg.branch = cand[k][chosen[k]].branch;
            leg.lambert_ok = s.ok;
            leg.r0 = R[k];
            leg.v0 = s.v1;
            leg.r1 = R[k + 1];
            leg.v1 = s.v2;
            out->legs.push_back(leg);
        }
    }
    return finish(p, launch, flyby, 0.0, arrival, vinf_end_mag, penalty, violation, t[n - 1] - t[0], out);
}

// Legs with one deep-space manoeuvre each and unpowered flybys. With a
// revolution search each leg keeps the arc of the least manoeuvre (and, on
// the last leg, arrival term): the arcs after a flyby follow from the
// choice, so the legs are chosen in order.
double evaluate_dsm(const Problem& p, std::span<const double> x, Trajectory* out) {
    const std::size_t n = p.sequence.size(), L = n - 1;
    const double* T = x.data() + 4;
    const double* eta = T + L;
    const double* rp = eta + L;
    const double* gamma = rp + (L - 1);

    double date = x[0];
    Vec3 R, V;
    if (!planet(p, p.sequence[0].number, date, R, V)) return fail(out, "the ephemeris cannot give a body");
    const Vec3 ui = unit(V);
    const Vec3 uk = unit(cross(R, V));
    const Vec3 uj = cross(uk, ui);
    const double theta = 2.0 * kPi * x[2];
    const double phi = std::acos(2.0 * x[3] - 1.0) - 0.5 * kPi;
    const double ct = std::cos(theta) * std::cos(phi), st = std::sin(theta) * std::cos(phi), sp = std::sin(phi);
    Vec3 vinf0;
    for (int c = 0; c < 3; ++c) vinf0[c] = x[1] * (ct * ui[c] + st * uj[c] + sp * uk[c]);
    const double launch = departure_dv(p, x[1]);
    const double violation = departure_violation(p, vinf0);
    if (out) {
        Event e = make_event(p, 0, EventKind::Departure, date, R, V);
        e.vinf_out = vinf0;
        e.vinf_out_mag = x[1];
        e.dv = launch;
        fill_asymptote(e, vinf0);
        out->events.push_back(e);
    }

    Vec3 r = R, v = add(V, vinf0);
    double dsm = 0.0, arrival = 0.0, arrival_vinf = 0.0;
    for (std::size_t k = 0; k < L; ++k) {
        Vec3 rd, vd;
        if (!propagate(r, v, eta[k] * T[k] * kDay, p.mu_sun, rd, vd)) return fail(out, "a coast does not converge");
        const double end = date + T[k];
        Vec3 Rn, Vn;
        if (!planet(p, p.sequence[k + 1].number, end, Rn, Vn)) return fail(out, "the ephemeris cannot give a body");
        Candidate cand[kMaxCandidates];
        const int count = leg_candidates(p, k, cand);
        const bool last = k + 1 == L;
        LambertSolution best;
        double best_cost = HUGE_VAL;
        int pick = 0;
        for (int c = 0; c < count; ++c) {
            const LambertSolution s = prograde_arc(rd, Rn, (1.0 - eta[k]) * T[k] * kDay, p.mu_sun, cand[c].revs,
                                                   cand[c].branch);
            if (!s.ok) continue;
            double cost = norm(sub(s.v1, vd));
            if (last && count > 1) cost += arrival_dv(p, norm(sub(s.v2, Vn)));
            if (cost < best_cost) {
                best_cost = cost;
                best = s;
                pick = c;
            }
        }
        if (!best.ok) return fail(out, "a leg has no Lambert arc");
        const double leg_dsm = norm(sub(best.v1, vd));
        dsm += leg_dsm;
        const Vec3 vrel = sub(best.v2, Vn);
        if (out) {
            Leg leg;
            leg.kind = LegKind::Dsm;
            leg.tof_days = T[k];
            leg.revs = cand[pick].revs;
            leg.branch = cand[pick].branch;
            leg.lambert_ok = true;
            leg.r0 = r;
            leg.v0 = v;
            leg.dsm_mjd2000 = date + eta[k] * T[k];
            leg.dsm_dv = leg_dsm;
            leg.r_dsm = rd;
            leg.v_dsm_before = vd;
            leg.v_dsm_after = best.v1;
            leg.r1 = Rn;
            leg.v1 = best.v2;
            out->legs.push_back(leg);
        }
        if (last) {
            arrival_vinf = norm(vrel);
            arrival = arrival_dv(p, arrival_vinf);
            if (out) {
                Event e = make_event(p, k + 1, EventKind::Arrival, end, Rn, Vn);
                e.vinf_in = vrel;
                e.vinf_in_mag = arrival_vinf;
                e.dv = arrival;
                if (p.arrival.kind == Arrival::Kind::Capture) {
                    e.periapsis_radius = p.arrival.rp;
                    e.periapsis_altitude = p.arrival.rp - p.sequence.back().radius;
                }
                out->events.push_back(e);
            }
            break;
        }
        const Body& b = p.sequence[k + 1];
        const double rp_km = rp[k] * b.radius;
        const Vec3 vout = unpowered_flyby(vrel, Vn, rp_km, gamma[k], b.mu);
        if (out) {
            Event e = make_event(p, k + 1, EventKind::Flyby, end, Rn, Vn);
            e.vinf_in = vrel;
            e.vinf_out = vout;
            e.vinf_in_mag = norm(vrel);
            e.vinf_out_mag = norm(vout);
            e.turn_angle = std::acos(std::clamp(dot(vrel, vout) / (e.vinf_in_mag * e.vinf_out_mag), -1.0, 1.0));
            e.periapsis_radius = rp_km;
            e.periapsis_altitude = rp_km - b.radius;
            e.gamma = gamma[k];
            out->events.push_back(e);
        }
        r = Rn;
        v = add(Vn, vout);
        date = end;
    }
    return finish(p, launch, 0.0, dsm, arrival, arrival_vinf, 0.0, violation, date + T[L - 1] - x[0], out);
}

// The checks evaluate makes on every call: the shape, not the bounds.
inline bool evaluable(const Problem& p, std::span<const double> x) {
    const std::size_t n = p.sequence.size();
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
    if (x.size() != problem.dimension())
        throw InputError("x: " + std::to_string(x.size()) + " values given; the problem " + problem.name + " has " +
                         std::to_string(problem.dimension()));
    for (std::size_t k = 0; k < x.size(); ++k)
        if (!std::isfinite(x[k])) throw InputError("x: value " + std::to_string(k + 1) + " is not a finite number");
    Trajectory out;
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
