// The GTOP problems at their published decision vectors, against the values
// an independent evaluator gives there, and at random vectors within the
// bounds, against the independent evaluator of tests/mga/reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "diag/errout.hpp"
#include "mga/evaluate.hpp"
#include "mga/presets.hpp"
#include "bodies/gtop_elements.hpp"
#include "support/propagate.hpp"
#include "support/python.hpp"

namespace zelk::mga {
namespace {

struct Published {
    const char* name;
    Problem (*problem)();
    std::vector<double> (*best)();
    double independent;  // an independent evaluator at that vector, km/s
    double gtop;         // the GTOP software for the same vector (Tudat's tests), km/s
};

const Published kPublished[] = {
    {"cassini1", cassini1, cassini1_best, 4.930728458, 4.93072686847243},
    {"messenger", messenger, messenger_best, 8.630833489, 8.63083256199051},
    {"cassini2", cassini2, cassini2_best, 8.385154773, 8.38515784516116},
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(GtopProblems, PublishedVectorsGiveTheIndependentValues) {
    for (const Published& c : kPublished) {
        const Problem p = c.problem();
        const std::vector<double> x = c.best();
        ASSERT_EQ(x.size(), p.dimension()) << c.name;
        EXPECT_NO_THROW(check_problem(p)) << c.name;
        const double value = evaluate(p, x);
        // The independent value is given to 10 digits: 1e-9 is its rounding.
        EXPECT_NEAR(value, c.independent, 1e-9 * c.independent) << c.name;
        // The benchmark's own software, through another project's quote.
        EXPECT_NEAR(value, c.gtop, 5e-7 * c.gtop) << c.name;
        const Trajectory t = evaluate_detailed(p, x);
        EXPECT_TRUE(same_bits(t.objective, value)) << c.name;
        EXPECT_TRUE(t.feasible) << c.name;
        EXPECT_EQ(t.events.size(), p.sequence.size()) << c.name;
        EXPECT_EQ(t.legs.size(), p.sequence.size() - 1) << c.name;
    }
}

// The flybys of the best Cassini1 trajectory, as the benchmark describes
// them: the Earth periapsis on its limit, the Jupiter one far above.
TEST(GtopProblems, Cassini1BestFlybys) {
    const Trajectory t = evaluate_detailed(cassini1(), cassini1_best());
    ASSERT_EQ(t.events.size(), 6u);
    EXPECT_NEAR(t.events[3].periapsis_radius, 6778.104, 0.0015);
    EXPECT_EQ(t.events[3].penalty, 0.0);
    EXPECT_NEAR(t.events[4].periapsis_radius, 833991.0, 1.0);
    EXPECT_EQ(t.penalty, 0.0);
    EXPECT_EQ(t.events[0].kind, EventKind::Departure);
    EXPECT_EQ(t.events[5].kind, EventKind::Arrival);
    EXPECT_DOUBLE_EQ(t.events[0].mjd2000, -789.8117);
    EXPECT_DOUBLE_EQ(t.events[0].jd, 2451544.5 - 789.8117);
    // The sum of the terms is the objective.
    double sum = 0.0;
    for (const Event& e : t.events) sum += e.dv + e.penalty;
    EXPECT_NEAR(sum, t.objective, 1e-12);
    EXPECT_NEAR(t.tof_days, 158.302027105278 + 449.385873819743 + 54.7489684339665 + 1024.36205846918 +
                                4552.30796805542, 1e-9);
}

std::vector<double> random_vector(const Problem& p, std::mt19937_64& rng) {
    std::vector<double> x(p.dimension());
    for (std::size_t k = 0; k < x.size(); ++k)
        x[k] = std::uniform_real_distribution<double>(p.lower[k], p.upper[k])(rng);
    return x;
}

// Random vectors within the bounds: a finite value, the detailed
// evaluation's objective bit for bit the fast one's, and the terms adding up.
TEST(GtopProblems, RandomVectorsAreFiniteAndBothEvaluationsAgree) {
    std::mt19937_64 rng(31);
    for (const Published& c : kPublished) {
        const Problem p = c.problem();
        for (int n = 0; n < 2000; ++n) {
            const std::vector<double> x = random_vector(p, rng);
            const double value = evaluate(p, x);
            ASSERT_TRUE(std::isfinite(value)) << c.name;
            ASSERT_GT(value, 0.0) << c.name;
            const Trajectory t = evaluate_detailed(p, x);
            ASSERT_TRUE(same_bits(t.objective, value)) << c.name << " " << n;
            if (value != kInfeasible) {
                ASSERT_NEAR(t.launch_dv + t.flyby_dv + t.dsm_dv + t.arrival_dv + t.penalty, value, 1e-9 * value);
            }
        }
    }
}

// Every arc of a random vector, flown for its time by the tests' own
// propagator, reaches the body it aims at. Arcs faster than 100 km/s (near
// straight lines, thousands of km/s at the far corners of the bounds) are
// left out: there a change in the last bits of the start moves the end by
// more than the tolerance.
TEST(GtopProblems, RandomVectorsArcsReachTheirBodies) {
    std::mt19937_64 rng(77);
    for (const Published& c : kPublished) {
        const Problem p = c.problem();
        for (int n = 0; n < 300; ++n) {
            const std::vector<double> x = random_vector(p, rng);
            const Trajectory t = evaluate_detailed(p, x);
            if (!t.failure.empty()) continue;
            for (std::size_t k = 0; k < t.legs.size(); ++k) {
                const Leg& leg = t.legs[k];
                const bool dsm = leg.kind == LegKind::Dsm;
                const Vec3& v0 = dsm ? leg.v_dsm_after : leg.v0;
                if (std::hypot(v0[0], v0[1], v0[2]) > 100.0) continue;
                const double start = dsm ? leg.dsm_mjd2000 : t.events[k].mjd2000;
                const auto end = test::propagate(dsm ? leg.r_dsm : leg.r0, v0,
                                                 (t.events[k + 1].mjd2000 - start) * 86400.0, kGtopMuSun);
                double miss = 0.0;
                for (int i = 0; i < 3; ++i) miss += (end[i] - leg.r1[i]) * (end[i] - leg.r1[i]);
                ASSERT_LT(std::sqrt(miss), 1e-7 * std::hypot(leg.r1[0], leg.r1[1], leg.r1[2]))
                    << c.name << " vector " << n << " leg " << k;
            }
        }
    }
}

// At random vectors the library and an independent evaluator, written
// differently (Python, other methods for Lambert, Kepler and the flyby),
// agree. Lambert arcs near 180 degrees are ill-conditioned (a change of the
// last bits of a position moves the plane), so the agreement asked is
// 1e-9 in most and 1e-6 in all (the worst seen is 2.4e-8).
TEST(GtopProblems, RandomVectorsAgreeWithAnIndependentEvaluator) {
    std::mt19937_64 rng(2027);
    std::ostringstream in;
    std::vector<double> ours;
    in.precision(17);
    for (const Published& c : kPublished) {
        const Problem p = c.problem();
        for (int n = 0; n < 60; ++n) {
            const std::vector<double> x = random_vector(p, rng);
            in << c.name;
            for (double v : x) in << ' ' << v;
            in << '\n';
            ours.push_back(evaluate(p, x));
        }
    }
    const std::string out = test::run_python(test::reference_script("gtop_reference.py", "mga"), {}, in.str());
    const auto rows = test::number_rows(out);
    ASSERT_EQ(rows.size(), ours.size());
    int close = 0, compared = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const double want = rows[k][0];
        if (std::isnan(want)) continue;  // a vector the reference cannot take
        ++compared;
        EXPECT_NEAR(ours[k], want, 1e-6 * want) << "vector " << k;
        if (std::fabs(ours[k] - want) <= 1e-9 * want) ++close;
    }
    EXPECT_GE(compared, static_cast<int>(rows.size()) * 9 / 10);
    EXPECT_GE(close, compared * 9 / 10);
}

// Eight threads evaluate 200 random vectors `rounds` times each; every value
// must have the bits of the first evaluation of that vector.
void expect_same_bits_from_threads(const Problem& p, unsigned seed, int rounds) {
    std::mt19937_64 rng(seed);
    std::vector<std::vector<double>> xs;
    std::vector<double> want;
    for (int n = 0; n < 200; ++n) {
        xs.push_back(random_vector(p, rng));
        want.push_back(evaluate(p, xs.back()));
    }
    std::vector<int> bad(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round)
                for (std::size_t n = 0; n < xs.size(); ++n)
                    if (!same_bits(evaluate(p, xs[n]), want[n])) ++bad[t];
        });
    for (auto& th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

// The evaluator keeps no state: many threads at once give the bits one gives.
TEST(GtopProblems, EvaluationFromManyThreadsGivesTheSameBits) { expect_same_bits_from_threads(messenger(), 5, 20); }

// The same on the program's selected ephemeris, whose planet states each
// thread caches for itself.
TEST(GtopProblems, EvaluationFromManyThreadsOnTheSelectedEphemeris) {
    Problem p = cassini1();
    p.ephemeris.kind = Ephemeris::Kind::Selected;
    expect_same_bits_from_threads(p, 6, 5);
}

TEST(GtopProblems, VectorsThatCannotBeEvaluated) {
    const Problem p = cassini1();
    std::vector<double> x = cassini1_best();
    EXPECT_EQ(evaluate(p, std::span<const double>(x.data(), 5)), kInfeasible);
    x[2] = std::nan("");
    EXPECT_EQ(evaluate(p, x), kInfeasible);
    EXPECT_THROW(evaluate_detailed(p, x), InputError);
    EXPECT_THROW(evaluate_detailed(p, std::span<const double>(x.data(), 5)), InputError);
    // A time of flight of zero has no Lambert arc.
    x = cassini1_best();
    x[1] = 0.0;
    EXPECT_EQ(evaluate(p, x), kInfeasible);
    const Trajectory t = evaluate_detailed(p, x);
    EXPECT_FALSE(t.feasible);
    EXPECT_FALSE(t.failure.empty());
}

TEST(GtopProblems, PresetsByName) {
    EXPECT_EQ(preset("cassini2").dimension(), 22u);
    EXPECT_EQ(preset("messenger").dimension(), 18u);
    EXPECT_EQ(preset("cassini1").dimension(), 6u);
    try {
        preset("galileo");
        FAIL();
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "--problem: galileo is not a known problem (cassini1, cassini2, messenger)");
    }
}

}  // namespace
}  // namespace zelk::mga
