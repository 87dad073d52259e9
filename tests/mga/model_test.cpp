// The pieces of the trajectory model against identities and second
// methods: flybys, coasts, Lambert legs near a whole turn and with
// revolutions, the departure and arrival terms, the constraints.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "bodies/gtop_elements.hpp"
#include "mechanics/lambert_grid.hpp"
#include "mga/evaluate.hpp"
#include "mga/flyby.hpp"
#include "mga/presets.hpp"
#include "support/propagate.hpp"

namespace zelk::mga {
namespace {

constexpr double kPi = 3.14159265358979323846;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double angle(const Vec3& a, const Vec3& b) { return std::acos(std::clamp(dot(a, b) / (norm(a) * norm(b)), -1.0, 1.0)); }

// With equal speeds in and out the two hyperbolas are one: the turn is
// 2 asin(1/e), e = 1 + rp v^2/mu, and no delta-v.
TEST(Flyby, PoweredWithEqualSpeedsIsTheHyperbolaOfItsTurn) {
    struct Case {
        double v, alpha, mu;
    } cases[] = {{3.0, 0.3, 324860.0}, {10.0, 0.02, 398601.19}, {6.0, 2.5, 126.7e6}, {0.5, 3.0, 22321.0}, {15.0, 1e-5, 37.9e6}};
    for (const Case& c : cases) {
        const PoweredFlyby f = powered_flyby(c.v, c.v, c.alpha, c.mu);
        const double e = 1.0 / std::sin(c.alpha / 2.0);
        EXPECT_NEAR(f.rp, (e - 1.0) * c.mu / (c.v * c.v), 1e-10 * f.rp) << c.alpha;
        EXPECT_NEAR(2.0 * std::asin(1.0 / (1.0 + f.rp * c.v * c.v / c.mu)), c.alpha, 1e-12);
        EXPECT_NEAR(f.dv, 0.0, 1e-12);
    }
}

// Unequal speeds: the periapsis found satisfies the turn equation and the
// delta-v is the difference of the periapsis speeds.
TEST(Flyby, PoweredPeriapsisSatisfiesTheTurnEquation) {
    struct Case {
        double vin, vout, alpha, mu;
    } cases[] = {{3.0, 4.0, 0.5, 324860.0}, {9.0, 5.0, 1.2, 398601.19}, {5.5, 5.6, 0.05, 126.7e6}, {1.0, 8.0, 2.9, 398601.19}};
    for (const Case& c : cases) {
        const PoweredFlyby f = powered_flyby(c.vin, c.vout, c.alpha, c.mu);
        const double turn = std::asin(1.0 / (1.0 + f.rp * c.vin * c.vin / c.mu)) +
                            std::asin(1.0 / (1.0 + f.rp * c.vout * c.vout / c.mu));
        EXPECT_NEAR(turn, c.alpha, 1e-12);
        EXPECT_NEAR(f.dv, std::fabs(std::sqrt(c.vout * c.vout + 2 * c.mu / f.rp) - std::sqrt(c.vin * c.vin + 2 * c.mu / f.rp)),
                    1e-12);
    }
    // The evaluator's form from cos alpha, a second method for small turns.
    const PoweredFlyby small = powered_flyby(5.5, 5.6, 0.05, 126.7e6);
    const PoweredFlyby small_cos = powered_flyby_cos(5.5, 5.6, std::cos(0.05), 126.7e6);
    EXPECT_NEAR(small_cos.rp, small.rp, 1e-9 * small.rp);
    // No turn: the periapsis is at infinity and the delta-v the speed change.
    const PoweredFlyby straight = powered_flyby(3.0, 4.5, 0.0, 324860.0);
    EXPECT_EQ(straight.dv, 1.5);
}

// An unpowered flyby keeps the speed, turns by 2 asin(1/e) and, with gamma
// pi/2, stays in the plane of the incoming velocity and the body's (gamma 0
// turns it square to that plane).
TEST(Flyby, UnpoweredKeepsTheSpeedAndTurnsByItsHyperbola) {
    const Vec3 vin = {3.0, -2.0, 0.5}, vbody = {-5.0, 30.0, 0.1};
    const double mu = 324860.0;
    for (double rp : {6052.0 * 1.05, 20000.0, 1e6}) {
        for (double gamma : {0.0, 1.0, -2.5, kPi, kPi / 2}) {
            const Vec3 vout = unpowered_flyby(vin, vbody, rp, gamma, mu);
            EXPECT_NEAR(norm(vout), norm(vin), 1e-13 * norm(vin));
            const double e = 1.0 + rp * dot(vin, vin) / mu;
            EXPECT_NEAR(angle(vin, vout), 2.0 * std::asin(1.0 / e), 1e-12);
            if (gamma == kPi / 2) {
                const Vec3 n = {vin[1] * vbody[2] - vin[2] * vbody[1], vin[2] * vbody[0] - vin[0] * vbody[2],
                                vin[0] * vbody[1] - vin[1] * vbody[0]};
                EXPECT_NEAR(dot(n, vout) / (norm(n) * norm(vout)), 0.0, 1e-13);
            }
        }
    }
}

// Two-body motion integrated by fourth-order Runge-Kutta, in the test.
void rk4(Vec3& r, Vec3& v, double t, double mu, int steps) {
    const double h = t / steps;
    auto acc = [mu](const Vec3& p) {
        const double d = norm(p), k = -mu / (d * d * d);
        return Vec3{k * p[0], k * p[1], k * p[2]};
    };
    for (int s = 0; s < steps; ++s) {
        const Vec3 a1 = acc(r);
        Vec3 r2, v2, r3, v3, r4, v4;
        for (int i = 0; i < 3; ++i) r2[i] = r[i] + 0.5 * h * v[i], v2[i] = v[i] + 0.5 * h * a1[i];
        const Vec3 a2 = acc(r2);
        for (int i = 0; i < 3; ++i) r3[i] = r[i] + 0.5 * h * v2[i], v3[i] = v[i] + 0.5 * h * a2[i];
        const Vec3 a3 = acc(r3);
        for (int i = 0; i < 3; ++i) r4[i] = r[i] + h * v3[i], v4[i] = v[i] + h * a3[i];
        const Vec3 a4 = acc(r4);
        for (int i = 0; i < 3; ++i) {
            r[i] += h / 6.0 * (v[i] + 2 * v2[i] + 2 * v3[i] + v4[i]);
            v[i] += h / 6.0 * (a1[i] + 2 * a2[i] + 2 * a3[i] + a4[i]);
        }
    }
}

// Each coast of the best Messenger and Cassini2 trajectories ends where a
// fine integration of the same start ends, and the arc after each
// manoeuvre reaches the next planet.
TEST(DsmLegs, CoastsAgreeWithIntegrationAndArcsReachThePlanets) {
    for (auto [problem, best] : {std::pair{messenger(), messenger_best()}, std::pair{cassini2(), cassini2_best()}}) {
        const Trajectory t = evaluate_detailed(problem, best);
        for (std::size_t k = 0; k < t.legs.size(); ++k) {
            const Leg& leg = t.legs[k];
            const double coast = (leg.dsm_mjd2000 - t.events[k].mjd2000) * 86400.0;
            Vec3 r = leg.r0, v = leg.v0;
            rk4(r, v, coast, kGtopMuSun, 40000);
            EXPECT_NEAR(norm(sub(r, leg.r_dsm)), 0.0, 2.0) << problem.name << " leg " << k;
            EXPECT_NEAR(norm(sub(v, leg.v_dsm_before)), 0.0, 1e-6) << problem.name << " leg " << k;
            const auto reached = test::propagate(leg.r_dsm, leg.v_dsm_after,
                                                 (t.events[k + 1].mjd2000 - leg.dsm_mjd2000) * 86400.0, kGtopMuSun);
            EXPECT_LT(norm(sub(Vec3{reached[0], reached[1], reached[2]}, t.events[k + 1].r_body)), 1.0)
                << problem.name << " leg " << k;
            EXPECT_NEAR(leg.dsm_dv, norm(sub(leg.v_dsm_after, leg.v_dsm_before)), 1e-15);
        }
    }
}

// The coast routine on ellipses, hyperbolas, backwards and over several
// periods, against the tests' own universal-variable propagator.
TEST(DsmLegs, PropagationOfEllipsesAndHyperbolas) {
    const double mu = kGtopMuSun;
    const Vec3 r = {1.2e8, -6.0e7, 1.0e6};
    for (double speed : {10.0, 30.0, 45.0, 60.0}) {
        const Vec3 v = {speed * 0.3, speed * 0.95, speed * 0.05};
        for (double dt : {1e5, 3e7, 2e8, -4e7}) {
            Vec3 r1, v1;
            ASSERT_TRUE(propagate(r, v, dt, mu, r1, v1));
            if (dt > 0) {
                const auto want = test::propagate(r, v, dt, mu);
                EXPECT_LT(norm(sub(r1, {want[0], want[1], want[2]})), 1e-9 * norm(r1) + 1e-3) << speed << " " << dt;
            }
            Vec3 back, vback;
            ASSERT_TRUE(propagate(r1, v1, -dt, mu, back, vback));
            EXPECT_LT(norm(sub(back, r)), 1e-8 * norm(r)) << speed << " " << dt;
            EXPECT_LT(norm(sub(vback, v)), 1e-8 * norm(v)) << speed << " " << dt;
        }
    }
}

// The Venus-Venus leg of the best Cassini1 trajectory spans 359.992
// degrees; its arc, flown for its time, must reach the second Venus.
TEST(LambertLegs, TheNearlyWholeTurnOfCassini1ReachesVenus) {
    const Trajectory t = evaluate_detailed(cassini1(), cassini1_best());
    for (std::size_t k = 0; k < t.legs.size(); ++k) {
        const Leg& leg = t.legs[k];
        const auto reached = test::propagate(leg.r0, leg.v0, leg.tof_days * 86400.0, kGtopMuSun);
        const Vec3 miss = sub(Vec3{reached[0], reached[1], reached[2]}, leg.r1);
        EXPECT_LT(norm(miss), 1e-8 * norm(leg.r1)) << "leg " << k;
    }
    const Vec3 &a = t.legs[1].r0, &b = t.legs[1].r1;
    const double z = a[0] * b[1] - a[1] * b[0];
    const double sweep = (z > 0 ? angle(a, b) : 2 * kPi - angle(a, b)) * 180.0 / kPi;
    EXPECT_NEAR(sweep, 359.992, 0.001);
}

// A two-body MGA problem of its own: Earth to Mars with a given window.
Problem earth_mars(std::vector<Revolutions> revs) {
    Problem p = cassini1();
    p.name = "earth-mars";
    p.sequence = {p.sequence[0], p.sequence[0]};
    p.sequence[1].number = 4;
    p.sequence[1].name = "Mars";
    p.sequence[1].mu = 42828.3;
    p.sequence[1].radius = 3397.0;
    p.arrival.kind = Arrival::Kind::Rendezvous;
    p.revolutions = std::move(revs);
    p.lower = {2000.0, 100.0};
    p.upper = {3000.0, 1500.0};
    return p;
}

// Legs of revolutions fly the grid solver's arc of that count and branch,
// and a search keeps the cheapest of them.
TEST(LambertLegs, RevolutionsFollowTheGridSolverAndTheSearchKeepsTheCheapest) {
    const std::vector<double> x = {2500.0, 1100.0};
    Vec3 r0, v0, r1, v1;
    ASSERT_TRUE(gtop_planet_state(3, x[0], r0.data(), v0.data()));
    ASSERT_TRUE(gtop_planet_state(4, x[0] + x[1], r1.data(), v1.data()));
    double least = HUGE_VAL;
    for (auto [revs, branch] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{1, 2}}) {
        const Problem p = earth_mars({Revolutions{revs, branch == 0 ? 1 : branch, false}});
        const Trajectory t = evaluate_detailed(p, x);
        const LambertSolution s = lambert(r0, r1, x[1] * 86400.0, kGtopMuSun, revs, branch == 0 ? 1 : branch,
                                          r0[0] * r1[1] - r0[1] * r1[0] > 0);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(t.legs[0].v0, s.v1);
        EXPECT_EQ(t.legs[0].revs, revs);
        EXPECT_NEAR(t.objective, norm(sub(s.v1, v0)) + norm(sub(s.v2, v1)), 1e-12);
        least = std::min(least, t.objective);
    }
    const Problem search = earth_mars({Revolutions{1, 1, true}});
    EXPECT_EQ(evaluate(search, x), least);
}

// In a chain the search chooses the arcs of all legs together: its value
// is the least over every combination.
TEST(LambertLegs, TheSearchOfAChainIsTheLeastOverEveryCombination) {
    Problem base = cassini1();
    base.sequence.resize(3);  // Earth, Venus, Venus
    base.arrival.kind = Arrival::Kind::Rendezvous;
    base.lower.resize(3);
    base.upper.resize(3);
    const std::vector<double> x = {-700.0, 180.0, 700.0};
    const std::pair<int, int> options[] = {{0, 1}, {1, 1}, {1, 2}};
    double least = HUGE_VAL;
    for (auto a : options)
        for (auto b : options) {
            Problem p = base;
            p.revolutions = {Revolutions{a.first, a.second, false}, Revolutions{b.first, b.second, false}};
            const double v = evaluate(p, x);
            if (v != kInfeasible) least = std::min(least, v);
        }
    Problem s = base;
    s.revolutions = {Revolutions{1, 1, true}, Revolutions{1, 1, true}};
    ASSERT_LT(least, kInfeasible);
    EXPECT_NEAR(evaluate(s, x), least, 1e-12 * least);
}

// Legs with a manoeuvre and a revolution search: each leg keeps its least
// manoeuvre. On Messenger's Earth-Earth leg of 399 days with an early
// manoeuvre the arc of one revolution (larger orbit) is far cheaper, and,
// flown for its time, it reaches the Earth.
TEST(DsmLegs, ARevolutionSearchKeepsTheLeastManoeuvre) {
    const Problem zero = messenger();
    Problem search = zero;
    search.revolutions.assign(search.leg_count(), Revolutions{1, 1, true});
    std::vector<double> x = messenger_best();
    x[4] = 399.0;  // T1
    x[8] = 0.05;   // eta1
    const Trajectory a = evaluate_detailed(zero, x), b = evaluate_detailed(search, x);
    ASSERT_TRUE(a.failure.empty());
    ASSERT_TRUE(b.failure.empty());
    EXPECT_EQ(a.legs[0].revs, 0);
    EXPECT_EQ(b.legs[0].revs, 1);
    EXPECT_LT(b.legs[0].dsm_dv, 0.5 * a.legs[0].dsm_dv);
    const Leg& leg = b.legs[0];
    const auto end = test::propagate(leg.r_dsm, leg.v_dsm_after, (b.events[1].mjd2000 - leg.dsm_mjd2000) * 86400.0,
                                     kGtopMuSun);
    EXPECT_LT(norm(sub(Vec3{end[0], end[1], end[2]}, leg.r1)), 1.0);
    for (const Leg& l : b.legs) EXPECT_LE(l.revs, 1);
}

// The departure and arrival terms and the constraints, on the Earth-Mars
// problem, from the V-infinity the trajectory reports.
TEST(Ends, DepartureArrivalAndConstraintTerms) {
    const std::vector<double> x = {2500.0, 300.0};
    const Trajectory base = evaluate_detailed(earth_mars({}), x);
    const double vd = base.events[0].vinf_out_mag, va = base.events[1].vinf_in_mag;
    EXPECT_NEAR(base.objective, vd + va, 1e-12);
    EXPECT_NEAR(base.events[0].c3, vd * vd, 1e-9);

    Problem park = earth_mars({});
    park.departure.kind = Departure::Kind::ParkingOrbit;
    park.departure.parking_radius = 6578.0;
    park.arrival.kind = Arrival::Kind::Capture;
    park.arrival.rp = 3800.0;
    park.arrival.e = 0.5;
    const double mu_e = park.sequence[0].mu, mu_m = park.sequence[1].mu;
    const double launch = std::sqrt(vd * vd + 2 * mu_e / 6578.0) - std::sqrt(mu_e / 6578.0);
    const double capture = std::sqrt(va * va + 2 * mu_m / 3800.0) - std::sqrt(mu_m * 1.5 / 3800.0);
    EXPECT_NEAR(evaluate(park, x), launch + capture, 1e-12);
    park.objective = Objective::TotalDvNoLaunch;
    EXPECT_NEAR(evaluate(park, x), capture, 1e-12);

    Problem capped = earth_mars({});
    capped.departure.max_c3 = vd * vd - 2.0;
    EXPECT_NEAR(evaluate(capped, x), vd + va + 2.0, 1e-9);
    EXPECT_FALSE(evaluate_detailed(capped, x).feasible);
    capped.departure.max_c3 = kInfinity;
    const double dla = base.events[0].dla;
    capped.departure.dla_min = dla + 1.5;
    EXPECT_NEAR(evaluate(capped, x), vd + va + 1.5, 1e-9);

    Problem fast = earth_mars({});
    fast.objective = Objective::TimeOfFlight;
    fast.dv_cap = vd + va + 1.0;
    EXPECT_EQ(evaluate(fast, x), 300.0);
    fast.dv_cap = vd + va - 0.25;
    EXPECT_NEAR(evaluate(fast, x), 300.25, 1e-9);
    fast.objective = Objective::ArrivalVinf;
    EXPECT_NEAR(evaluate(fast, x), va, 1e-12);
}

// The launch asymptote's declination in the Earth equator: an ecliptic
// V-infinity along the solstice direction (+y) lies at the obliquity.
TEST(Ends, TheAsymptoteInBothFrames) {
    Problem p = earth_mars({});
    const Trajectory t = evaluate_detailed(p, std::vector<double>{2500.0, 300.0});
    const Event& e = t.events[0];
    const Vec3& v = e.vinf_out;
    EXPECT_NEAR(e.asymptote_ecl_lat, std::asin(v[2] / norm(v)) * 180 / kPi, 1e-12);
    const double zeq = 0.3977771559319138 * v[1] + 0.9174820620691817 * v[2];
    EXPECT_NEAR(e.dla, std::asin(zeq / norm(v)) * 180 / kPi, 1e-12);
    EXPECT_GE(e.rla, 0.0);
    EXPECT_LT(e.rla, 360.0);
}

}  // namespace
}  // namespace zelk::mga
