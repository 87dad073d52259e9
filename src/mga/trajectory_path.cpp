/*
 * Turns an evaluated trajectory into point lists for drawing. leg_paths re-propagates the start
 * states stored in each leg through sample, while body_orbits asks the ephemeris for a body's
 * state at dates spread over one period. Distances are in km and propagation times in seconds, but
 * dates are in days, hence the factor kDay.
 */
#include "mga/trajectory_path.hpp"

#include <algorithm>
#include <cmath>

#include "mga/flyby.hpp"

namespace zelk::mga {
namespace {

constexpr double kDay = 86400.0;
constexpr double kTwoPi = 6.28318530717958647692;

// `count` points from (r, v) over dt seconds; false when a step fails.
bool sample(const Vec3& r, const Vec3& v, double dt, double mu, int count, bool first, Curve& out) {
    // A later piece starts at k = 1 because its first point is already the end of the piece before
    // it. `count` must be at least 2, since the time step divides by count - 1.
    for (int k = first ? 0 : 1; k < count; ++k) {
        const double t = dt * static_cast<double>(k) / static_cast<double>(count - 1);
        Vec3 p{}, w{};
        if (k == 0) p = r;
        else if (!propagate(r, v, t, mu, p, w)) return false;
        out.points.push_back(p);
    }
    return true;
}

}  // namespace

std::vector<Curve> leg_paths(const Problem& p, const Trajectory& t, int per_leg) {
    per_leg = std::max(per_leg, 2);
    std::vector<Curve> out(t.legs.size());
    for (std::size_t k = 0; k < t.legs.size() && k + 1 < t.events.size(); ++k) {
        const Leg& l = t.legs[k];
        if (!l.lambert_ok) continue;
        const double start = t.events[k].mjd2000, end = t.events[k + 1].mjd2000;
        Curve c;
        bool ok = true;
        if (l.kind == LegKind::Dsm) {
            // The points shared out between the coast and the arc by time.
            const double f = std::clamp((l.dsm_mjd2000 - start) / (end - start), 0.0, 1.0);
            // With per_leg = 200 and f = 0.25, n1 is 50 and n2 is 151; the arc drops its first
            // point, so the leg still has 200.
            const int n1 = std::max(2, static_cast<int>(std::lround(f * per_leg)));
            const int n2 = std::max(2, per_leg - n1 + 1);
            ok = sample(l.r0, l.v0, (l.dsm_mjd2000 - start) * kDay, p.mu_sun, n1, true, c) &&
                 sample(l.r_dsm, l.v_dsm_after, (end - l.dsm_mjd2000) * kDay, p.mu_sun, n2, false, c);
        } else {
            ok = sample(l.r0, l.v0, (end - start) * kDay, p.mu_sun, per_leg, true, c);
        }
        // A failed or skipped leg keeps its empty slot, so out[k] still belongs to legs[k].
        if (ok) out[k] = std::move(c);
    }
    return out;
}

std::vector<BodyOrbit> body_orbits(const Problem& p, double mjd2000, int count) {
    std::vector<BodyOrbit> out;
    count = std::max(count, 8);
    for (const Body& b : p.sequence) {
        if (std::any_of(out.begin(), out.end(), [&](const BodyOrbit& o) { return o.body == b.number; })) continue;
        BodyOrbit o;
        o.body = b.number;
        o.name = b.name;
        Vec3 r{}, v{};
        if (!body_state(p, b.number, mjd2000, r, v)) continue;
        const double rr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // The vis-viva equation gives 1/a; zero or less means an unbound orbit, which has no
        // period.
        const double inv_a = 2.0 / rr - vv / p.mu_sun;
        if (!(inv_a > 0.0)) continue;
        const double a = 1.0 / inv_a;
        o.period_days = kTwoPi * std::sqrt(a * a * a / p.mu_sun) / kDay;
        bool ok = true;
        // Running to k = count inclusive gives count + 1 points, the last one a full period after
        // the first.
        for (int k = 0; k <= count && ok; ++k) {
            const double d = mjd2000 + o.period_days * static_cast<double>(k) / static_cast<double>(count);
            ok = body_state(p, b.number, d, r, v);
            o.curve.points.push_back(r);
        }
        if (ok) out.push_back(std::move(o));
    }
    return out;
}

}  // namespace zelk::mga
